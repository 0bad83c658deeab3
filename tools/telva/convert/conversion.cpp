// The conversion of telva convert (and of record and loop): the save worker's conversion at full
// speed. The source is read translated, the header's format replaced where asked, and the samples
// copied through one buffer into the target's I/O procedure; the target appears under its name
// only when it is complete.
#include "convert/conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/interrupt.h"
#include "cli/progress.h"
#include "convert/copyloop.h"
#include "convert/range.h"
#include "convert/stagedtarget.h"
#include "convert/transform.h"
#include "files/mmiofile.h"
#include "files/pcmreading.h"
#include "files/samplelayout.h"
#include "files/writerchoice.h"
#include "prf/prf.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

// What OUT's samples are: as asked; else raw output keeps a layout that telva decoded, a file
// type that holds float keeps float (at the depth -b gives, 32 or 64, as SoX keeps it), and the
// rest is the standard layout of the source's depth (float as 32-bit, companded as 16-bit
// integers).
SampleCoding outputCoding(const SampleCoding& in, const ConvertJob& job, bool raw,
                          bool holdsFloat) {
  std::optional<Encoding> encoding = job.outEncoding;
  if (!encoding && raw && !in.isStandard() && (!job.bits || in.isInteger())) encoding = in.encoding;
  if (!encoding && in.isFloat() && (raw || holdsFloat) &&
      (!job.bits || *job.bits == 32 || *job.bits == 64))
    encoding = Encoding::Float;
  const bool companded = encoding == Encoding::MuLaw || encoding == Encoding::ALaw;
  unsigned bits = in.bits;
  if (job.bits)
    bits = *job.bits;
  else if (companded)
    bits = 8;
  else if (encoding == Encoding::Float)
    bits = in.isFloat() ? in.bits : 32;
  else if (in.isFloat())
    bits = 32;
  else if (in.companded())
    bits = 16;
  SampleCoding out{bits, encoding.value_or(bits == 8 ? Encoding::Unsigned : Encoding::Signed),
                   false};
  out.bigEndian = job.bigEndian && bits > 8 && !out.companded();
  return out;
}

// A file type that cannot hold the depth asked for stores fewer bits (VOC and Ogg Vorbis 16,
// FLAC 24): say so once, so a reduction is never silent.
void noteReducedDepth(HMMIO target, const std::string& out, USHORT bits) {
  MMAUDIOHEADER stored{};
  if (mmioSendMessage(target, MMIOM_GETSTOREDHEADER, reinterpret_cast<LONG_PTR>(&stored),
                      sizeof stored) != static_cast<LONG>(sizeof stored))
    return;
  if (stored.usBitsPerSample != 0 && stored.usBitsPerSample < bits)
    reportNote(out, "this file type stores " + std::to_string(stored.usBitsPerSample) +
                        "-bit samples; the " + std::to_string(bits) +
                        "-bit samples are reduced to " + std::to_string(stored.usBitsPerSample) +
                        " bits");
}

constexpr std::uint64_t kMaxRateFactor = 256;
// The file services seek within 2 GiB; the data past it is read, never sought to.
constexpr std::uint64_t kLargestSeek = 0x7FFFFFFF;

std::string errnoText() { return errno != 0 ? std::string(": ") + std::strerror(errno) : ""; }

