// telva info: what the file services make of a file, as the analyzer shows it.
#include <array>
#include <cstdio>
#include <string>

#include "shared/capabilities.h"
#include "commands.h"
#include "shared/headerblock.h"
#include "json.h"
#include "layout.h"
#include "loops.h"
#include "mediafile.h"
#include "pcmreading.h"

namespace telva {

namespace {

constexpr std::string_view kHelp =
    "usage: telva info [--json] [FORMAT OPTIONS] FILE...\n"
    "\n"
    "Shows, for each FILE, what the multimedia file services make of it: the I/O procedure\n"
    "that serves it (four-character code and format name), its capabilities, the audio\n"
    "header (rate, bits, channels, audio length), the data length (the result of seeking\n"
    "to the end, as the analyzer measures it) and, when the file starts with one, the\n"
    "header block of a PCM file (variant, format, flags, loop count and loop region).\n"
    "Headerless files are read with the current settings (see telva settings), or with\n"
    "the format given here for this command only:\n"
    "\n"
    TELVA_INPUT_FORMAT_HELP
    "\n"
    "\n"
    "  --json   one JSON object per file, one per line, with the keys file, fourcc, format,\n"
    "           capabilities, rate, bits, channels, data_bytes, audio_length_bytes,\n"
    "           audio_length_ms, assumed (true when rate, bits and channels come from the\n"
    "           settings, not from a header block), translations (the ECV_ settings that\n"
    "           change the samples read) and header_block (null, or an object with variant,\n"
    "           rate, bits, channels, flags, loop_count, loop_start, loop_end and accepted:\n"
    "           false for a lead word that the procedure did not take for a block, whose\n"
    "           flags still apply). loop, before header_block, is null or the loop region\n"
    "           in frames of the data: start, end (the frame after its last) and count (0:\n"
    "           without end). A file that cannot be opened gives an object with file and\n"
    "           error.\n"
    "\n"
    "Exit codes: 0 every file was read, 1 some file could not be opened, 2 usage error.\n";

// These are the command's own switches; the format options are added by parseWithInputLayout.
constexpr OptionSpec kOptions[] = {{"json", false}, {"quiet", false, 'q'}};

// Every variant other than Bits16 counts as 8-bit.
int variantBits(HeaderVariant v) { return v == HeaderVariant::Bits16 ? 16 : 8; }

// The names come in the order of the table, not of the bits' values. A set bit without an entry
// there is left out silently.
std::vector<std::string_view> capabilityNames(ULONG flags) {
  std::vector<std::string_view> names;
  for (const auto& cap : capability::kCapabilityNames) {
    if ((flags & cap.bit) != 0) names.push_back(cap.name);
  }
  return names;
}

// Prints one object on one line. Each key is written for every file that opens: what is unknown or
// absent becomes null, false or an empty array, so a reader of the output can rely on the same set
// of keys.
void printJson(const std::string& path, const SourceFile& src,
               const std::optional<PcmReading>& pcm, const std::optional<MMLOOPREGION>& loop) {
  // Points into pcm, so it is valid only as long as pcm is. A block that is not null also implies
  // that pcm holds a value, which is why pcm->accepted is read further down without another test.
  const ParsedHeaderBlock* block = pcm && pcm->block ? &*pcm->block : nullptr;
  JsonWriter w;
  w.beginObject();
  w.key("file").string(path);
  w.key("fourcc").string(fourccText(src.formatInfo.fccIOProc));
  w.key("format").string(src.formatName);
  w.key("capabilities").beginArray();
  for (auto name : capabilityNames(src.formatInfo.ulFlags)) w.string(name);
  w.endArray();
  w.key("rate").number(src.header.ulSamplesPerSec);
  w.key("bits").number(src.header.usBitsPerSample);
  w.key("channels").number(src.header.usChannels);
  // A file without a PCM reading reports false here.
  w.key("assumed").boolean(pcm && pcm->assumed);
  w.key("translations").beginArray();
  if (pcm) {
    for (auto t : pcm->translations) w.string(t);
  }
  w.endArray();
  w.key("data_bytes");
  // Tests whether there is a result, not its value: a data length of 0 is written as 0, and null
  // is left for an unknown length.
  if (src.endSeek) {
    w.number(*src.endSeek);
  } else {
    w.null();
  }
  w.key("audio_length_bytes").number(src.header.ulAudioLengthInBytes);
  w.key("audio_length_ms").number(src.header.ulAudioLengthInMS);
  w.key("loop");
  if (loop) {
    w.beginObject().key("start").number(loop->ulStart).key("end").number(loop->ulEnd);
    w.key("count").number(loop->ulCount).endObject();
  } else {
    w.null();
  }
  w.key("header_block");
  if (block) {
    // These are the block's own fields, written beside the rate, bits and channels of the audio
    // header above. The two sets can differ when the block was not accepted.
    const HeaderBlockFields& f = block->fields;
    w.beginObject();
    w.key("variant").number(variantBits(block->variant));
    w.key("rate").number(f.ulSamplesPerSec);
    w.key("bits").number(f.ulBitsPerSample);
    w.key("channels").number(f.ulChannels);
    w.key("flags").number(f.ulFlags);
    w.key("loop_count").number(f.ulLoopCount);
    w.key("loop_start").number(f.ulLoopStart);
    w.key("loop_end").number(f.ulLoopEnd);
    w.key("accepted").boolean(pcm->accepted);
    w.endObject();
  } else {
    w.null();
  }
  w.endObject();
  std::printf("%s\n", w.text().c_str());
}

// Shows the same facts as printJson for a person to read. The path and the format name go through
// printable and textForTerminal first, as both come from outside the program.
void printText(const std::string& path, const SourceFile& src,
               const std::optional<PcmReading>& pcm, const std::optional<MMLOOPREGION>& loop) {
  const ParsedHeaderBlock* block = pcm && pcm->block ? &*pcm->block : nullptr;
  std::string caps;
  for (auto name : capabilityNames(src.formatInfo.ulFlags)) {
    if (!caps.empty()) caps += ", ";
    caps += name;
  }
  std::printf("%s\n", printable(path).c_str());
  std::printf("  procedure     %s  %s\n", fourccText(src.formatInfo.fccIOProc).c_str(),
              textForTerminal(src.formatName).c_str());
  std::printf("  capabilities  %s\n", caps.empty() ? "(none)" : caps.c_str());
  // The note at the end appears only for a PCM reading whose format was assumed. It then tells a
  // format given for this command from one taken from the settings.
  std::printf("  format        %lu Hz, %u bits, %u channel%s%s\n",
              static_cast<unsigned long>(src.header.ulSamplesPerSec),
              static_cast<unsigned>(src.header.usBitsPerSample),
              static_cast<unsigned>(src.header.usChannels), src.header.usChannels == 1 ? "" : "s",
              !pcm || !pcm->assumed ? ""
              : inputLayoutGiven()  ? " (as given on the command line)"
                                    : " (assumed from the settings)");
  if (pcm) {
    std::string list;
    // Files without a PCM reading have no translations line at all, while a reading with an empty
    // list shows "none".
    for (auto t : pcm->translations) list += (list.empty() ? "" : ", ") + std::string(t);
    std::printf("  translations  %s\n", list.empty() ? "none" : list.c_str());
  }
  if (src.endSeek) {
    std::printf("  data          %ld bytes\n", static_cast<long>(*src.endSeek));
  } else {
    // A missing length has two causes, and seekable tells them apart: the file can be positioned
    // but the seek failed, or it cannot be positioned at all.
    std::printf("  data          unknown (%s)\n",
                src.seekable ? "the seek to the end failed" : "the file cannot be positioned");
  }
  std::printf("  audio length  %lu bytes, %lu ms\n",
              static_cast<unsigned long>(src.header.ulAudioLengthInBytes),
              static_cast<unsigned long>(src.header.ulAudioLengthInMS));
  std::printf("  loop          %s\n", loop ? loopText(*loop, src.header.ulSamplesPerSec).c_str() : "none");
  if (block) {
    const HeaderBlockFields& f = block->fields;
    // The casts make the arguments fit %lu whatever integer type ULONG is. The flags are shown as
    // a plain number, with a remark when kHeaderFlagOwnForm is among them.
    std::printf(
        "  header block  %d-bit variant: %lu Hz, %lu bits, %lu channel%s, flags %lu%s, "
        "loop count %lu, loop %lu..%lu\n",
        variantBits(block->variant), static_cast<unsigned long>(f.ulSamplesPerSec),
        static_cast<unsigned long>(f.ulBitsPerSample), static_cast<unsigned long>(f.ulChannels),
        f.ulChannels == 1 ? "" : "s", static_cast<unsigned long>(f.ulFlags),
        (f.ulFlags & kHeaderFlagOwnForm) != 0 ? " (not translated)" : "",
        static_cast<unsigned long>(f.ulLoopCount), static_cast<unsigned long>(f.ulLoopStart),
        static_cast<unsigned long>(f.ulLoopEnd));
    // Two cases end up here. With looked set, the block was examined and refused, yet parts of it
    // still take effect and are listed. Without it, the settings kept the I/O procedure from
    // looking for a block, so the text names the switches that matter.
    if (!pcm->accepted) {
      std::printf("                %s\n",
                  pcm->looked ? ("not accepted as a block (its sample size is not the file's); in "
                                 "force from it: " + unacceptedBlockEffects(*pcm)).c_str()
                              : "not read: the I/O procedure looks for it only with READ_HEADER on and "
                                "READ_ANALIZEP or LOOPENABLE on as well (telva settings set "
                                "READ_ANALIZEP 1)");
    }
  } else if (pcm) {
    // Says "none" only for a PCM reading. For other formats the line is left out, where the JSON
    // output has null in both cases.
    std::printf("  header block  none\n");
  }
}

}  // namespace

// Handles the files one after another: open, read the PCM details, warn, find the loop, print. A
// file that does not open is reported and skipped, and it makes the final exit code Failed
// whatever the later files do.
Exit runInfo(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseWithInputLayout(args, kOptions, kHelp, "info", kAnywhere, done);
  // Without a parse result the command is over, and done holds the code to leave with.
  if (!parsed) return done;
  if (parsed->positional.empty()) {
    reportError("info", "no file given (try telva info --help)");
    return Exit::Usage;
  }
  const bool json = parsed->has("json");
  Exit result = Exit::Ok;
  bool first = true;
  for (const std::string& path : parsed->positional) {
    std::string error;
    const auto src = openSource(path, error);
    if (!src) {
      result = Exit::Failed;
      // With --json a failed file gets an object as well as the message from reportError, so the
      // output still has one line for each file named.
      if (json) {
        JsonWriter w;
        w.beginObject().key("file").string(path).key("error").string(error).endObject();
        std::printf("%s\n", w.text().c_str());
      }
      reportError(path, error);
      continue;
    }
    const auto pcm = pcmReading(*src);
    warnWhenTheHeaderDecides(*src, pcm, path);
    // Works on the handle that src still holds open; src lives until the end of this pass of the
    // loop.
    const auto loop = loopOf(src->handle.get());
    if (json) {
      printJson(path, *src, pcm, loop);
    } else {
      // Puts an empty line between two reports. Failed files skip the assignment to first below,
      // so the first report printed never starts with an empty line, even when files before it
      // failed.
      if (!first) std::printf("\n");
      printText(path, *src, pcm, loop);
    }
    first = false;
    // Hands over each result before the next file is opened; with output to a pipe or a file it
    // would otherwise wait in the buffer.
    std::fflush(stdout);
  }
  return result;
}

}  // namespace telva
