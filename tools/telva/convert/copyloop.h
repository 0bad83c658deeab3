// The copy at the heart of a conversion: blocks read from the source handle and written to the
// target handle. Reading (with the source procedure's translation) and writing (with the target
// procedure's encoding) overlap on two threads through a ring of a few buffers allocated once,
// so the memory use is fixed whatever the file's size and the slower side sets the pace alone.
//
// The sizes come from bench_telva_convert and a sweep written down in docs/components/telva.md:
// with page-aligned buffers, 256 KiB blocks beat 64 KiB ones by a tenth (fewer calls and hand-overs
// between the threads) and 1 MiB ones by a third or more on ext4, and a ring of four is as good as
// any deeper one. Two threads beat one by a fifth. Where the file system allocates extents, the
// target's room is reserved before the copy (a fifth off on ext4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mmio/mmio.h"

namespace telva {

struct CopyOutcome {
  enum class End { Done, ReadError, SourceEnded, WriteError, Interrupted };
  End end = End::Done;
  std::uint64_t copied = 0;  // bytes written to the target
  int error = 0;             // errno of the failing call, when the system gave one
};

inline constexpr std::size_t kCopyBlockBytes = 256 * 1024;
inline constexpr std::size_t kCopyBlocks = 4;

// Where the copy's writes land, when the caller knows it: the file the target handle writes, and
// the bytes of one frame of the source. The copy then learns where the samples begin in the file
// and places its writes on block boundaries of it, cutting the first read short by a whole number
// of frames; a page cache that keeps large folios (ext4) takes such writes at two thirds of the
// cost of writes that straddle them. It only steers the block sizes: a wrong name costs speed,
// never data.
struct CopyPlacement {
  std::string targetFile;
  std::size_t frameBytes = 0;
};

// A change of every frame on its own (its sample layout or channels), done between the read and
// the write by the reading thread, so that it overlaps with the writing as the reading does.
struct FrameConversion {
  std::size_t inFrameBytes = 0;
  std::size_t outFrameBytes = 0;
  std::function<void(const std::uint8_t* in, std::size_t frames, std::uint8_t* out)> convert;
};

// Copies count bytes from the source's current position, converted when a conversion is given
// (count is then whole frames of the source). progress gets the source bytes done so far after
// each block. Each handle is used by one thread only.
CopyOutcome copyBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                       const std::function<void(std::uint64_t)>& progress,
                       const CopyPlacement& placement = {},
                       const FrameConversion* conversion = nullptr);

}  // namespace telva
