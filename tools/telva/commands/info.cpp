// telva info: what the file services make of a file, as the analyzer shows it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "cli/json.h"
#include "commands/commands.h"
#include "convert/loopcarry.h"
#include "files/mmiofile.h"
#include "files/pcmreading.h"
#include "files/samplelayout.h"
#include "mmio/mmio.h"
#include "prf/prf.h"
#include "shared/capabilities.h"
#include "shared/headerblock.h"

namespace telva {

namespace {

// The keys listed under --json are the ones printJson writes, and scripts depend on them; a key
// added or renamed there has to be changed here too.
constexpr std::string_view kHelp =
    "usage: telva info [--json] [FORMAT OPTIONS] FILE...\n"
    "\n"
    "Shows, for each FILE, what the multimedia file services make of it: the I/O procedure\n"
    "that serves it (four-character code and format name), its capabilities, the audio\n"
    "header (rate, bits, channels), the encoding, the length in samples and as hh:mm:ss.ss\n"
    "(as soxi shows them), the audio length, the data length (the result of seeking\n"
    "to the end, as the analyzer measures it) and, when the file starts with one, the\n"
    "header block of a PCM file (variant, format, flags, loop count and loop region).\n"
    "Headerless files are read with the current settings (see telva settings), or with\n"
    "the format given here for this command only:\n"
    "\n" TELVA_INPUT_FORMAT_HELP
    "\n"
    "\n"
    "  --json   one JSON object per file, one per line, with the keys file, fourcc, format,\n"
    "           capabilities, rate, bits, channels, data_bytes, encoding (as soxi says it:\n"
    "           \"16-bit Signed Integer PCM\", \"8-bit u-law\"), samples (frames), duration\n"
    "           (hh:mm:ss.ss), audio_length_bytes and audio_length_ms (of the audio alone,\n"
    "           without a header block), assumed (true when rate, bits and channels come from the\n"
    "           settings, not from a header block), translations (the ECV_ settings that\n"
    "           change the samples read) and header_block (null, or an object with variant,\n"
    "           rate, bits, channels, flags, loop_count, loop_start, loop_end and accepted:\n"
    "           false for a lead word that the procedure did not take for a block, whose\n"
    "           flags still apply). loop, before header_block, is null or the loop region\n"
    "           in frames of the data: start, end (the frame after its last) and count (0:\n"
    "           without end). A file that cannot be opened gives an object with file and\n"
    "           error.\n" TELVA_COMMON_OPTIONS_HELP
    "\n"
    "Exit codes: 0 every file was read, 1 some file could not be opened, 2 usage error.\n";

constexpr OptionSpec kOptions[] = {{"json", false}};

// Any variant other than Bits16 counts as 8.
int variantBits(HeaderVariant v) { return v == HeaderVariant::Bits16 ? 16 : 8; }

// What the file holds, as soxi says it: the encoding of its samples and how many there are.
struct Contents {
  std::string encoding;
  std::uint64_t bytes = 0;    // of the audio, without a header block
  std::uint64_t samples = 0;  // frames, as SoX counts samples
  // Whole milliseconds, rounded down; 0 when the header gives no rate.
  std::uint64_t ms = 0;
};

// In soxi's words, so the two can be compared.
std::string pcmEncoding(unsigned bits, bool isSigned) {
  // pcmEncoding(16, true) gives "16-bit Signed Integer PCM".
  return std::to_string(bits) + "-bit " + (isSigned ? "Signed" : "Unsigned") + " Integer PCM";
}

// Works out the encoding in one of two ways. For a file read as PCM it is inferred from the
// translations in force, since they tell how the bytes on disk differ from the standard layout;
// for other files it comes from the header the procedure reports as stored. The lengths are
// computed alike for both.
Contents contentsOf(const SourceFile& src, const std::optional<PcmReading>& pcm) {
  Contents c;
  const MMAUDIOHEADER& h = src.header;
  if (pcm) {
    // The bytes on disk, before the translations of the settings turn them into the standard
    // layout.
    const auto has = [&](std::string_view key) {
      for (auto t : pcm->translations)
        if (t == key) return true;
      return false;
    };
    // Sign and magnitude is tested first, as it overrides the plain signed and unsigned cases.
    // Standard 8-bit samples are unsigned, so an inversion means that the file holds signed ones.
    // Wider samples are taken as signed and differ in byte order: 16 bits with ECV_SWAP gives
    // "16-bit Signed Integer PCM, big-endian".
    c.encoding = has("ECV_INVERT2") ? "8-bit sign and magnitude PCM"
                 : h.usBitsPerSample == 8
                     ? pcmEncoding(8, has("ECV_INVERT"))
                     : pcmEncoding(h.usBitsPerSample, true) +
                           (has("ECV_SWAP") ? ", big-endian" : ", little-endian");
    if (has("ECV_IGNORE2ND")) c.encoding += ", every second byte a copy of the first";
  } else {
    MMAUDIOHEADER stored{};
    // A procedure that knows the message answers with the size of the header. Any other answer
    // means that nothing usable was stored, and the header in use is taken instead.
    if (mmioSendMessage(src.handle.get(), MMIOM_GETSTOREDHEADER,
                        reinterpret_cast<LONG_PTR>(&stored),
                        sizeof stored) != static_cast<LONG>(sizeof stored)) {
      stored = h;
    }
    const unsigned bits = stored.usBitsPerSample;
    switch (stored.usFormatTag) {
      case WAVE_FORMAT_IEEE_FLOAT:
        c.encoding = std::to_string(bits) + "-bit Floating Point PCM";
        break;
      case WAVE_FORMAT_ALAW:
        c.encoding = "8-bit A-law";
        break;
      case WAVE_FORMAT_MULAW:
        c.encoding = "8-bit u-law";
        break;
      default:
        // By the WAV convention 8-bit samples are unsigned and wider ones signed.
        c.encoding = pcmEncoding(bits, bits != 8);
    }
  }
  // A block alignment of 0 is taken as 1, so that the division below cannot fail.
  const std::uint64_t frame = std::max<USHORT>(h.usBlockAlign, 1);
  // The length found for the source goes before the one in the header, which serves only when
  // there is none.
  c.bytes = src.length.value_or(h.ulAudioLengthInBytes);
  // An incomplete last frame is not counted: 1003 bytes in frames of 4 are 250 samples, which at
  // 8000 Hz last 31 ms.
  c.samples = c.bytes / frame;
  c.ms = h.ulSamplesPerSec == 0 ? 0 : c.samples * 1000 / h.ulSamplesPerSec;
  return c;
}

// Lists the names in the order of the table. A flag bit that the table does not hold is left out
// without a word.
std::vector<std::string_view> capabilityNames(ULONG flags) {
  std::vector<std::string_view> names;
  for (const auto& cap : capability::kCapabilityNames) {
    if ((flags & cap.bit) != 0) names.push_back(cap.name);
  }
  return names;
}

// Writes the same top-level keys for every file that was opened, in a fixed order. What does not
// apply is null, false or an empty array, so a reader need not test whether a key exists.
void printJson(const std::string& path, const SourceFile& src, const std::optional<PcmReading>& pcm,
               const std::optional<MMLOOPREGION>& loop) {
  // Null when the file is not read as PCM or has no block. It points into pcm, so it is valid only
  // as long as the caller's object.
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
  w.key("assumed").boolean(pcm && pcm->assumed);
  w.key("translations").beginArray();
  if (pcm) {
    for (auto t : pcm->translations) w.string(t);
  }
  w.endArray();
  w.key("data_bytes");
  if (src.endSeek) {
    w.number(*src.endSeek);
  } else {
    w.null();
  }
  // Counts the audio alone, so its bytes can be fewer than data_bytes above when the file begins
  // with a header block.
  const Contents c = contentsOf(src, pcm);
  w.key("encoding").string(c.encoding);
  w.key("samples").number(c.samples);
  w.key("duration").string(formatDuration(c.samples, src.header.ulSamplesPerSec));
  w.key("audio_length_bytes").number(c.bytes);
  w.key("audio_length_ms").number(c.ms);
  w.key("loop");
  if (loop) {
    w.beginObject().key("start").number(loop->ulStart).key("end").number(loop->ulEnd);
    w.key("count").number(loop->ulCount).endObject();
  } else {
    w.null();
  }
  w.key("header_block");
  // A block is written out even when the procedure did not take it; "accepted" tells the two cases
  // apart.
  if (block) {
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

// Prints the facts of printJson as aligned lines for a reader at a terminal. Both take their
// numbers from contentsOf, so the two forms agree.
void printText(const std::string& path, const SourceFile& src, const std::optional<PcmReading>& pcm,
               const std::optional<MMLOOPREGION>& loop) {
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
  // The words after the channels tell where an assumed format came from: the command line if a
  // layout was given there, else the settings. A format that was not assumed gets no remark.
  std::printf("  format        %lu Hz, %u bits, %u channel%s%s\n",
              static_cast<unsigned long>(src.header.ulSamplesPerSec),
              static_cast<unsigned>(src.header.usBitsPerSample),
              static_cast<unsigned>(src.header.usChannels), src.header.usChannels == 1 ? "" : "s",
              !pcm || !pcm->assumed ? ""
              : inputLayoutGiven()  ? " (as given on the command line)"
                                    : " (assumed from the settings)");
  if (pcm) {
    std::string list;
    for (auto t : pcm->translations) list += (list.empty() ? "" : ", ") + std::string(t);
    std::printf("  translations  %s\n", list.empty() ? "none" : list.c_str());
  }
  if (src.endSeek) {
    std::printf("  data          %ld bytes\n", static_cast<long>(*src.endSeek));
  } else {
    // The order of the tests matters: first a file that cannot be positioned at all, then one
    // whose length is known although the seek could not deliver it, and last a seek that simply
    // failed.
    std::printf("  data          unknown (%s)\n",
                !src.seekable ? "the file cannot be positioned"
                : src.length  ? "the end lies past what a seek reaches; it is read whole"
                              : "the seek to the end failed");
  }
  const Contents c = contentsOf(src, pcm);
  std::printf("  encoding      %s\n", c.encoding.c_str());
  std::printf("  duration      %s = %llu samples\n",
              formatDuration(c.samples, src.header.ulSamplesPerSec).c_str(),
              static_cast<unsigned long long>(c.samples));
  std::printf("  audio length  %llu bytes, %llu ms\n", static_cast<unsigned long long>(c.bytes),
              static_cast<unsigned long long>(c.ms));
  std::printf("  loop          %s\n",
              loop ? loopText(*loop, src.header.ulSamplesPerSec).c_str() : "none");
  if (block) {
    const HeaderBlockFields& f = block->fields;
    std::printf(
        "  header block  %d-bit variant: %lu Hz, %lu bits, %lu channel%s, flags %lu%s, "
        "loop count %lu, loop %lu..%lu\n",
        variantBits(block->variant), static_cast<unsigned long>(f.ulSamplesPerSec),
        static_cast<unsigned long>(f.ulBitsPerSample), static_cast<unsigned long>(f.ulChannels),
        f.ulChannels == 1 ? "" : "s", static_cast<unsigned long>(f.ulFlags),
        (f.ulFlags & kHeaderFlagOwnForm) != 0 ? " (not translated)" : "",
        static_cast<unsigned long>(f.ulLoopCount), static_cast<unsigned long>(f.ulLoopStart),
        static_cast<unsigned long>(f.ulLoopEnd));
    // Two different cases end up here. Either the procedure looked at the block and did not accept
    // it, and parts of it still apply, or the settings kept it from looking at all, and the text
    // names the ones to turn on.
    if (!pcm->accepted) {
      std::printf("                %s\n",
                  pcm->looked
                      ? ("not accepted as a block (its sample size is not the file's); in "
                         "force from it: " +
                         unacceptedBlockEffects(*pcm))
                            .c_str()
                      : "not read: the I/O procedure looks for it only with READ_HEADER on and "
                        "READ_ANALIZEP or LOOPENABLE on as well (telva settings set "
                        "READ_ANALIZEP 1)");
    }
  } else if (pcm) {
    // Printed only for files read as PCM; for other file types the line is left out, since such a
    // block does not apply to them.
    std::printf("  header block  none\n");
  }
}

}  // namespace

// Opens the files one after another and prints a report for each. A file that cannot be opened
// makes the exit code Failed, but the rest are still shown.
Exit runInfo(std::span<const std::string> args) {
  // The reports of many files go out in large blocks, not a write for each file or line; a
  // terminal still gets each line as it is printed. Diagnostics flush what came before them.
  if (::isatty(STDOUT_FILENO) == 0) {
    // Static because stdout goes on using the buffer after this function returns, up to the flush
    // at exit. It has to be set before anything is printed to stdout.
    static char block[1 << 16];
    std::setvbuf(stdout, block, _IOFBF, sizeof block);
  }
  Exit done = Exit::Ok;
  const auto parsed = parseWithInputLayout(args, kOptions, kHelp, "info", kAnywhere, done);
  if (!parsed) return done;
  if (parsed->positional.empty()) {
    reportError("info", "no file given (try telva info --help)");
    return Exit::Usage;
  }
  const bool json = parsed->has("json");
  Exit result = Exit::Ok;
  bool first = true;
  // One look at the profiles and at the registry for the whole command, as one report of the
  // files given: every file is shown with the same settings and procedures, and a change saved
  // or registered meanwhile applies from the next command on.
  const prf::ReadScope oneLook;
  // Both scopes are named locals, so they hold until the function returns; an unnamed object would
  // end at its own semicolon.
  const mmio::RegistryScope oneRegistryLook;
  for (const std::string& path : parsed->positional) {
    std::string error;
    const auto src = openSource(path, error);
    if (!src) {
      result = Exit::Failed;
      // With --json a failed file still gets its record, so the output keeps one line for each
      // file given. The error is reported in the usual way as well.
      if (json) {
        JsonWriter w;
        w.beginObject().key("file").string(path).key("error").string(error).endObject();
        std::printf("%s\n", w.text().c_str());
      }
      reportError(path, error);
      continue;
    }
    // Empty for a file that is not read as PCM, which the calls below have to allow for.
    const auto pcm = pcmReading(*src);
    warnWhenTheHeaderDecides(*src, pcm, path);
    const auto loop = loopOf(src->handle.get());
    // The warnings are given before the report of the same file, and they do not change the exit
    // code.
    if (const auto warning = truncationWarning(*src)) reportWarning(path, *warning);
    if (pcm) {
      if (const auto warning = containerWarning(*pcm)) reportWarning(path, *warning);
    }
    if (json) {
      printJson(path, *src, pcm, loop);
    } else {
      // A blank line goes between two reports, not before the first. Files that failed do not
      // count, because they leave the loop before first is cleared.
      if (!first) std::printf("\n");
      printText(path, *src, pcm, loop);
    }
    first = false;
  }
  return result;
}

}  // namespace telva
