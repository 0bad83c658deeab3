// A conversion that changes the samples: another sample layout (size, signedness, byte order,
// integer, float or companded), channel count or rate (resampled with libsoxr at SoX's default
// quality). Slower than the plain copy, so it is used only when OUT's format differs from IN's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "convert/copyloop.h"
#include "convert/samplecodec.h"
#include "mmio/mmio.h"

namespace telva {

struct SampleForm {
  ULONG rate = 0;
  USHORT bits = 0;
  USHORT channels = 0;
};

struct SampleTransform {
  SampleForm in;  // bits: as the coding stores them
  SampleForm out;
  SampleCoding inCoding;   // as the source delivers it (the file services': the standard layout)
  SampleCoding outCoding;  // as the target takes it (the standard layout but for raw output)
  std::optional<ChannelMap> remix;  // --remix; else SoX's default between the channel counts

  bool changesSamples() const {
    return in.rate != out.rate || in.channels != out.channels || !(inCoding == outCoding) ||
           (remix && !remix->identity(in.channels));
  }
};

// How the file services deliver the samples of a header: float for WAVE_FORMAT_IEEE_FLOAT (a
// source opened with MMIO_KEEPFLOAT), else the standard layout of its depth.
SampleCoding streamCoding(const MMAUDIOHEADER& header);

// Why the transform cannot be done (nothing when it can): a layout no sample is stored in, a
// map whose outputs are not the output's channels, a rate of 0.
std::optional<std::string> transformProblem(const SampleTransform& t);

// Reads count bytes of the source from its position, converts them and writes the result.
// progress gets the source bytes consumed so far. Without a change of rate the frames are
// converted between the copy loop's read and write (placement as there).
CopyOutcome transformBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                            const SampleTransform& t,
                            const std::function<void(std::uint64_t)>& progress,
                            const CopyPlacement& placement = {});

}  // namespace telva
