// "DOS ": files of the POSIX file system. The descriptor lives in aulInfo[0]; the position is
// 64-bit, in aulInfo[2] (low word) and aulInfo[3] (high word), and lDiskOffset shows it while it
// fits in 32 bits (-1 beyond). Every transfer is one pread/pwrite at that position (a short
// transfer is retried for the rest), so a 64 KiB read costs one system call.
//
// Reading and writing go on past 2 GiB, so that a format procedure can stream a large container
// from front to back; a 32-bit seek that would have to answer a position beyond the LONG range
// fails with MMIOERR_TOO_LARGE instead of a wrapped number. The format procedures seek with
// 64-bit positions through kMsgSeek64.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "storage.h"

namespace mmio::procs {
namespace {

constexpr std::string_view kName = "File system";
constexpr ULONG kOpenMark = 1;  // aulInfo[1]: the descriptor in aulInfo[0] is ours

int descriptor(const MMIOINFO& info) { return static_cast<int>(info.aulInfo[0]); }

std::int64_t position(const MMIOINFO& info) {
  return static_cast<std::int64_t>((std::uint64_t{info.aulInfo[3]} << 32) | info.aulInfo[2]);
}

void setPosition(MMIOINFO& info, std::int64_t at) {
  info.aulInfo[2] = static_cast<ULONG>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
  info.aulInfo[3] = static_cast<ULONG>(static_cast<std::uint64_t>(at) >> 32);
  info.lDiskOffset = at <= kLongMax ? static_cast<LONG>(at) : MMIO_ERROR;
}

ULONG errorFromErrno(int e, ULONG fallback) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return MMIOERR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return MMIOERR_ACCESS_DENIED;
    case ENOMEM:
      return MMIOERR_OUT_OF_MEMORY;
    default:
      return fallback;
  }
}

LONG dosOpen(MMIOINFO& info, PCSZ name) {
  if (name == nullptr || *name == '\0') {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const ULONG flags = info.ulFlags;
  if ((flags & MMIO_DELETE) != 0) {
    if (::unlink(name) == 0) return MMIO_SUCCESS;
    info.ulErrorRet = errorFromErrno(errno, MMIOERR_ACCESS_DENIED);
    return MMIO_ERROR;
  }
  int mode = O_RDONLY;
  if ((flags & MMIO_READWRITE) != 0) {
    mode = O_RDWR;
  } else if ((flags & MMIO_WRITE) != 0) {
    mode = O_WRONLY;
  } else if ((flags & (MMIO_CREATE | MMIO_READ)) == MMIO_CREATE) {
    mode = O_RDWR;  // a create without an access mode is made to be written
  }
  if ((flags & MMIO_CREATE) != 0) mode |= O_CREAT | O_TRUNC;
  const int fd = ::open(name, mode | O_CLOEXEC, 0666);
  if (fd < 0) {
    info.ulErrorRet = errorFromErrno(errno, MMIOERR_OPEN_FAILED);
    return MMIO_ERROR;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    info.ulErrorRet = MMIOERR_ACCESS_DENIED;
    return MMIO_ERROR;
  }
  info.aulInfo[0] = static_cast<ULONG>(fd);
  info.aulInfo[1] = kOpenMark;
  setPosition(info, 0);
  return MMIO_SUCCESS;
}

LONG dosClose(MMIOINFO& info) {
  if (info.aulInfo[1] != kOpenMark) return MMIO_ERROR;
  info.aulInfo[1] = 0;
  if (::close(descriptor(info)) != 0) {
    info.ulErrorRet = MMIOERR_WRITE_FAILED;
    return MMIO_ERROR;
  }
  return MMIO_SUCCESS;
}

template <typename Transfer>
LONG dosTransfer(MMIOINFO& info, LONG_PTR buffer, LONG bytes, ULONG failure, Transfer transfer) {
  if (info.aulInfo[1] != kOpenMark || bytes < 0 || (buffer == 0 && bytes > 0)) {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const std::int64_t at = position(info);
  LONG done = 0;
  while (done < bytes) {
    const ssize_t n = transfer(descriptor(info), done, static_cast<size_t>(bytes - done),
                               static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      info.ulErrorRet = errorFromErrno(errno, failure);
      return MMIO_ERROR;
    }
    if (n == 0) break;
    done += static_cast<LONG>(n);
  }
  setPosition(info, at + done);
  return done;
}

std::int64_t dosSeekTo(MMIOINFO& info, std::int64_t offset, LONG origin) {
  if (info.aulInfo[1] != kOpenMark) return MMIO_ERROR;
  std::int64_t end = 0;
  if (origin == SEEK_END_ORIGIN) {
    struct stat st {};
    if (::fstat(descriptor(info), &st) != 0) return MMIO_ERROR;
    end = st.st_size;
  }
  const std::int64_t target = seekTarget(position(info), end, offset, origin);
  if (target < 0) return MMIO_ERROR;
  setPosition(info, target);
  return target;
}

LONG dosSeek(MMIOINFO& info, LONG offset, LONG origin) {
  if (info.aulInfo[1] != kOpenMark) return MMIO_ERROR;
  const std::int64_t before = position(info);
  const std::int64_t target = dosSeekTo(info, offset, origin);
  if (target < 0) return MMIO_ERROR;
  if (target > kLongMax) {
    // A 32-bit seek cannot answer where it went: it does not go.
    setPosition(info, before);
    info.ulErrorRet = MMIOERR_TOO_LARGE;
    return MMIO_ERROR;
  }
  return static_cast<LONG>(target);
}

LONG dosSeek64(MMIOINFO& info, detail::Seek64* seek) {
  if (seek == nullptr) {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  seek->result = dosSeekTo(info, seek->offset, seek->origin);
  return seek->result < 0 ? MMIO_ERROR : MMIO_SUCCESS;
}

}  // namespace

LONG dosProc(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2) {
  auto* info = static_cast<PMMIOINFO>(pmmioinfo);
  switch (usMsg) {
    case MMIOM_GETFORMATINFO:
      return storageFormatInfo(FOURCC_DOS, kName, lParam1);
    case MMIOM_GETFORMATNAME:
      return storageFormatName(kName, lParam1, lParam2);
    case MMIOM_IDENTIFYFILE:
      return MMIO_ERROR;  // storage never claims a file; it serves what nothing else claims
    default:
      break;
  }
  if (info == nullptr) return MMIO_ERROR;
  switch (usMsg) {
    case MMIOM_OPEN:
      return dosOpen(*info, reinterpret_cast<PCSZ>(lParam1));
    case MMIOM_CLOSE:
      return dosClose(*info);
    case MMIOM_READ:
      return dosTransfer(*info, lParam1, static_cast<LONG>(lParam2), MMIOERR_READ_FAILED,
                         [&](int fd, LONG done, size_t n, off_t at) {
                           return ::pread(fd, reinterpret_cast<char*>(lParam1) + done, n, at);
                         });
    case MMIOM_WRITE:
      return dosTransfer(*info, lParam1, static_cast<LONG>(lParam2), MMIOERR_WRITE_FAILED,
                         [&](int fd, LONG done, size_t n, off_t at) {
                           return ::pwrite(fd, reinterpret_cast<const char*>(lParam1) + done, n, at);
                         });
    case MMIOM_SEEK:
      return dosSeek(*info, static_cast<LONG>(lParam1), static_cast<LONG>(lParam2));
    case detail::kMsgSeek64:
      return dosSeek64(*info, reinterpret_cast<detail::Seek64*>(lParam1));
    default:
      info->ulErrorRet = static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE);
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

}  // namespace mmio::procs
