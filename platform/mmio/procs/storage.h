// The storage procedures: bytes of a file or of a memory buffer, no media, no translation.
#pragma once

#include <cstdint>
#include <limits>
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

// The position a seek asks for, or -1 when it is negative or the origin is unknown. The caller
// checks the upper end: 32-bit seeks cannot answer a position beyond kLongMax.
std::int64_t seekTarget(std::int64_t current, std::int64_t end, std::int64_t offset, LONG origin);
inline constexpr std::int64_t kLongMax = std::numeric_limits<LONG>::max();

}  // namespace mmio::procs
