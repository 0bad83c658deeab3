/*
 * Opens audio sources and targets through the multimedia file services and puts their failures
 * into words. A piped source is first copied into a private file. The installed procedures are
 * then asked to identify the source, with the PCM procedure as the fallback or, on request, the
 * sole choice. The open handle then yields the header, the first bytes, the format name and the
 * length, and the truncation check works from that result. Two process-wide settings steer the
 * open, the headerless mode and the note that standard input was closed, so both must be set
 * before a source is opened.
 */
#include "files/mmiofile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

#include "cli/interrupt.h"
#include "devices/devicelayer.h"
#include "mmio/registry.h"
#include "os2/dos.h"
#include "os2/utf8.h"

namespace telva {

namespace {

constexpr std::size_t kSpoolBlock = 1 << 20;
// Positions are signed 32-bit; beyond that no procedure can address a byte.
constexpr off_t kLargestAddressable = 0x7FFFFFFF;

// A null text means that the system's message for the errno value is used, so these failures read
// like those of other shell tools.
struct MmioWords {
  ULONG code;
  const char* text;  // nullptr: the system's words for errno below
  int error;
};

// The file services' codes that a user can act on, in a shell user's words. Codes that say no
// more than "it failed" leave the caller's own fallback.
constexpr MmioWords kOpenWords[] = {
    {MMIOERR_FILE_NOT_FOUND, nullptr, ENOENT},
    {MMIOERR_ACCESS_DENIED, nullptr, EACCES},
    {MMIOERR_BAD_FORMAT, "is damaged: the I/O procedure that claims it cannot read it", 0},
    {MMIOERR_OUT_OF_MEMORY, nullptr, ENOMEM},
    {MMIOERR_NO_SUCH_PROC, "the I/O procedure is not installed", 0},
    {MMIOERR_TOO_LARGE, "the file is larger than 2 GiB, more than a 32-bit position reaches", 0},
};

std::string errnoWords(int error) { return std::strerror(error); }

// Set by guardStandardStreams, because afterwards descriptor 0 is open on /dev/null and spoolPipe
// could not tell a closed input from an empty one.
bool standardInputClosed = false;

// Copies all that can be read from fd into a new file; false and a cause when it cannot.
bool spool(int fd, const std::string& to, std::string& error) {
  // O_EXCL makes a file already at this name an error instead of overwriting it, and mode 0600
  // keeps other users from reading the copy.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    error = "cannot take it into " + to + ": " + errnoWords(errno);
    return false;
  }
  std::vector<char> block(kSpoolBlock);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // A signal that does not count as an interruption restarts the read. When interrupted() holds,
    // EINTR falls through to the failure below, so a pipe that stays silent cannot hold telva up.
    if (got < 0 && errno == EINTR && !interrupted()) continue;
    if (got < 0) {
      error = interrupted() ? "interrupted while reading it" : "read error: " + errnoWords(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    // write may take less than it is offered: if 600 of 1000 bytes go out, the next round offers
    // 400 from offset 600. A result of 0 counts as a failure, since retrying it might never end.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR && !interrupted()) continue;
      if (put <= 0) {
        error = "cannot take it into the work path " + directoryOf(to) + ": " +
                (put < 0 ? errnoWords(errno) : std::string("nothing written"));
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  // Some file systems report a failed write only at close, so the copy counts as complete only
  // when close succeeds too. An earlier error keeps its own message.
  if (::close(out) != 0 && ok) {
    error = "cannot take it into the work path: " + errnoWords(errno);
    ok = false;
  }
  return ok;
}

// A pipe's data in a private file of the work path, under the name given (so the extension still
// identifies it).
std::unique_ptr<StagedTarget> spoolPipe(const std::string& path, std::string& error) {
  const auto work = workPath();
  if (!work) {
    error = "there is no private work path to take it into (see MMWORKPATH)";
    return nullptr;
  }
  const bool stdinput = path == "-";
  auto staged = StagedTarget::createIn(*work, stdinput ? "standard-input" : baseOf(path), error);
  if (!staged) return nullptr;
  int fd = STDIN_FILENO;
  if (stdinput && standardInputClosed) {
    error = "standard input is closed: there is nothing to read";
    return nullptr;
  }
  if (!stdinput) {
    // Opening a FIFO blocks until a writer opens the other end, so a signal can arrive during the
    // wait; it is retried unless it was an interruption.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interrupted());
    if (fd < 0) {
      error = "cannot open: " + errnoWords(errno);
      return nullptr;
    }
  }
  bool ok = spool(fd, staged->stagingPath(), error);
  // Standard input was not opened here and stays open; closing it would free number 0 for the next
  // file opened.
  if (!stdinput) ::close(fd);
  // Emptiness is checked here, where the message can still name the pipe; later on, just the
  // spooled copy would be known.
  if (struct stat st{}; ok && ::stat(staged->stagingPath().c_str(), &st) == 0 && st.st_size == 0) {
    error =
        std::string(stdinput ? "standard input" : "the pipe") + " is empty: it held no audio data";
    ok = false;
  }
  if (!ok) return nullptr;
  return std::make_unique<StagedTarget>(std::move(*staged));
}

// A fourcc of 0 leaves the choice to identification; any other code names the procedure, and
// MMIO_NOIDENTIFY skips the search. The error code is handed out separately because a null handle
// does not say why the open failed.
HMMIO openForReading(const std::string& path, FOURCC fourcc, ULONG& mmioError, bool floatSamples) {
  MMIOINFO info{};
  info.ulTranslate =
      MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER | (floatSamples ? MMIO_KEEPFLOAT : 0);
  info.fccIOProc = fourcc;
  const ULONG flags = MMIO_READ | MMIO_DENYNONE | (fourcc != 0 ? MMIO_NOIDENTIFY : 0);
  const HMMIO h = mmioOpen(path.c_str(), &info, flags);
  mmioError = info.ulErrorRet;
  return h;
}

// The answer is judged by the structure, not by the message's result, so the caller must pass a
// cleared formatInfo; otherwise an earlier procedure's answer could decide.
bool servedByFormatProcedure(HMMIO h, MMFORMATINFO& formatInfo) {
  mmioSendMessage(h, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&formatInfo), 0);
  return formatInfo.ulIOProcType == MMIO_IOPROC_FILEFORMAT;
}

// Gives the text back unchanged when the converter is missing or the conversion fails, so a name
// is shown unconverted rather than lost.
std::string convertText(const std::string& text, const char* to, const char* from) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  // Four output bytes for each input byte are enough: a CP850 or CP932 byte becomes at most three
  // in UTF-8. A 10-byte text gets 44 bytes of room, and if 29 are left over, the result is cut to
  // 15.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* put = out.data();
  std::size_t outLeft = out.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &put, &outLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  if (!ok) return text;
  out.resize(out.size() - outLeft);
  return out;
}

bool processCodePageIsJapanese() {
  ULONG cp[1] = {};
  ULONG bytes = 0;
  const APIRET rc = DosQueryCp(sizeof cp, cp, &bytes);
  // The buffer has room for one entry, the current code page, which is listed first. An overflow
  // just means that more pages were available, so it is accepted as long as one entry was filled
  // in.
  return (rc == NO_ERROR || rc == ERROR_BUFFER_OVERFLOW) && bytes >= sizeof(ULONG) &&
         (cp[0] == 932 || cp[0] == 942 || cp[0] == 943);
}

}  // namespace

// UTF-8 is tested first because converting such a text again would garble it. A lone byte 0x81 is
// not valid UTF-8, so outside the Japanese code pages it is read as CP850 and becomes "ü".
std::string textFromProcedure(const std::string& text) {
  if (os2::isValidUtf8(text)) return text;
  return convertText(text, "UTF-8", processCodePageIsJapanese() ? "CP932" : "CP850");
}

// A text with a character that CP932 lacks comes out in UTF-8 whole, not half converted, since
// convertText returns its input on failure.
std::string textForTerminal(const std::string& utf8) {
  return os2::fileNameCodePage() == 932 ? convertText(utf8, "CP932", "UTF-8") : utf8;
}

std::optional<std::string> workPath() {
  std::array<char, CCHMAXPATH> dir{};
  if (!queryWorkPath(dir.data()) || dir[0] == '\0') return std::nullopt;
  return std::string(dir.data());
}

std::string openFailureText(const std::string& path, ULONG mmioError, bool writing,
                            const std::string& fallback) {
  // openSource passes the path of its spooled copy, so "-" arrives here just from callers that do
  // not spool.
  if (path == "-" && !writing) {
    return "standard input is read by info, convert and play only; save it into a file first";
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A new target's name is missing by nature; its folder is what matters then.
    if (!writing || errno != ENOENT) return errnoWords(errno);
  } else {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!writing && S_ISREG(st.st_mode) && st.st_size == 0)
      return "is empty: it holds no audio data";
    if (::access(path.c_str(), writing ? W_OK : R_OK) != 0) return errnoWords(errno);
    // This words an open that has already failed and does not forbid large files: openSource asks
    // for the words only when it has no handle. 2147483647 bytes still pass this test, 2147483648
    // do not.
    if (!writing && st.st_size > kLargestAddressable) {
      return "is larger than 2 GiB, more than the file services can address";
    }
  }
  for (const MmioWords& w : kOpenWords) {
    if (w.code == mmioError) return w.text != nullptr ? w.text : errnoWords(w.error);
  }
  return fallback;
}

