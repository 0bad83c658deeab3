#pragma once

#include <cstdint>

#include "os2/dos.h"

namespace os2::detail {

// The allocation figures of a file system with `blockBytes` per block: the block is split into
// 512-byte sectors where it can be, and when the counts do not fit 32 bits the unit grows (by
// powers of two) until they do, so units × bytes per unit still gives the size.
FSALLOCATE allocationFigures(std::uint64_t blockBytes, std::uint64_t blocks,
                             std::uint64_t blocksFree);

}  // namespace os2::detail
