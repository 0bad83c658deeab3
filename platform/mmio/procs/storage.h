// The storage procedures: bytes of a file or of a memory buffer, no media, no translation.
#pragma once

#include <string_view>

#include "mmio/mmio.h"

namespace mmio::procs {

LONG dosProc(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);
LONG memProc(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);

// What both answer to the format messages.
constexpr ULONG kStorageFlags = MMIO_CANREADUNTRANSLATED | MMIO_CANWRITEUNTRANSLATED |
                                MMIO_CANREADWRITEUNTRANSLATED | MMIO_CANSEEKUNTRANSLATED;
LONG storageFormatInfo(FOURCC fcc, std::string_view name, LONG_PTR lParam1);
LONG storageFormatName(std::string_view name, LONG_PTR lParam1, LONG_PTR lParam2);

// The position a seek asks for, or -1 when it is outside 0..LONG_MAX or the origin is unknown.
long long seekTarget(long long current, long long end, LONG offset, LONG origin);

}  // namespace mmio::procs