// The test for self-assignment matters: without it the handle would be closed and then replaced by
// a null one. The result of closing the old handle is dropped here, so a writer that must know
// whether its file was finished calls close() itself first.
MmioHandle& MmioHandle::operator=(MmioHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.release();
  }
  return *this;
}

// The handle is forgotten even when mmioClose reports an error, so it is never closed twice, and
// the destructor does nothing after an explicit close.
USHORT MmioHandle::close() {
  if (h_ == NULLHANDLE) return 0;
  const USHORT rc = mmioClose(h_, 0);
  h_ = NULLHANDLE;
  return rc;
}

namespace {
std::atomic<Headerless> headerlessInput{Headerless::Identified};

// What to do about a file nobody claims: usually a dump under a name of its own (.dat, .bin).
std::string nobodyReadsIt(const std::string& path) {
  // Headerless files are the PCM procedure's: without its registration none is read.
  bool pcmInstalled = false;
  for (const MMFORMATINFO& f : installedFormats())
    pcmInstalled = pcmInstalled || f.fccIOProc == kPcmProc;
  if (!pcmInstalled)
    return "no installed I/O procedure reads it, and the PCM I/O procedure TELV, which reads "
           "headerless "
           "files, is not registered in the multimedia base " +
           mmio::registry::mmbaseDirectory() +
           " (make install registers it there; set MMBASE for another base)";
  std::string text = "no installed I/O procedure reads it";
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot counts only after the last slash: "a/take.dat" has the extension dat, while "a.b/take"
  // has none.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  text += hasExtension ? "; ." + path.substr(dot + 1) + " is not an extension of audio files"
                       : "; the name has no extension to know it by";
  text +=
      ". To read it as headerless PCM, give its format (e.g. -r 22050 -b 8 -c 1), or "
      "-t raw to read it with the settings' format";
  if (hasExtension) {
    std::string upper = path.substr(dot + 1);
    // toupper is defined for unsigned char values and EOF, so a negative char has to be cast
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += ", or have such names read always: telva settings set EXT " + upper +
            " and telva settings set READ_ADDEXT 1";
  }
  return text;
}
}  // namespace

