// telva convert: the save worker's conversion at full speed. The source is read translated,
// the header's format replaced where asked, and the samples copied through one buffer into the
// target's I/O procedure; the target appears under its name only when it is complete.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "convert.h"
#include "copyloop.h"
#include "formats.h"
#include "interrupt.h"
#include "mediafile.h"
#include "pcmreading.h"
#include "progress.h"
#include "shared/catalogue.h"
#include "target.h"

namespace telva {

namespace {

// Converts one audio file into another by copying its translated samples into a newly written
// target. runConvert turns the arguments into a ConvertJob, and convertFile carries it out: it
// checks the target, opens the source, settles the byte range and the header, then copies into a
// staged file. Until that file has been closed without error, nothing appears under the target's
// name or on standard output. Failures before staging simply return, while those from opening the
// staged file up to closing it go through abandon, which removes it.
constexpr std::string_view kHelp =
    "usage: telva convert IN OUT [--format FOURCC] [--rate N] [--bits N] [--channels N]\n"
    "                            [--from BYTE] [--to BYTE]\n"
    "\n"
    "Writes the audio of IN into a new file OUT, as the analyzer's Save does: IN is read\n"
    "through the I/O procedure that identifies it, translated into the standard sample\n"
    "layout (headerless files with the current settings, see telva settings), and OUT is\n"
    "written through the chosen I/O procedure.\n"
    "\n"
    "  --format FOURCC  the I/O procedure that writes OUT (e.g. WAVE, TELV); by default\n"
    "                   the one whose default extension is OUT's extension\n"
    "  --rate N         record N samples per second in OUT's header\n"
    "  --bits N         record N bits per sample (4 to 32)\n"
    "  --channels N     record N channels (1 to 32)\n"
    "                   These replace the values of IN's header; the samples are copied\n"
    "                   unchanged, not resampled.\n"
    "  --from BYTE      start at this byte of IN's data (default 0)\n"
    "  --to BYTE        stop before this byte (default: the end of the data)\n"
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
    "Exit codes: 0 converted, 1 a file could not be read or written, 2 usage error,\n"
    "3 OUT is IN, 130 interrupted (128 + the signal's number).\n";

constexpr std::array<OptionSpec, 6> kOptions{
    OptionSpec{"format", true}, OptionSpec{"rate", true}, OptionSpec{"bits", true},
    OptionSpec{"channels", true}, OptionSpec{"from", true}, OptionSpec{"to", true}};

constexpr std::uint64_t kMaxPosition = 0x7FFFFFFF;  // positions are signed 32-bit
// Compared with the job's writer to tell whether the limits of the PCM header block matter.
constexpr FOURCC kPcmProc = mmioFOURCC('T', 'E', 'L', 'V');
// What the header block's rate fields hold: 20 bits in the 16-bit variant, 16 in the 8-bit one.
constexpr ULONG kBlockRate16Max = 0xFFFFF;
// Both limits also serve as bit masks when a note works out the rate that will be recorded, so
// they must stay of the form 2^n - 1.
constexpr ULONG kBlockRate8Max = 0xFFFF;

// Brings its own ": " so that it can be appended straight to a message, and is empty when errno is
// 0. It has to be called before anything else can change errno.
std::string errnoText() { return errno != 0 ? std::string(": ") + std::strerror(errno) : ""; }

const char* signalName(int sig) {
  switch (sig) {
    case 2: return "SIGINT";
    case 15: return "SIGTERM";
    case 1: return "SIGHUP";
    default: return "a signal";
  }
}

// Ends a failed conversion: the target is closed and its staged file removed, and the one line
// says that nothing was left behind (or what was).
Exit abandon(MmioHandle& target, StagedTarget& staged, const std::string& out,
             const std::string& cause, Exit exit) {
  // Closed before the file is removed, so that the I/O procedure is finished with it. This also
  // runs with the empty handle of a failed openTarget and after a close that failed, so close()
  // has to accept both.
  target.close();
  const bool removed = staged.discard();
  // The staging path is named only when the removal failed, as the user then has to delete the
  // file by hand.
  reportError(out, cause + (removed ? "; partial target removed"
                                    : "; could not remove the partial file " + staged.stagingPath()));
  // The caller chooses the exit code, so an interruption and a write error can share this path.
  return exit;
}

// The PCM procedure records the format in a header block, which holds less than the audio header
// can: say where the file will not read back as asked, as `settings set` says of a setting.
void noteWhatTheHeaderBlockCannotHold(const ConvertJob& job, const MMAUDIOHEADER& header) {
  // Other writers have no such block. The settings are read only when the PCM procedure is the
  // writer, and with WRITE_HEADER off there is nothing to warn about.
  if (job.writer != kPcmProc || !readIopSettings().fWriteHeader) return;
  const ULONG rate = header.ulSamplesPerSec;
  const USHORT bits = header.usBitsPerSample;
  // The sample size comes first because the rate limits mean something only when a block is
  // written at all. These are notes, and the conversion goes on.
  if (bits != 8 && bits != 16) {
    reportNote(job.out, "no header block is written for " + std::to_string(bits) +
                            "-bit samples (only 8 and 16 bits have one); the file reads back with "
                            "the settings' format");
  } else if (bits == 16 && rate > kBlockRate16Max) {
    // Masking keeps the low 20 bits: a rate of 1100000 is above 1048575 and is recorded as 1100000
    // - 1048576 = 51424.
    reportNote(job.out, "the header block holds rates up to " + std::to_string(kBlockRate16Max) +
                            "; " + std::to_string(rate) + " is recorded as " +
                            std::to_string(rate & kBlockRate16Max));
  } else if (bits == 8 && rate > kBlockRate8Max) {
    // Here only 16 bits are kept: 96000 is above 65535 and is recorded as 96000 - 65536 = 30464.
    // The same rate with 16-bit samples fits its block and gives no note.
    reportNote(job.out, "the 8-bit header block holds rates up to " +
                            std::to_string(kBlockRate8Max) + "; " + std::to_string(rate) +
                            " is recorded as " + std::to_string(rate & kBlockRate8Max));
  }
}

// Standard output cannot be sought back in, so the file is made whole in the work path first.
std::optional<StagedTarget> stageForStandardOutput(std::string& error) {
  const auto work = workPath();
  if (!work) {
    error = "there is no private work path to prepare the file in (see MMWORKPATH)";
    return std::nullopt;
  }
  // The fixed name stands in for a target name, since "-" gives none.
  return StagedTarget::createIn(*work, "standard-output", error);
}

// The finished file onto standard output, whole: a failed conversion has written nothing there.
bool copyToStandardOutput(const std::string& path, std::string& error) {
  // Expects a finished file, so convertFile calls it only after the target has been closed.
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = std::string("cannot read the finished file: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> block(kCopyBlockBytes);
  bool ok = true;
  std::size_t got = 0;
  // The loop ends on a short write or when fread returns 0. That 0 can mean the end of the file or
  // a read error, which ferror tells apart afterwards.
  while (ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
    ok = std::fwrite(block.data(), 1, got, stdout) == got;
  }
  // The flush belongs to the result: bytes may still sit in the stdio buffer, and a full disk or a
  // closed pipe may show only when they are pushed out.
  ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
  // The text is built before fclose, which could change errno.
  if (!ok) error = std::string("writing to standard output failed: ") + std::strerror(errno);
  std::fclose(in);
  return ok;
}

// Returns no job when the command line is unusable, which runConvert turns into Exit::Usage.
// Nothing has been opened at that point.
std::optional<ConvertJob> parseJob(const ParsedArgs& args) {
  if (args.positional.size() != 2) {
    reportError("convert", "needs IN and OUT (try telva convert --help)");
    return std::nullopt;
  }
  ConvertJob job;
  job.in = args.positional[0];
  job.out = args.positional[1];
  // The last argument is only a filler for an option that was not given; whether it was given is
  // asked again with has() below. An empty result means that the value was not acceptable.
  const auto rate = numberOption(args, "rate", 1, 0xFFFFFFFF, 0);
  const auto bits = numberOption(args, "bits", 4, 32, 0);
  const auto channels = numberOption(args, "channels", 1, 32, 0);
  const auto from = numberOption(args, "from", 0, kMaxPosition, 0);
  const auto to = numberOption(args, "to", 0, kMaxPosition, 0);
  if (!rate || !bits || !channels || !from || !to) return std::nullopt;
  // Fields are filled only for options that were typed. convertFile relies on this: an empty field
  // keeps the source's value, while a given --to 0 is a real position and not the default.
  if (args.has("rate")) job.rate = static_cast<ULONG>(*rate);
  if (args.has("bits")) job.bits = static_cast<USHORT>(*bits);
  if (args.has("channels")) job.channels = static_cast<USHORT>(*channels);
  if (args.has("from")) job.from = *from;
  if (args.has("to")) job.to = *to;
  std::string error;
  // Asked before chooseWriter, which would otherwise have to pick a writer by an extension that
  // "-" does not have.
  if (job.out == "-" && !args.value("format")) {
    reportError("-", "standard output has no extension to choose an I/O procedure by; give "
                     "--format");
    return std::nullopt;
  }
  const auto writer = chooseWriter(job.out, args.value("format"), error);
  if (!writer) {
    reportError(job.out, error);
    return std::nullopt;
  }
  job.writer = *writer;
  return job;
}

}  // namespace

Exit runConvert(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  // parseJob has already reported what was wrong, so only the exit code is left to return.
  const auto job = parseJob(*parsed);
  if (!job) return Exit::Usage;
  return convertFile(*job);
}

Exit convertFile(const ConvertJob& job) {
  std::string error;
  const bool toStandardOutput = job.out == "-";
  if (!toStandardOutput) {
    // Comes before the source is opened and before the other target checks, so that naming one
    // file twice gets its own exit code, Exit::Refused.
    if (sameFile(job.in, job.out)) {
      reportError(job.out, "is the source itself (" + job.in + "); refusing to write onto it");
      return Exit::Refused;
    }
    if (const auto problem = targetProblem(job.out)) {
      reportError(job.out, *problem);
      return Exit::Failed;
    }
    const std::string final = resolveTargetPath(job.out);
    // A rename needs write permission on the folder only, so without this test a write-protected
    // target would be replaced. A target that does not exist passes. The W_OK call is the last to
    // run when the test holds, so errnoText gives its reason.
    if (::access(final.c_str(), F_OK) == 0 && ::access(final.c_str(), W_OK) != 0) {
      reportError(job.out, std::string("cannot replace it") + errnoText());
      return Exit::Failed;
    }
  }

  // From here a signal ends the job cleanly, also while a pipe is being taken in.
  const InterruptGuard guard;
  auto src = openSource(job.in, error);
  if (!src) {
    // A signal can be what made openSource fail, for instance while a pipe was being read, so it
    // is asked about first; otherwise it would be reported as a plain read error.
    if (interrupted()) {
      reportError(job.in, std::string("interrupted by ") + signalName(interruptSignal()));
      return Exit::Interrupted;
    }
    reportError(job.in, error);
    return Exit::Failed;
  }
  if ((src->formatInfo.ulMediaType & MMIO_MEDIATYPE_AUDIO) == 0) {
    reportError(job.in, "is not audio data");
    return Exit::Failed;
  }
  // A warning does not stop the conversion: the samples are read as the settings say.
  if (const auto pcm = pcmReading(*src)) {
    if (const auto warning = unacceptedBlockWarning(*pcm)) reportWarning(job.in, *warning);
  }

  // The data length: the end seek where the procedure can seek, the header's length otherwise.
  std::uint64_t length = src->header.ulAudioLengthInBytes;
  // A seekable source without an end position is an error, rather than a reason to fall back on
  // the header's length.
  if (src->seekable) {
    if (!src->endSeek) {
      reportError(job.in, "the seek to the end of the data failed");
      return Exit::Failed;
    }
    length = static_cast<std::uint64_t>(*src->endSeek);
  }
  // The range includes from and leaves out to: --from 1000 --to 5000 copies 4000 bytes, the last
  // being byte 4999.
  const std::uint64_t from = job.from.value_or(0);
  const std::uint64_t to = job.to.value_or(length);
  // A source that cannot seek may still be cut short with --to, since that only lowers the number
  // of bytes copied.
  if (from > 0 && !src->seekable) {
    reportError(job.in, "cannot be positioned, so --from must be 0");
    return Exit::Usage;
  }
  // The values are unsigned, so from must not exceed to, or the later subtraction would wrap round
  // to a huge count. Equal values are allowed and copy no samples.
  if (to > length || from > to) {
    reportError(job.in, "--from " + std::to_string(from) + " --to " + std::to_string(to) +
                             " does not lie within the data (0 to " + std::to_string(length) +
                             " bytes)");
    return Exit::Usage;
  }
  // mmioSeek returns the new position, so anything but the requested one is a failure. With from
  // at 0 no seek is made, which relies on openSource handing the source over at its first data
  // byte.
  if (from > 0 && mmioSeek(src->handle.get(), static_cast<LONG>(from), SEEK_SET_ORIGIN) !=
                      static_cast<LONG>(from)) {
    reportError(job.in, "cannot seek to byte " + std::to_string(from));
    return Exit::Failed;
  }

  MMAUDIOHEADER header = src->header;
  // Works on a copy, leaving the source's header as it was read. The derived fields depend on the
  // three values, so they are refreshed once all replacements are in; with none asked for, they
  // stay as the source gave them.
  if (job.rate || job.bits || job.channels) {
    if (job.rate) header.ulSamplesPerSec = *job.rate;
    if (job.bits) header.usBitsPerSample = *job.bits;
    if (job.channels) header.usChannels = *job.channels;
    refreshDerivedFields(header);
  }
  // Called after the replacements, so that the notes speak of the values the target is really
  // given.
  noteWhatTheHeaderBlockCannotHold(job, header);

  auto staged = toStandardOutput ? stageForStandardOutput(error)
                                 : StagedTarget::create(job.out, error);
  if (!staged) {
    reportError(job.out, error);
    return Exit::Failed;
  }
  MmioHandle target = openTarget(staged->stagingPath(), job.writer, error);
  // Staging has already happened here, so even without an open target the staged file has to be
  // discarded.
  if (!target) return abandon(target, *staged, job.out, error, Exit::Failed);
  LONG headerWritten = 0;
  // The header is set before the first sample, so a format the writer refuses is found before any
  // copying. The return code alone decides; headerWritten is not looked at.
  if (mmioSetHeader(target.get(), &header, sizeof header, &headerWritten, 0, 0) != MMIO_SUCCESS) {
    return abandon(target, *staged, job.out,
                   "the I/O procedure " + fourccText(job.writer) + " refused the audio header",
                   Exit::Failed);
  }

  const std::uint64_t count = to - from;
  ProgressBar progress("converting", count);
  // Copies from the source's present position, which the seek above has set, and stops after count
  // bytes. The callback receives the running total, not the size of each block.
  const CopyOutcome copy = copyBlocks(src->handle.get(), target.get(), count,
                                      [&](std::uint64_t done) { progress.update(done); });
  // Finished before the outcome is examined, so that the bar is done with when an error line is
  // printed.
  progress.finish();
  // Starts with a space so that it can follow a cause directly. The case of a source that ended
  // early takes the space off with substr(1), because its own text already ends in one.
  const std::string after = " after " + std::to_string(copy.copied) + " of " +
                            std::to_string(count) + " bytes";
  const std::string cause = copy.error != 0 ? std::string(": ") + std::strerror(copy.error) : "";
  // Each outcome except Done goes through abandon. An interruption has an exit code of its own, so
  // scripts can tell it from a failure.
  switch (copy.end) {
    case CopyOutcome::End::Done:
      break;
    case CopyOutcome::End::Interrupted:
      return abandon(target, *staged, job.out,
                     std::string("interrupted by ") + signalName(interruptSignal()) + after,
                     Exit::Interrupted);
    case CopyOutcome::End::ReadError:
      return abandon(target, *staged, job.out, "read error in " + job.in + after + cause,
                     Exit::Failed);
    case CopyOutcome::End::SourceEnded:
      return abandon(target, *staged, job.out, job.in + " ended early, " + after.substr(1),
                     Exit::Failed);
    case CopyOutcome::End::WriteError:
      return abandon(target, *staged, job.out, "write failed" + after + cause, Exit::Failed);
  }
  // A signal that came while the last block was written still counts.
  if (interrupted()) {
    return abandon(target, *staged, job.out,
                   std::string("interrupted by ") + signalName(interruptSignal()) + after,
                   Exit::Interrupted);
  }
  // Cleared so that a failed close which sets no errno is not explained by a leftover from an
  // earlier call.
  errno = 0;
  // Closing can fail even though each block was written, as the I/O procedure finishes the file
  // here. It must come before the copy to standard output and before the commit, both of which
  // need the complete file.
  if (target.close() != 0) {
    return abandon(target, *staged, job.out,
                   "the I/O procedure " + fourccText(job.writer) + " could not finish the file" +
                       errnoText(),
                   Exit::Failed);
  }
  if (toStandardOutput) {
    const bool copied = copyToStandardOutput(staged->stagingPath(), error);
    // The staged file was only a stopover here, so it is removed whether or not the copy
    // succeeded.
    staged->discard();
    if (!copied) {
      reportError("-", error);
      return Exit::Failed;
    }
    return Exit::Ok;
  }
  // Only this step puts the file under the target's name; until then an existing target keeps its
  // contents. A failed commit discards the staged file directly, as the target is already closed.
  if (!staged->commit(error)) {
    staged->discard();
    reportError(job.out, error + "; partial target removed");
    return Exit::Failed;
  }
  return Exit::Ok;
}

}  // namespace telva