const char* signalName(int sig) {
  switch (sig) {
    case 2:
      return "SIGINT";
    case 15:
      return "SIGTERM";
    case 1:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// Ends a failed conversion: the target is closed and its staged file removed, and the one line
// says that nothing was left behind (or what was).
Exit abandon(MmioHandle& target, StagedTarget& staged, const std::string& out,
             const std::string& cause, Exit exit) {
  target.close();
  const bool removed = staged.discard();
  reportError(out,
              cause + (removed ? "; partial target removed"
                               : "; could not remove the partial file " + staged.stagingPath()));
  return exit;
}

// The PCM procedure records the format in a header block, which holds less than the audio header
// can: say where the file will not read back as asked, as `settings set` says of a setting.
void noteWhatTheHeaderBlockCannotHold(const ConvertJob& job, const IopSettings& settings,
                                      const MMAUDIOHEADER& header) {
  if (job.writer != kPcmProc || !settings.fWriteHeader) return;
  const ULONG rate = header.ulSamplesPerSec;
  const USHORT bits = header.usBitsPerSample;
  if (bits != 8 && bits != 16) {
    reportNote(job.out, "no header block is written for " + std::to_string(bits) +
                            "-bit samples (only 8 and 16 bits have one); the file reads back with "
                            "the settings' format");
  } else if (bits == 16 && rate > kHeaderRate16Max) {
    reportNote(job.out, "the header block holds rates up to " + std::to_string(kHeaderRate16Max) +
                            "; " + std::to_string(rate) + " is recorded as " +
                            std::to_string(rate & kHeaderRate16Max));
  } else if (bits == 8 && rate > kHeaderRate8Max) {
    reportNote(job.out, "the 8-bit header block holds rates up to " +
                            std::to_string(kHeaderRate8Max) + "; " + std::to_string(rate) +
                            " is recorded as " + std::to_string(rate & kHeaderRate8Max));
  } else if (rate < kPcmRateMin || rate > kPcmRateMax) {
    reportNote(job.out, "the PCM procedure reads rates of " + std::to_string(kPcmRateMin) + " to " +
                            std::to_string(kPcmRateMax) + " from a header block; " +
                            std::to_string(rate) + " reads back as the settings' rate");
  }
  if ((bits == 8 || bits == 16) && header.usChannels > kBlockChannelsMax) {
    reportNote(job.out, "the PCM procedure reads 1 to " + std::to_string(kBlockChannelsMax) +
                            " channels from a header block; " + std::to_string(header.usChannels) +
                            " read back as the settings' channels (give -c " +
                            std::to_string(header.usChannels) + " when reading it)");
  }
}

// The translations of the settings act on what is read, never on what is written: a .PCM file
// written while they are on holds the samples as they are and reads back changed through them.
// Said only when they are the user's stored ones; options given on the command line are for
// the input alone.
void noteTranslationsOnReadingBack(const ConvertJob& job, const IopSettings& settings,
                                   const MMAUDIOHEADER& header) {
  if (job.writer != kPcmProc || inputLayoutGiven()) return;
  std::string on;
  for (std::string_view key : settingsTranslations(settings, header.usBitsPerSample)) {
    on += (on.empty() ? "" : ", ") + std::string(key);
  }
  if (on.empty()) return;
  reportNote(job.out, "the settings translate what is read (" + on +
                          "): the samples are written as they are and read back translated; "
                          "with the translation off (`telva settings preset NONE`) they read as "
                          "written");
}

// Standard output cannot be sought back in, so the file is made whole in the work path first.
std::optional<StagedTarget> stageForStandardOutput(std::string& error) {
  const auto work = workPath();
  if (!work) {
    error = "there is no private work path to prepare the file in (see MMWORKPATH)";
    return std::nullopt;
  }
  return StagedTarget::createIn(*work, "standard-output", error);
}

// The finished file onto standard output, whole: a failed conversion has written nothing there.
bool copyToStandardOutput(const std::string& path, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = std::string("cannot read the finished file: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> block(kCopyBlockBytes);
  bool ok = true;
  std::size_t got = 0;
  while (ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
    ok = std::fwrite(block.data(), 1, got, stdout) == got;
  }
  ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
  if (!ok) error = std::string("writing to standard output failed: ") + std::strerror(errno);
  std::fclose(in);
  return ok;
}

}  // namespace

bool outputOptionsInto(const ParsedArgs& args, ConvertJob& job) {
  const auto out = layoutOptions(args, 1, kAnywhere);
  if (!out) return false;
  if (out->preset) {
    reportError("", "--preset describes how IN is read: give it before IN");
    return false;
  }
  if (out->rate) job.rate = *out->rate;
  if (out->bits) {
    if (*out->bits % 8 != 0) {
      reportError("", "--bits " + std::to_string(*out->bits) +
                          ": telva writes samples of 8, 16, 24 or 32 bits (64 for float)");
      return false;
    }
    job.bits = *out->bits;
  }
  if (out->channels) job.channels = *out->channels;
  job.bigEndian = out->bigEndian.value_or(false);
  job.outSigned = out->isSigned;
  job.outEncoding = out->encoding;
  job.remix = args.value("remix");
  job.rawOutput = out->raw;
  const auto in = layoutOptions(args, 0, 1);
  for (const auto& [type, into] : {std::pair{in ? in->fileType : std::nullopt, &job.inType},
                                   std::pair{out->fileType, &job.typeWriter}}) {
    if (!type) continue;
    std::string error;
    *into = chooseWriter("-t." + *type, std::nullopt, error);
    if (!*into) {
      reportError("", "-t " + *type +
                          ": no installed I/O procedure reads and writes such files "
                          "(give raw, wav, aiff, au, flac, ogg, voc, w64, caf, or --format)");
      return false;
    }
  }
  const auto relabel = numberOption(args, "relabel-rate", 1, 0xFFFFFFFF, 0);
  if (!relabel) return false;
  if (args.has("relabel-rate")) job.relabelRate = static_cast<ULONG>(*relabel);
  if (!positionOptions(args, job.from, job.to)) return false;
  job.noClobber = args.has("no-clobber");
  if (args.has("no-loop")) job.loop = LoopChoice::Drop;
  return true;
}

namespace {

// A step that ends the conversion: what abandon says, and the exit code.
struct Failure {
  std::string cause;
  Exit exit;
};

// The bytes of IN's data converted, end excluded, on frame edges.
struct ByteSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t frameBytes = 1;
};

// How the samples go from IN to OUT.
struct SamplePlan {
  SampleTransform transform;
  bool rawOutput = false;
  bool floatOut = false;  // OUT's file type keeps float samples as float
  bool changes = false;   // the samples are converted, not copied
};

// Before anything is opened: a target that is IN itself, exists under -n, or cannot be replaced
// ends the job. Nothing when it may go on.
std::optional<Exit> checkTarget(const ConvertJob& job, bool* skipped) {
  if (!job.inPlace && sameFile(job.in, job.out)) {
    reportError(job.out, "is the source itself (" + job.in + "); refusing to write onto it");
    return Exit::Refused;
  }
  if (struct stat st{}; job.noClobber && ::lstat(job.out.c_str(), &st) == 0) {
    reportNote(job.out, "exists and is kept (--no-clobber)");
    if (skipped != nullptr) *skipped = true;
    return Exit::Ok;
  }
  if (const auto problem = targetProblem(job.out)) {
    reportError(job.out, *problem);
    return Exit::Failed;
  }
  const std::string final = resolveTargetPath(job.out);
  if (::access(final.c_str(), F_OK) == 0 && ::access(final.c_str(), W_OK) != 0) {
    reportError(job.out, std::string("cannot replace it") + errnoText());
    return Exit::Failed;
  }
  return std::nullopt;
}

// IN opened and told as a reader of it would want to hear: its type checked against -t, and the
// warnings and notes of how it is read.
std::optional<SourceFile> openInput(const ConvertJob& job, Exit& ended) {
  std::string error;
  const std::optional<IopSettings> blockFormatTaken = readStoredSamples();
  auto src = decodedInput() ? openDecodedSource(job.in, error) : openSource(job.in, error, true);
  if (!src) {
    if (interrupted()) {
      reportError(job.in, std::string("interrupted by ") + signalName(interruptSignal()));
      ended = Exit::Interrupted;
      return std::nullopt;
    }
    reportError(job.in, error);
    ended = Exit::Failed;
    return std::nullopt;
  }
  if (job.inType && src->formatInfo.fccIOProc != *job.inType) {
    reportError(job.in, "is not of the type -t says (" + fourccText(*job.inType) + "; " +
                            fourccText(src->formatInfo.fccIOProc) + " reads it)");
    ended = Exit::Usage;
    return std::nullopt;
  }
  if ((src->formatInfo.ulMediaType & MMIO_MEDIATYPE_AUDIO) == 0) {
    reportError(job.in, "is not audio data");
    ended = Exit::Failed;
    return std::nullopt;
  }
  if (const auto warning = truncationWarning(*src)) reportWarning(job.in, *warning);
  const auto pcm = decodedInput() ? std::nullopt : pcmReading(*src);
  if (pcm) {
    if (const auto warning = unacceptedBlockWarning(*pcm)) reportWarning(job.in, *warning);
    if (const auto warning = containerWarning(*pcm)) reportWarning(job.in, *warning);
    if (const auto note = storedReadingNote(*src, pcm, blockFormatTaken)) reportNote(job.in, *note);
    // Options after IN describe OUT, as in SoX: a user who meant them for IN must hear how it
    // was read instead.
    if (pcm->assumed && !inputLayoutGiven()) {
      reportNote(job.in,
                 assumedFormatNote(*src) + (job.rate || job.bits || job.channels
                                                ? "; the -r -b -c given after it describe OUT"
                                                : ""));
    }
  }
  if (!decodedInput()) warnWhenTheHeaderDecides(*src, pcm, job.in);
  return src;
}

// The part of IN's data that --from and --to choose, whole frames of it, with IN positioned at
// its start.
std::optional<ByteSpan> bytesToConvert(const ConvertJob& job, SourceFile& src, Exit& ended) {
  // The data length: the end seek where the procedure can seek, the header's length otherwise.
  if (!src.length) {
    reportError(job.in, "the seek to the end of the data failed");
    ended = Exit::Failed;
    return std::nullopt;
  }
  const std::uint64_t length = *src.length;
  const auto range = byteRange(job.in, job.from, job.to, src.header, length);
  if (!range) {
    ended = Exit::Usage;
    return std::nullopt;
  }
  auto [from, to] = *range;
  // A dump cut off inside a frame ends in part of one: a file type that stores whole frames
  // would pad it into a sample that was never there, and the others would keep a torn frame.
  const std::uint64_t frameBytes = std::max<USHORT>(src.header.usBlockAlign, 1);
  if (const std::uint64_t torn = (to - from) % frameBytes; torn != 0) {
    reportNote(job.in, "ends in " + std::to_string(torn) + " byte" + (torn == 1 ? "" : "s") +
                           " of an incomplete sample frame of " + std::to_string(frameBytes) +
                           " bytes, which " + (torn == 1 ? "is" : "are") + " left out");
    to -= torn;
  }
  if (from > 0 && !src.seekable) {
    reportError(job.in, "cannot be positioned, so --from must be 0");
    ended = Exit::Usage;
    return std::nullopt;
  }
  if (from > 0 && (from > kLargestSeek || mmioSeek(src.handle.get(), static_cast<LONG>(from),
                                                   SEEK_SET_ORIGIN) != static_cast<LONG>(from))) {
    reportError(job.in, "cannot seek to byte " + std::to_string(from) +
                            (from > kLargestSeek ? ": the file services position within the "
                                                   "first 2 GiB of the data"
                                                 : ""));
    ended = Exit::Failed;
    return std::nullopt;
  }
  return ByteSpan{from, to, frameBytes};
}

// Whether OUT can take the layout planned: one telva can write, and, but for raw output and
// float kept float, the file services' standard layout. Reports a refusal.
bool layoutAccepted(const ConvertJob& job, const SamplePlan& plan, bool floatWriter) {
  const SampleTransform& transform = plan.transform;
  const bool rawOutput = plan.rawOutput;
  const bool floatOut = plan.floatOut;
  if (const auto problem = codingProblem(transform.outCoding)) {
    // Without -b or -e after IN the layout is IN's own: it is IN that cannot be converted.
    if (!job.bits && !job.outEncoding) {
      reportError(job.in, "holds samples of " + std::to_string(transform.outCoding.bits) +
                              " bits, which telva cannot convert: " + *problem);
    } else {
      reportError(job.out, "cannot be written so: " + *problem);
    }
    return false;
  }
  // The file services take unsigned 8-bit and signed little-endian samples; every other layout is
  // a matter of raw output only, since every other file type stores its samples in its own way.
  // The message names the options that were given, never one that was not.
  if (!rawOutput && !transform.outCoding.isStandard() && !floatOut) {
    std::string given;
    if (job.bigEndian && transform.outCoding.bigEndian) given = "-B (big-endian samples)";
    if (job.outEncoding || job.outSigned) {
      given += std::string(given.empty() ? "" : " and ") + "-e " + codingText(transform.outCoding);
    }
    if (given.empty()) given = "the layout " + codingText(transform.outCoding);
    const bool one = given.find(" and ") == std::string::npos;
    reportError(job.out, given + (one ? " describes" : " describe") +
                             " raw output; this file type stores its samples in its own layout "
                             "(write OUT.raw or give -t raw" +
                             (transform.outCoding.isFloat() && !floatWriter
                                  ? "; WAV, AIFF, AU, W64 and CAF hold float)"
                                  : ")"));
    return false;
  }
  return true;
}

// Whether the resampler reaches OUT's rate from IN's. Reports a refusal.
bool rateReachable(const ConvertJob& job, const SampleTransform& transform) {
  // The resampler changes a rate by a factor of 256 at most.
  if (const std::uint64_t in = transform.in.rate, out = transform.out.rate;
      in != 0 && out != 0 && (out * kMaxRateFactor < in || out > in * kMaxRateFactor)) {
    reportError(job.out, "-r " + std::to_string(out) + ": " + std::to_string(in) +
                             " Hz can be resampled to " +
                             std::to_string((in + kMaxRateFactor - 1) / kMaxRateFactor) + " to " +
                             std::to_string(in * kMaxRateFactor) +
                             " Hz (a factor of 256); convert in two steps, or relabel with "
                             "--relabel-rate");
    return false;
  }
  return true;
}

// What OUT's samples are and whether they can be made from IN's: the layout, the channels
// (--remix), the rate within the resampler's reach. Refuses what the target cannot take.
std::optional<SamplePlan> planSamples(const ConvertJob& job, const SourceFile& src, Exit& ended) {
  SamplePlan plan;
  SampleTransform& transform = plan.transform;
  // A .raw name written by the PCM procedure is raw output, also for a recording's conversion.
  const bool rawOutput = job.rawOutput || (job.writer == kPcmProc && isRawName(job.out));
  plan.rawOutput = rawOutput;
  const std::optional<DecodedInput> decoded = decodedInput();
  transform.inCoding = decoded ? decoded->coding : streamCoding(src.header);
  transform.in = {src.header.ulSamplesPerSec, src.header.usBitsPerSample, src.header.usChannels};
  if (job.remix) {
    std::string why;
    transform.remix = ChannelMap::parse(*job.remix, transform.in.channels, why);
    if (!transform.remix) {
      reportError(job.in, "--remix " + *job.remix + ": " + why);
      ended = Exit::Usage;
      return std::nullopt;
    }
  }
  const USHORT mappedChannels =
      transform.remix ? static_cast<USHORT>(transform.remix->inputs.size()) : transform.in.channels;
  const bool floatWriter = !rawOutput && holdsFloat(job.writer);
  transform.outCoding = outputCoding(transform.inCoding, job, rawOutput, floatWriter);
  const bool floatOut =
      floatWriter && transform.outCoding.isFloat() && !transform.outCoding.bigEndian;
  plan.floatOut = floatOut;
  if (!layoutAccepted(job, plan, floatWriter)) {
    ended = Exit::Usage;
    return std::nullopt;
  }
  transform.out = {job.rate.value_or(transform.in.rate),
                   static_cast<USHORT>(transform.outCoding.bits),
                   job.channels.value_or(mappedChannels)};
  if (!rateReachable(job, transform)) {
    ended = Exit::Usage;
    return std::nullopt;
  }
  if (!rawOutput && !transform.inCoding.isInteger() &&
      !(transform.inCoding.isFloat() && floatWriter)) {
    reportNote(job.out, "this file type is written with integer samples here; the " +
                            codingText(transform.inCoding) + " samples are written as " +
                            std::to_string(transform.out.bits) + "-bit signed");
  }
  plan.changes = transform.changesSamples();
  if (plan.changes) {
    if (const auto problem = transformProblem(transform)) {
      reportError(job.in, *problem);
      ended = Exit::Failed;
      return std::nullopt;
    }
  }
  return plan;
}

// OUT's audio header, and the notes of what the target's settings will make of it.
MMAUDIOHEADER headerForTarget(const ConvertJob& job, const SourceFile& src,
                              const SamplePlan& plan) {
  MMAUDIOHEADER header = src.header;
  header.ulSamplesPerSec = job.relabelRate.value_or(plan.transform.out.rate);
  header.usBitsPerSample = plan.transform.out.bits;
  header.usChannels = plan.transform.out.channels;
  refreshDerivedFields(header);
  header.usFormatTag = plan.floatOut ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  if (plan.rawOutput) prf::setOverlay(kSettingsApp, "WRITE_HEADER", "0");
  // What the target will be written with, read once for the three notes below.
  const IopSettings settings = readIopSettings();
  noteWhatTheHeaderBlockCannotHold(job, settings, header);
  noteTranslationsOnReadingBack(job, settings, header);
  return header;
}

// The staged target opened through its writer, given its header and its loop region: ready for
// the samples.
std::optional<Failure> prepareTarget(const ConvertJob& job, const SourceFile& src,
                                     const SamplePlan& plan, MMAUDIOHEADER& header,
                                     const ByteSpan& span, const StagedTarget& staged,
                                     MmioHandle& target) {
  std::string error;
  target = openTarget(staged.stagingPath(), job.writer, error, plan.floatOut);
  if (!target) return Failure{error, Exit::Failed};
  LONG headerWritten = 0;
  if (mmioSetHeader(target.get(), &header, sizeof header, &headerWritten, 0, 0) != MMIO_SUCCESS) {
    return Failure{"the I/O procedure " + fourccText(job.writer) + " refused the audio header",
                   Exit::Failed};
  }
  const LoopTransfer transfer{span.from / span.frameBytes, (span.to - span.from) / span.frameBytes,
                              plan.transform.in.rate, plan.transform.out.rate};
  if (const auto lost = giveTargetItsLoop(src.handle.get(), target.get(), job.writer, job.loop,
                                          job.loopGiven, transfer, job.in, job.out))
    return Failure{*lost, Exit::Failed};
  noteReducedDepth(target.get(), job.out, header.usBitsPerSample);
  return std::nullopt;
}

// The samples from IN into the target, copied or converted, with the progress bar; how the copy
// failed, or nothing.
std::optional<Failure> copySamples(const ConvertJob& job, const SourceFile& src,
                                   const SamplePlan& plan, const ByteSpan& span,
                                   const StagedTarget& staged, MmioHandle& target) {
  const std::uint64_t count = span.to - span.from;
  ProgressBar progress("converting", count);
  const auto shown = [&](std::uint64_t done) { progress.update(done); };
  const CopyOutcome copy = plan.changes
                               ? transformBlocks(src.handle.get(), target.get(), count,
                                                 plan.transform, shown, {staged.stagingPath(), 0})
                               : copyBlocks(src.handle.get(), target.get(), count, shown,
                                            {staged.stagingPath(), src.header.usBlockAlign});
  progress.finish();
  const std::string after =
      " after " + std::to_string(copy.copied) + " of " + std::to_string(count) + " bytes";
  const std::string cause = copy.error != 0 ? std::string(": ") + std::strerror(copy.error) : "";
  switch (copy.end) {
    case CopyOutcome::End::Done:
      break;
    case CopyOutcome::End::Interrupted:
      return Failure{std::string("interrupted by ") + signalName(interruptSignal()) + after,
                     Exit::Interrupted};
    case CopyOutcome::End::ReadError:
      return Failure{"read error in " + job.in + after + cause, Exit::Failed};
    case CopyOutcome::End::SourceEnded:
      return Failure{job.in + " ended early, " + after.substr(1), Exit::Failed};
    case CopyOutcome::End::WriteError: {
      // A container whose size fields end at 4 GiB (WAV, AIFF, AU) refuses the rest: say what
      // holds more.
      MMIOINFO state{};
      const bool tooLarge = mmioGetInfo(target.get(), &state, 0) == MMIO_SUCCESS &&
                            state.ulErrorRet == MMIOERR_TOO_LARGE;
      return Failure{"write failed" + after +
                         (tooLarge ? ": this file type holds no more (its size fields end at "
                                     "4 GiB); FLAC, Wave64 or CAF (.flac, .w64, .caf) hold the "
                                     "whole"
                                   : cause),
                     Exit::Failed};
    }
  }
  // A signal that came while the last block was written still counts.
  if (interrupted()) {
    return Failure{std::string("interrupted by ") + signalName(interruptSignal()) + after,
                   Exit::Interrupted};
  }
  return std::nullopt;
}

// The target finished by its writer and put in place: renamed onto OUT, or copied to standard
// output.
Exit finishTarget(const ConvertJob& job, StagedTarget& staged, MmioHandle& target) {
  std::string error;
  errno = 0;
  if (target.close() != 0) {
    return abandon(
        target, staged, job.out,
        "the I/O procedure " + fourccText(job.writer) + " could not finish the file" + errnoText(),
        Exit::Failed);
  }
  if (job.out == "-") {
    const bool copied = copyToStandardOutput(staged.stagingPath(), error);
    staged.discard();
    if (!copied) {
      reportError("-", error);
      return Exit::Failed;
    }
    return Exit::Ok;
  }
  if (!staged.commit(error)) {
    staged.discard();
    reportError(job.out, error + "; partial target removed");
    return Exit::Failed;
  }
  return Exit::Ok;
}

}  // namespace

Exit convertFile(const ConvertJob& job, bool* skipped) {
  const bool toStandardOutput = job.out == "-";
  if (!toStandardOutput) {
    if (const auto end = checkTarget(job, skipped)) return *end;
  }
  // From here a signal ends the job cleanly, also while a pipe is being taken in.
  const InterruptGuard guard;
  Exit ended = Exit::Ok;
  auto src = openInput(job, ended);
  if (!src) return ended;
  const auto span = bytesToConvert(job, *src, ended);
  if (!span) return ended;
  const auto plan = planSamples(job, *src, ended);
  if (!plan) return ended;
  MMAUDIOHEADER header = headerForTarget(job, *src, *plan);

  std::string error;
  auto staged =
      toStandardOutput ? stageForStandardOutput(error) : StagedTarget::create(job.out, error);
  if (!staged) {
    reportError(job.out, error);
    return Exit::Failed;
  }
  MmioHandle target;
  auto failure = prepareTarget(job, *src, *plan, header, *span, *staged, target);
  if (!failure) failure = copySamples(job, *src, *plan, *span, *staged, target);
  if (failure) return abandon(target, *staged, job.out, failure->cause, failure->exit);
  return finishTarget(job, *staged, target);
}

}  // namespace telva