void readAsHeaderless(Headerless which) { headerlessInput = which; }

namespace {

// Whether a WAVE file announces more samples than it holds, from its chunks in order up to
// "data" (each padded to an even size). read(at, out, n) fills out with n bytes at `at`; it
// fails for bytes it does not have. Nothing when the chunks could not be read that far.
std::optional<std::optional<std::string>> waveShortfall(
    std::uint64_t size,
    const std::function<bool(std::uint64_t, unsigned char*, std::size_t)>& read) {
  // Built byte by byte, so neither the machine's byte order nor alignment matters: 10 27 00 00
  // (hex) gives 10000.
  const auto le32 = [](const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  };
  unsigned char head[12];
  // The outer optional says whether the check could be made, the inner one whether there is a
  // shortfall. A file too short for a RIFF header, or with other marks, is a finished check with
  // nothing to report.
  if (size < sizeof head) return std::optional<std::string>();
  if (!read(0, head, sizeof head)) return std::nullopt;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return std::optional<std::string>();
  std::uint64_t at = sizeof head;
  // The limit of 64 chunks bounds the work on a file made of tiny chunks. Positions are 64-bit, so
  // a chunk length near 4 GiB moves past the end and stops the loop instead of wrapping round.
  for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
    unsigned char chunk[8];
    if (!read(at, chunk, sizeof chunk)) return std::nullopt;
    const std::uint64_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // With the data chunk at 36 in a file of 1044 bytes, 1000 bytes of samples are held: an
      // announced 4000 gives the warning, an announced 1000 does not.
      const std::uint64_t held = size - (at + 8);
      if (length != 0 && length != 0xFFFFFFFF && length > held) {
        return "ends early (premature end of file): its header announces " +
               std::to_string(length) + " bytes of samples, the file holds " +
               std::to_string(held) + "; what there is is read";
      }
      break;
    }
    // A chunk at 12 with length 17 takes 8 header bytes, 17 of content and 1 of padding, so the
    // next one is at 38.
    at += 8 + length + (length & 1);
  }
  return std::optional<std::string>();
}

}  // namespace

