// "MEM ": a file held in the caller's buffer (pchBuffer, cchBuffer bytes). The buffer is the
// file's room; its data end (aulInfo[0]) is the whole buffer for a file opened to be read, and
// starts at 0 for one being created and grows with what is written. The buffer never grows: a
// write beyond its end is cut short.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "storage.h"

namespace mmio::procs {
namespace {

constexpr std::string_view kName = "Memory file";
constexpr ULONG kOpenMark = 1;  // aulInfo[1]

LONG dataEnd(const MMIOINFO& info) { return static_cast<LONG>(info.aulInfo[0]); }

LONG memOpen(MMIOINFO& info) {
  if ((info.ulFlags & MMIO_DELETE) != 0) {
    info.ulErrorRet = MMIOERR_NOT_SUPPORTED;
    return MMIO_ERROR;
  }
  if (info.pchBuffer == nullptr || info.cchBuffer < 0) {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  info.aulInfo[0] = (info.ulFlags & MMIO_CREATE) != 0 ? 0 : static_cast<ULONG>(info.cchBuffer);
  info.aulInfo[1] = kOpenMark;
  info.lDiskOffset = 0;
  return MMIO_SUCCESS;
}

LONG memRead(MMIOINFO& info, PCHAR buffer, LONG bytes) {
  if (bytes < 0 || (buffer == nullptr && bytes > 0)) {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const LONG n = std::clamp<LONG>(dataEnd(info) - info.lDiskOffset, 0, bytes);
  if (n > 0) std::memcpy(buffer, info.pchBuffer + info.lDiskOffset, static_cast<size_t>(n));
  info.lDiskOffset += n;
  return n;
}

LONG memWrite(MMIOINFO& info, const char* buffer, LONG bytes) {
  if (bytes < 0 || (buffer == nullptr && bytes > 0)) {
    info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const LONG n = std::clamp<LONG>(info.cchBuffer - info.lDiskOffset, 0, bytes);
  if (n > 0) std::memmove(info.pchBuffer + info.lDiskOffset, buffer, static_cast<size_t>(n));
  info.lDiskOffset += n;
  info.aulInfo[0] = static_cast<ULONG>(std::max(dataEnd(info), info.lDiskOffset));
  if (n < bytes) info.ulErrorRet = MMIOERR_WRITE_FAILED;  // the buffer is full
  return n;
}

LONG memSeek(MMIOINFO& info, LONG offset, LONG origin) {
  const std::int64_t target = seekTarget(info.lDiskOffset, dataEnd(info), offset, origin);
  if (target < 0 || target > info.cchBuffer) return MMIO_ERROR;
  info.lDiskOffset = static_cast<LONG>(target);
  return info.lDiskOffset;
}

}  // namespace

LONG memProc(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2) {
  auto* info = static_cast<PMMIOINFO>(pmmioinfo);
  switch (usMsg) {
    case MMIOM_GETFORMATINFO:
      return storageFormatInfo(FOURCC_MEM, kName, lParam1);
    case MMIOM_GETFORMATNAME:
      return storageFormatName(kName, lParam1, lParam2);
    case MMIOM_IDENTIFYFILE:
      return MMIO_ERROR;
    default:
      break;
  }
  if (info == nullptr) return MMIO_ERROR;
  if (usMsg == MMIOM_OPEN) return memOpen(*info);
  if (info->aulInfo[1] != kOpenMark) return MMIO_ERROR;
  switch (usMsg) {
    case MMIOM_CLOSE:
      info->aulInfo[1] = 0;
      return MMIO_SUCCESS;
    case MMIOM_READ:
      return memRead(*info, reinterpret_cast<PCHAR>(lParam1), static_cast<LONG>(lParam2));
    case MMIOM_WRITE:
      return memWrite(*info, reinterpret_cast<const char*>(lParam1), static_cast<LONG>(lParam2));
    case MMIOM_SEEK:
      return memSeek(*info, static_cast<LONG>(lParam1), static_cast<LONG>(lParam2));
    default:
      info->ulErrorRet = static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE);
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

}  // namespace mmio::procs
