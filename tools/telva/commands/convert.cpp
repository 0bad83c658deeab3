// telva convert: its help and its command line; the conversion itself is convert/conversion.cpp,
// many files at once convert/batch.cpp.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "commands/commands.h"
#include "convert/batch.h"
#include "convert/conversion.h"
#include "convert/range.h"
#include "files/guesswords.h"
#include "files/mmiofile.h"
#include "files/samplelayout.h"
#include "files/writerchoice.h"

namespace telva {

namespace {

// The TELVA_ macros have to expand to string literals, because the compiler joins them with their
// neighbours into one text.
constexpr std::string_view kHelp =
    "usage: telva convert [IN FORMAT] IN [OUT FORMAT] OUT [OPTIONS]\n"
    "       telva convert [IN FORMAT] IN... DIR/ [OPTIONS]\n"
    "       telva convert [IN FORMAT] IN... --to-dir DIR [OPTIONS]\n"
    "\n"
    "Writes the audio of IN into a new file OUT, as the analyzer's Save does: IN is read\n"
    "through the I/O procedure (the reader of its file type) that identifies it, translated\n"
    "into the standard sample layout, and OUT is written through the chosen one. As with\n"
    "SoX, format options before IN describe IN, and those after IN describe OUT.\n"
    "\n"
    "IN FORMAT: the format of a headerless IN, for this command only\n" TELVA_INPUT_FORMAT_HELP
    "\n"
    "OUT FORMAT: what OUT holds; telva converts the samples, it never relabels them\n"
    "  -r, --rate N        resample to N samples per second (with libsoxr, as SoX's rate;\n"
    "                      8k and 44.1k are 8000 and 44100)\n"
    "  -b, --bits N        convert to N bits per sample (8, 16, 24 or 32, 64 for float; a\n"
    "                      file type that holds fewer, VOC and Ogg 16, FLAC 24, says so)\n"
    "  -c, --channels N    convert to N channels as SoX does: more take the inputs in\n"
    "                      turn, fewer are the mean of the inputs that fall on each\n"
    "  --remix MAP         the inputs of each output channel, as SoX's remix: \"2 1\"\n"
    "                      swaps, \"1,2\" mixes, \"1-3 0\" adds a silent one\n"
    "  -t raw, OUT.raw     headerless output: the samples only, no header block\n"
    "  -t TYPE             OUT's file type whatever its name (wav, aiff, au, flac, ogg,\n"
    "                      voc, w64, caf, pcm), as --format names the writer; needed for\n"
    "                      OUT -\n"
    "  -B, -L, -e signed|unsigned|float|mu-law|a-law  the layout of raw output; -e float\n"
    "                      also for WAV, AIFF (AIFF-C), AU, W64 and CAF, which keep a float\n"
    "                      IN float (other file types get its samples as integers, said\n"
    "                      in a note)\n"
    "  --relabel-rate N    record N in OUT's header without resampling, so it plays\n"
    "                      faster or slower (the analyzer's header override)\n"
    "  --no-loop           write no loop region; by default IN's is carried into OUT\n"
    "                      (WAV smpl, AIFF sustain loop, FLAC and Ogg LOOPSTART and\n"
    "                      LOOPLENGTH, a .PCM header block), moved by --from and --to\n"
    "\n"
    "  --format FOURCC     the I/O procedure (file type) that writes OUT, e.g. WAVE, AIFF,\n"
    "                      AU, FLAC, W64, CAF, TELV; by default the one for OUT's extension\n"
    "                      (.wav .aif .aiff .au .snd .flac .ogg .oga .voc .w64 .caf .pcm\n"
    "                      .raw); past 4 GiB, FLAC, W64 and CAF hold what WAV cannot\n"
    "  --from POS          start here; --to POS stop before here (past the end: the "
    "end).\n" TELVA_POSITION_HELP
    "  --guess             read IN in the layout telva guess ranks first (refused when\n"
    "                      nothing fits); the rate is its estimate unless -r is given\n"
    "  -n, --no-clobber    keep an existing OUT (the file counts as skipped)\n"
    "  -y, --yes           accepted; telva never asks\n" TELVA_COMMON_OPTIONS_HELP
    "  -j, --jobs N        with many files, convert N at once (default: the cores)\n"
    "  --to-dir DIR        with many files: write each as DIR/NAME.EXT; --format sets\n"
    "                      the file type and so EXT (WAVE and .wav by default)\n"
    "\n"
    "IN may be - (standard input) or a named pipe: it is read whole into the work path\n"
    "first; on standard input a file that no procedure recognises by its content is\n"
    "headerless PCM. OUT may be - (standard output, with --format): the file is made\n"
    "whole first, so a failed conversion writes nothing there.\n"
    "\n"
    "OUT is written under a temporary name beside it (NAME.partial in a hidden folder\n"
    ".telva-XXXXXX) and renamed at the end, so an existing OUT keeps its contents until\n"
    "the new one is complete, and keeps its mode. Only a regular file is replaced: a\n"
    "directory, pipe, device or a link to one is refused. telva refuses to\n"
    "write onto IN itself, also through a hard or symbolic link. When the conversion\n"
    "fails or is interrupted (Ctrl-C, a full disk, a read error) the partial file is\n"
    "removed and telva says so. A progress bar is shown when stderr is a terminal.\n"
    "\n"
    "Exit codes: 0 converted (or skipped with -n), 1 a file could not be read or written\n"
    "(with many files: any of them), 2 usage error, 3 OUT is IN, 130 interrupted (128 +\n"
    "the signal's number).\n";

// Each entry holds the long name, whether a value follows, and the short letter if there is one.
// The table goes both to withGuessedInput and to the real parse, so the two agree on which words
// are values and which are files.
constexpr OptionSpec kOwnOptions[] = {
    {"format", true},           {"from", true},      {"to", true},        {"relabel-rate", true},
    {"no-clobber", false, 'n'}, {"yes", false, 'y'}, {"jobs", true, 'j'}, {"to-dir", true},
    {"no-loop", false},         {"remix", true},
};

// Turns the parsed words of a single conversion into a job. A failure is reported here, so the
// caller only has to return the usage code. The writer is chosen last, because the choice depends
// on the name of OUT and on the output options already stored in the job.
std::optional<ConvertJob> parseJob(const ParsedArgs& args) {
  if (args.positional.size() != 2) {
    reportError("convert", "needs IN and OUT (try telva convert --help)");
    return std::nullopt;
  }
  ConvertJob job;
  job.in = args.positional[0];
  job.out = args.positional[1];
  // Has to come before the checks below, which read job.rawOutput and job.typeWriter. No message
  // is added here when it fails.
  if (!outputOptionsInto(args, job)) return std::nullopt;
  std::string error;
  // A writer is otherwise found by OUT's extension, and "-" has none, so one of --format, raw
  // output or a -t type has to name it.
  if (job.out == "-" && !args.value("format") && !job.rawOutput && !job.typeWriter) {
    reportError("-",
                "standard output has no extension to choose an I/O procedure by; give "
                "-t wav (or another type), --format WAVE or -t raw");
    return std::nullopt;
  }
  // The first of these that is present wins: --format, then raw output, then the -t type. With
  // --format WAVE and -t raw together, the format stays WAVE. With none of them it stays empty,
  // and chooseWriter is left with the name of OUT.
  std::optional<std::string> format = args.value("format");
  if (!format && job.rawOutput) format = "TELV";
  if (!format && job.typeWriter) format = fourccText(*job.typeWriter);
  // The format is passed as text in all cases, so a typed --format and a type taken from -t go
  // through the same lookup. An empty result comes with the reason in error.
  const auto writer = chooseWriter(job.out, format, error);
  if (!writer) {
    reportError(job.out, error);
    return std::nullopt;
  }
  job.writer = *writer;
  return job;
}

}  // namespace

// Runs in stages, each of which can end the command: expand --guess, parse, hand many files to the
// batch, else build one job and convert it. The first two stages leave the exit code in done when
// they return nothing.
Exit runConvert(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  decodeUnreadableLayouts();
  // Replaces --guess by ordinary format words: "--guess a.bin b.wav" becomes "-t raw", the options
  // of the best layout, "-r" with the estimated rate if there is one, then "a.bin b.wav". IN is
  // therefore opened and read once here, before the conversion itself starts.
  const auto guessed = withGuessedInput(args, kOwnOptions, done);  // --guess IN OUT
  if (!guessed) return done;
  // Parses the words that withGuessedInput returned, not args, so a guessed layout takes the same
  // road as one typed by hand.
  const auto parsed = parseWithInputLayout(*guessed, kOwnOptions, kHelp, "convert", 1, done);
  if (!parsed) return done;
  // Has to be asked before parseJob, which accepts exactly two names and would refuse a longer
  // list.
  if (isBatch(*parsed)) return runBatch(*parsed);
  // -j means nothing to one file, but a value a batch refuses is refused here too.
  if (!numberOption(*parsed, "jobs", 1, kMaxJobs, 1)) return Exit::Usage;
  // parseJob has already reported what was wrong, so an empty job only needs the exit code.
  const auto job = parseJob(*parsed);
  if (!job) return Exit::Usage;
  return convertFile(*job);
}

}  // namespace telva
