// The copy at the heart of a conversion: blocks read from the source handle and written to the
// target handle. Reading (with the source procedure's translation) and writing (with the target
// procedure's encoding) overlap on two threads through a ring of a few buffers allocated once,
// so the memory use is fixed whatever the file's size and the slower side sets the pace alone.
#pragma once

#include <cstdint>
#include <functional>

#include "mmio/mmio.h"

namespace telva {

struct CopyOutcome {
  enum class End { Done, ReadError, SourceEnded, WriteError, Interrupted };
  End end = End::Done;
  std::uint64_t copied = 0;  // bytes written to the target
  int error = 0;             // errno of the failing call, when the system gave one
};

inline constexpr std::size_t kCopyBlockBytes = 1 << 20;
inline constexpr std::size_t kCopyBlocks = 3;

// Copies count bytes from the source's current position. progress gets the bytes written so
// far after each block. Each handle is used by one thread only.
CopyOutcome copyBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                       const std::function<void(std::uint64_t)>& progress);

}  // namespace telva
