// What the two storage procedures share.
#include <cstring>

#include "internal.h"
#include "storage.h"

namespace mmio::procs {

// Turns seek requests into absolute positions and answers the format messages, without keeping any
// state between calls.
std::int64_t seekTarget(std::int64_t current, std::int64_t end, std::int64_t offset, LONG origin) {
  std::int64_t base = 0;
  switch (origin) {
    case SEEK_SET_ORIGIN:
      base = 0;
      break;
    case SEEK_CUR_ORIGIN:
      base = current;
      break;
    case SEEK_END_ORIGIN:
      base = end;
      break;
    default:
      return -1;
  }
  std::int64_t target = 0;
  // Overflow is caught before the sign is looked at. From position 100 an offset of -40 gives 60,
  // while -101 gives -1, the same answer as an unknown origin.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  return target;
}

LONG storageFormatInfo(FOURCC fcc, std::string_view name, LONG_PTR lParam1) {
  auto* fi = reinterpret_cast<PMMFORMATINFO>(lParam1);
  if (fi == nullptr) return MMIO_ERROR;
  std::memset(fi, 0, sizeof *fi);
  fi->ulStructLen = sizeof *fi;
  fi->fccIOProc = fcc;
  fi->ulIOProcType = MMIO_IOPROC_STORAGESYSTEM;
  fi->ulMediaType = MMIO_MEDIATYPE_NONE;
  fi->ulFlags = kStorageFlags;
  fi->ulCodePage = 437;
  fi->ulLanguage = 9;
  // Counts the terminating zero: a four-character name gives 5, the smallest size with which
  // copyName accepts it.
  fi->lNameLength = static_cast<LONG>(name.size() + 1);
  return MMIO_SUCCESS;
}

LONG storageFormatName(std::string_view name, LONG_PTR lParam1, LONG_PTR lParam2) {
  return detail::copyName(name, reinterpret_cast<PCHAR>(lParam1), static_cast<LONG>(lParam2));
}

}  // namespace mmio::procs
