// telva loop: shows or sets a file's loop region in place. The file is written anew beside
// itself by the conversion (same file type, the samples as they are read) with the region asked
// for, and replaces itself only when it is complete.
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "convert/conversion.h"
#include "convert/loopcarry.h"
#include "convert/range.h"
#include "files/mmiofile.h"
#include "files/pcmreading.h"
#include "files/samplelayout.h"
#include "prf/prf.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

// The TELVA_ names inside are joined to the text at compile time, so each must expand to a string
// literal. The defaults told here are kept by runLoop: change both together.
constexpr std::string_view kHelp =
    "usage: telva loop [FORMAT OPTIONS] FILE [--start POS] [--end POS] [--count N]\n"
    "       telva loop FILE --clear\n"
    "       telva loop FILE\n"
    "\n"
    "Sets the loop region of FILE in place, or shows it when no option is given. The\n"
    "region is where a player or a game engine jumps back from the end to the start: in a\n"
    "WAV file its smpl chunk, in AIFF the sustain loop (INST and MARK), in FLAC and Ogg\n"
    "Vorbis the comments LOOPSTART and LOOPLENGTH, in a .PCM file its header block (which\n"
    "the file gets when it has none). FILE is written anew beside itself with the same file\n"
    "type and replaces itself only when it is complete; its mode is kept. Ogg Vorbis is\n"
    "encoded again, which changes its samples within the codec.\n"
    "\n"
    "  --start POS   the first frame of the loop (default: the start of the data)\n"
    "  --end POS     the frame after its last one (default: the end of the data)\n"
    "  --count N     how many times the region repeats; 0 (the default) without end.\n"
    "                A .PCM header block counts 1 to 254\n"
    "  --clear       remove the loop region\n"
    "  -q, --quiet   no notes\n" TELVA_POSITION_HELP
    "\n"
    "FORMAT OPTIONS describe a headerless FILE, as for telva info:\n" TELVA_INPUT_FORMAT_HELP
    "\n"
    "\n"
    "Exit codes: 0 done, 1 FILE could not be read or written or holds no loop region of\n"
    "this kind, 2 usage error, 130 interrupted (FILE unchanged).\n";

constexpr OptionSpec kOptions[] = {
    {"start", true}, {"end", true}, {"count", true}, {"clear", false}, {"quiet", false, 'q'},
};

// Gives nothing both when the option is absent and when its text is no position. runLoop tells the
// two apart with has() before it relies on the result; after that check, nothing can only mean
// absent.
std::optional<Position> positionOption(const ParsedArgs& args, const char* name) {
  const auto text = args.value(name);
  if (!text) return std::nullopt;
  return parsePosition(*text);
}

}  // namespace

// What the command line alone can decide is settled before FILE is opened. Then the command either
// prints the region and ends, or fills one ConvertJob for clearing or setting and hands it to
// convertFile.
Exit runLoop(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseWithInputLayout(args, kOptions, kHelp, "loop", kAnywhere, done);
  if (!parsed) return done;
  if (parsed->positional.size() != 1) {
    reportError("loop", "needs one FILE (try telva loop --help)");
    return Exit::Usage;
  }
  const std::string& file = parsed->positional[0];
  const bool clear = parsed->has("clear");
  // One of the three is enough to set a region: --count 3 alone repeats the whole data, since a
  // missing end falls back to that end of the data.
  const bool setting = parsed->has("start") || parsed->has("end") || parsed->has("count");
  if (clear && setting) {
    reportError("loop",
                "--clear removes the loop region: give it without --start, --end or --count");
    return Exit::Usage;
  }
  // An absent --count gives 0, endless repetition, so an empty result means a refused number. The
  // upper limit keeps the later cast to ULONG lossless.
  const auto count = numberOption(*parsed, "count", 0, 0xFFFFFFFF, 0);
  if (!count) return Exit::Usage;
  // Only the form is checked here; whether a position lies inside the data needs the header and
  // the length, known once FILE is open.
  for (const char* name : {"start", "end"}) {
    if (parsed->has(name) && !positionOption(*parsed, name)) {
      reportError("", std::string("--") + name + " " + *parsed->value(name) + ": not a position (" +
                          std::string(kPositionForms) + ")");
      return Exit::Usage;
    }
  }

  std::string error;
  // The reads must give the samples as they are stored, never the region played into them.
  readStoredSamples();
  auto src = openSource(file, error, true);
  if (!src) {
    reportError(file, error);
    return Exit::Failed;
  }
  // This stands before the branch that shows the region, so such input is refused there too.
  if (src->spool || src->readAsGiven) {
    reportError(file, "is set in place: give a file that a procedure reads by its name or content");
    return Exit::Usage;
  }
  const ULONG rate = src->header.ulSamplesPerSec;
  if (!clear && !setting) {
    const auto loop = loopOf(src->handle.get());
    std::printf("%s\n", loop ? loopText(*loop, rate).c_str() : "no loop region");
    return Exit::Ok;
  }
  // The length is needed from here on, and endSeek must hold a value before it is dereferenced.
  // Showing a region gets by without it.
  if (!src->endSeek) {
    reportError(file, "the seek to the end of the data failed");
    return Exit::Failed;
  }
  const auto length = static_cast<std::uint64_t>(*src->endSeek);
  // A block alignment of 0 becomes 1, because frame is a divisor below.
  const std::uint64_t frame = std::max<USHORT>(src->header.usBlockAlign, 1);
  ConvertJob job;
  job.in = job.out = file;
  // Writing with the procedure that read FILE is what keeps its type.
  job.writer = src->formatInfo.fccIOProc;
  job.inPlace = true;
  job.loop = clear ? LoopChoice::Drop : LoopChoice::Set;
  if (!clear) {
    // Both ends on frames, inside the data; an end past it is refused, not cut.
    const auto startAt = positionOption(*parsed, "start");
    const auto endAt = positionOption(*parsed, "end");
    // An end exactly at the length passes. With 4-byte frames and 400000 bytes, an end at byte
    // 400004 is refused and the message names 100000 frames.
    if (endAt && bytesAt(*endAt, src->header) > length) {
      reportError(file, "--end lies past the end of the data (" + std::to_string(length / frame) +
                            " frames)");
      return Exit::Usage;
    }
    const auto range = byteRange(file, startAt, endAt, src->header, length, "--start", "--end");
    if (!range) return Exit::Usage;
    const auto [start, end] = *range;
    // Equal ends are refused as well, so --end at the very start of the data is an error, not an
    // empty loop.
    if (start >= end) {
      reportError(file, "the loop region must end after it starts");
      return Exit::Usage;
    }
    // Bytes become frame numbers: with 4-byte frames, 4000 and 400000 give 1000 and 100000, the
    // second being the frame after the last one played.
    job.loopGiven = MMLOOPREGION{static_cast<ULONG>(start / frame), static_cast<ULONG>(end / frame),
                                 static_cast<ULONG>(*count)};
  }
  // A .PCM file holds its loop in a header block.
  if (job.writer == kPcmProc) prf::setOverlay(kSettingsApp, "WRITE_HEADER", "1");
  // Lets go of FILE before convertFile reads and replaces the same path. src must not be used
  // after this; job already holds copies of what is needed.
  src.reset();
  return convertFile(job);
}

}  // namespace telva