std::optional<std::string> truncationWarning(const SourceFile& src) {
  // The procedure that serves the file decides, not its name or content: a WAV file read by
  // another procedure gets no warning.
  if (src.formatInfo.fccIOProc != mmioFOURCC('W', 'A', 'V', 'E')) return std::nullopt;
  // The chunks up to "data" mostly lie within the start the file services read at the open.
  if (src.fileBytes && !src.start.empty()) {
    const auto fromStart = [&src](std::uint64_t at, unsigned char* out, std::size_t n) {
      if (at + n > src.start.size()) return false;
      std::memcpy(out, src.start.data() + at, n);
      return true;
    };
    // Any finished check ends here, also one that found no shortfall. The file is opened again
    // only when the chunks run past the start bytes; a spooled pipe goes there directly, having no
    // fileBytes.
    if (const auto found = waveShortfall(*src.fileBytes, fromStart)) return *found;
  }
  const int fd = ::open(src.openedPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> warning;
  if (::fstat(fd, &st) == 0) {
    const auto fromFile = [fd](std::uint64_t at, unsigned char* out, std::size_t n) {
      return ::pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    };
    // A short or failed read leaves the check unfinished, which becomes no warning rather than an
    // error.
    warning =
        waveShortfall(static_cast<std::uint64_t>(st.st_size), fromFile).value_or(std::nullopt);
  }
  ::close(fd);
  return warning;
}

void guardStandardStreams() {
  // The ascending order matters, because open returns the lowest free number: with 0 filled first,
  // a closed 1 is normally taken by /dev/full itself, and neither dup2 nor the extra close is
  // needed.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) standardInputClosed = true;
    // Output to a closed stream must still fail, as it would have: /dev/full refuses every write.
    const int null =
        fd == STDIN_FILENO ? ::open("/dev/null", O_RDONLY) : ::open("/dev/full", O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

std::optional<SourceFile> openSource(const std::string& path, std::string& error,
                                     bool floatSamples) {
  SourceFile src;
  src.openedPath = path;
  struct stat st {};
  const bool found = path != "-" && ::stat(path.c_str(), &st) == 0;
  const bool fromPipe = path == "-" || (found && S_ISFIFO(st.st_mode));
  // A directory passes this test on purpose, as does a missing name: the open below fails and
  // openFailureText gives the more exact words.
  if (!fromPipe && found && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error =
        "cannot open: it is not a regular file (telva reads files, pipes and - for standard "
        "input)";
    return std::nullopt;
  }
  if (fromPipe) {
    src.spool = spoolPipe(path, error);
    if (!src.spool) return std::nullopt;
    src.openedPath = src.spool->stagingPath();
  }

  ULONG mmioError = 0;
  const Headerless headerless = headerlessInput;
  // With Headerless::All identification is skipped, so mmioError stays 0 and even a file that a
  // procedure would claim goes to the PCM procedure.
  HMMIO h = headerless == Headerless::All
                ? NULLHANDLE
                : openForReading(src.openedPath, 0, mmioError, floatSamples);
  if (h != NULLHANDLE && !servedByFormatProcedure(h, src.formatInfo)) {
    // A name no file-format procedure claims opens as bare bytes through the storage procedure.
    mmioClose(h, 0);
    h = NULLHANDLE;
  }
  // A file that a procedure claims but finds damaged is not taken for a dump.
  const bool damaged = mmioError == MMIOERR_BAD_FORMAT;
  // A named file needs both a mode other than Identified and no damage, so take.dat without format
  // options ends in the advice of nobodyReadsIt. Standard input comes here in any mode.
  if (h == NULLHANDLE && (path == "-" || (headerless != Headerless::Identified && !damaged))) {
    // Standard input has no name to identify it by: what no procedure knows by its content is
    // headerless PCM, read with the settings.
    src.formatInfo = {};
    h = openForReading(src.openedPath, kPcmProc, mmioError, false);
    if (h != NULLHANDLE && !servedByFormatProcedure(h, src.formatInfo)) {
      mmioClose(h, 0);
      h = NULLHANDLE;
    }
    src.readAsGiven = h != NULLHANDLE && path != "-";
  }
  if (h == NULLHANDLE) {
    // The file checks need the path that was really opened, the spooled copy for a pipe, while the
    // advice is about the extension of the name the user gave.
    error =
        "cannot open: " + openFailureText(src.openedPath, mmioError, false, nobodyReadsIt(path));
    return std::nullopt;
  }
  // From here on src owns the handle and every early return closes it; up to this point each
  // rejected handle had to be closed by hand. h is still used below but must not be closed.
  src.handle = MmioHandle(h);
  if (found && S_ISREG(st.st_mode)) src.fileBytes = static_cast<std::uint64_t>(st.st_size);
  src.start.resize(4096);
  const LONG startBytes = mmio::fileStart(h, src.start.data(), static_cast<LONG>(src.start.size()));
  // An empty start makes truncationWarning read the file itself instead.
  src.start.resize(startBytes > 0 ? static_cast<std::size_t>(startBytes) : 0);

  // The name from the procedure that serves the handle, as mmioGetFormatName gives it for the
  // procedure's code, without a second look at the registry.
  std::array<char, 256> name{};
  if (mmioSendMessage(h, MMIOM_GETFORMATNAME, reinterpret_cast<LONG_PTR>(name.data()),
                      static_cast<LONG_PTR>(name.size())) > 0) {
    // strnlen keeps the name within the array even if the procedure fills all 256 bytes without a
    // terminator.
    src.formatName =
        textFromProcedure(std::string(name.data(), ::strnlen(name.data(), name.size())));
  }

  LONG headerBytes = 0;
  if (mmioGetHeader(h, &src.header, sizeof src.header, &headerBytes, 0, 0) != MMIO_SUCCESS) {
    error = "the audio header cannot be read";
    return std::nullopt;
  }

  src.seekable = (src.formatInfo.ulFlags & MMIO_CANSEEKTRANSLATED) != 0;
  if (src.seekable) {
    // The seek to the end serves only to learn the length, so the position must go back to the
    // start before anyone reads. A failure may show as a negative value or as the error code, and
    // both leave endSeek empty.
    const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
    if (end >= 0 && static_cast<ULONG>(end) != MMIOERR_SEEK_FAILED) src.endSeek = end;
    mmioSeek(h, 0, SEEK_SET_ORIGIN);
  }
  if (src.endSeek) {
    src.length = static_cast<std::uint64_t>(*src.endSeek);
  } else if (MMAUDIOHEADER stored{};
             mmioSendMessage(h, MMIOM_GETSTOREDHEADER, reinterpret_cast<LONG_PTR>(&stored),
                             sizeof stored) == static_cast<LONG>(sizeof stored) &&
             stored.ulXWAVReserved != 0) {
    // The product is formed in 64 bits: 600000000 frames of 4 bytes are 2400000000 bytes, more
    // than a LONG holds. A block size of 0 counts as 1, so the length does not collapse to 0.
    src.length =
        std::uint64_t{stored.ulXWAVReserved} * std::max<USHORT>(src.header.usBlockAlign, 1);
  } else if (!src.seekable) {
    // The header's length is the last resort for a procedure that cannot seek; one that can seek
    // but failed to, and counts no frames, leaves the length unknown.
    src.length = src.header.ulAudioLengthInBytes;
  }
  return src;
}

// On failure the returned handle is empty and error holds the cause, so the caller must test it.
// The procedure is chosen by fourcc alone, whatever the extension of path.
MmioHandle openTarget(const std::string& path, FOURCC fourcc, std::string& error,
                      bool floatSamples) {
  MMIOINFO info{};
  info.fccIOProc = fourcc;
  info.ulTranslate = floatSamples ? MMIO_KEEPFLOAT : 0;
  const HMMIO h =
      mmioOpen(path.c_str(), &info, MMIO_CREATE | MMIO_WRITE | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  if (h == NULLHANDLE) {
    error = "cannot create: " +
            openFailureText(path, info.ulErrorRet, true,
                            "the I/O procedure " + fourccText(fourcc) + " refused it");
  }
  return MmioHandle(h);
}

std::vector<MMFORMATINFO> installedFormats() {
  MMFORMATINFO pattern{};
  // No field but the structure's length is set, so the pattern names no particular format. The
  // list has room for 64 entries.
  pattern.ulStructLen = sizeof pattern;
  std::vector<MMFORMATINFO> list(64);
  LONG read = 0;
  if (mmioGetFormats(&pattern, static_cast<LONG>(list.size()), list.data(), &read, 0, 0) !=
      MMIO_SUCCESS) {
    return {};
  }
  // A negative count is taken as 0, because cast to size_t it would ask for an enormous list.
  list.resize(static_cast<std::size_t>(read < 0 ? 0 : read));
  return list;
}

std::string fourccText(FOURCC fcc) { return mmio::registry::fourccText(fcc); }

}  // namespace telva
