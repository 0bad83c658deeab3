// A conversion that changes the samples: another sample size, channel count or rate (resampled
// with libsamplerate), or the byte order and signedness of raw output. Slower than the plain
// copy, so it is used only when OUT's format differs from IN's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "copyloop.h"
#include "mmio/mmio.h"

namespace telva {

struct SampleForm {
  ULONG rate = 0;
  USHORT bits = 0;
  USHORT channels = 0;
};

struct SampleTransform {
  SampleForm in;   // as the source procedure delivers it: unsigned 8-bit or signed little-endian
  SampleForm out;
  bool signed8 = false;    // 8-bit output as signed bytes (raw output)
  bool bigEndian = false;  // output bytes in big-endian order (raw output)

  bool changesSamples() const {
    return in.rate != out.rate || in.bits != out.bits || in.channels != out.channels || signed8 ||
           bigEndian;
  }
};

// Why the transform cannot be done (nothing when it can): sizes other than 8, 16, 24 and 32
// bits, and channel changes other than to or from one channel.
std::optional<std::string> transformProblem(const SampleTransform& t);

// Reads count bytes of the source from its position, converts them and writes the result.
// progress gets the source bytes consumed so far.
CopyOutcome transformBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                            const SampleTransform& t,
                            const std::function<void(std::uint64_t)>& progress);

}  // namespace telva
