/*
 * Opens audio files through the multimedia file services and keeps their handles in an owner that
 * closes them. A source is opened for translated reading and described once, with its procedure,
 * format name, header and end position, so that callers need not ask again. A target is created
 * with a procedure the caller picks. Failures come back as text in error beside an empty result,
 * and reporting them is left to the caller.
 */
#include "mediafile.h"

#include "mmio/registry.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace telva {

namespace {

// The sharing bits the analyzer passes: readers never lock others out.
constexpr ULONG kShareDenyNone = 0x200;
constexpr ULONG kShareDenyWrite = 0x80;

// Why a name did not open, in the words a shell user expects when the file system says it.
std::string openFailure(const std::string& path, const char* fallback) {
  // Asks the file system afresh instead of relying on whatever errno the file services left
  // behind.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  return fallback;
}

}  // namespace

// The old handle is closed before the new one is taken. Without the self check, assigning a handle
// to itself would close it.
MmioHandle& MmioHandle::operator=(MmioHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.release();
  }
  return *this;
}

// The handle is forgotten even when mmioClose reports an error, so a second call does nothing and
// returns 0.
USHORT MmioHandle::close() {
  if (h_ == NULLHANDLE) return 0;
  const USHORT rc = mmioClose(h_, 0);
  h_ = NULLHANDLE;
  return rc;
}

std::optional<SourceFile> openSource(const std::string& path, std::string& error) {
  MMIOINFO info{};
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  const HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | kShareDenyNone);
  if (h == NULLHANDLE) {
    error = "cannot open: " + openFailure(path, "no installed I/O procedure reads it");
    return std::nullopt;
  }
  SourceFile src;
  // From here src holds the handle, and the early returns below leave closing it to MmioHandle.
  src.handle = MmioHandle(h);
  mmioSendMessage(h, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&src.formatInfo), 0);
  // A name no file-format procedure claims opens as bare bytes through the storage procedure.
  if (src.formatInfo.ulIOProcType != MMIO_IOPROC_FILEFORMAT) {
    error = "no installed I/O procedure reads it";
    return std::nullopt;
  }

  std::array<char, 256> name{};
  LONG nameLength = 0;
  // A missing name is no error; formatName just stays empty.
  if (mmioGetFormatName(&src.formatInfo, name.data(), &nameLength, 0, 0) == MMIO_SUCCESS &&
      nameLength > 0) {
    src.formatName.assign(name.data(), std::strlen(name.data()));
  }

  LONG headerBytes = 0;
  if (mmioGetHeader(h, &src.header, sizeof src.header, &headerBytes, 0, 0) != MMIO_SUCCESS) {
    error = "the audio header cannot be read";
    return std::nullopt;
  }

  src.seekable = (src.formatInfo.ulFlags & MMIO_CANSEEKTRANSLATED) != 0;
  if (src.seekable) {
    // The end is found by seeking there, then the position goes back to the start for the first
    // read. endSeek stays empty if the seek fails, which callers must keep apart from a length of
    // 0.
    const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
    if (end >= 0 && static_cast<ULONG>(end) != MMIOERR_SEEK_FAILED) src.endSeek = end;
    mmioSeek(h, 0, SEEK_SET_ORIGIN);
  }
  return src;
}

MmioHandle openTarget(const std::string& path, FOURCC fourcc, std::string& error) {
  MMIOINFO info{};
  // Together with MMIO_NOIDENTIFY this makes the caller's code choose the procedure.
  info.fccIOProc = fourcc;
  const HMMIO h =
      mmioOpen(path.c_str(), &info, MMIO_CREATE | MMIO_WRITE | kShareDenyWrite | MMIO_NOIDENTIFY);
  if (h == NULLHANDLE) {
    error = "cannot create: " +
            openFailure(path, ("the I/O procedure " + fourccText(fourcc) + " refused it").c_str());
  }
  return MmioHandle(h);
}

std::vector<MMFORMATINFO> installedFormats() {
  MMFORMATINFO pattern{};
  pattern.ulStructLen = sizeof pattern;
  // Room for 64 formats; the list is then cut to the number filled in.
  std::vector<MMFORMATINFO> list(64);
  LONG read = 0;
  if (mmioGetFormats(&pattern, static_cast<LONG>(list.size()), list.data(), &read, 0, 0) !=
      MMIO_SUCCESS) {
    return {};
  }
  list.resize(static_cast<std::size_t>(read < 0 ? 0 : read));
  return list;
}

std::string fourccText(FOURCC fcc) { return mmio::registry::fourccText(fcc); }

}  // namespace telva
