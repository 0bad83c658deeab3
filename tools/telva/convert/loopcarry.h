// Loop regions in telva: read beside the samples, carried into a conversion's target (moved by
// its range, scaled by a resampling) and told to the user. The file services pass them in frames
// (MMIOM_GETLOOP, MMIOM_SETLOOP); a .PCM file's header block holds byte positions, which its
// procedure converts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mmio/mmio.h"

namespace telva {

// What a conversion does with the loop.
enum class LoopChoice {
  Carry,  // IN's own, where it lies inside the part converted
  Drop,   // --no-loop: none
  Set,    // telva loop: the one given
};

// The file's loop region, or nothing (also from a procedure that does not know the message).
std::optional<MMLOOPREGION> loopOf(HMMIO file);

// "frames 100 to 2345 (0.005 to 0.106 s), 3 repeats": a region as a line tells it.
std::string loopText(const MMLOOPREGION& loop, ULONG rate);

// The frames of IN's data converted, and how they arrive in OUT.
struct LoopTransfer {
  std::uint64_t firstFrame = 0;  // the range's start, in IN's frames
  std::uint64_t frames = 0;      // the range's length
  ULONG inRate = 0;              // the samples' rates: a resampling moves every frame
  ULONG outRate = 0;
};

// Gives a target just opened (its header set, nothing written) its loop region: IN's own (or
// the one given, in frames of IN's data) moved into the part converted. What cannot be carried
// is one note on OUT. The cause, when a loop given with LoopChoice::Set cannot be recorded.
std::optional<std::string> giveTargetItsLoop(HMMIO source, HMMIO target, FOURCC writer,
                                             LoopChoice choice, const MMLOOPREGION& given,
                                             const LoopTransfer& transfer, const std::string& in,
                                             const std::string& out);

}  // namespace telva
