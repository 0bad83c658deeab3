// Sample layouts of the device: element data is standard PCM (unsigned 8-bit, signed
// little-endian 16/24/32-bit); the back ends speak signed 16-bit in host order.
#pragma once

#include "os2/types.h"

#include <cstddef>
#include <cstdint>

namespace mci {

struct AudioFormat {
  ULONG bitsPerSample = 16;
  ULONG channels = 2;
  ULONG samplesPerSec = 44100;

  ULONG frameBytes() const { return bitsPerSample / 8 * channels; }
  ULONG bytesPerSec() const { return frameBytes() * samplesPerSec; }
};

// Element bytes (`bits` per sample) to 16-bit samples; `samples` counts single samples.
void toS16(const unsigned char* src, ULONG bits, std::size_t samples, std::int16_t* dst);
// 16-bit samples to element bytes.
void fromS16(const std::int16_t* src, ULONG bits, std::size_t samples, unsigned char* dst);

// Scales a sample by a factor in 1/65536 steps, clipped to 16 bits.
inline std::int16_t scaleS16(std::int16_t s, std::int32_t factor) {
  const std::int64_t v = (static_cast<std::int64_t>(s) * factor) >> 16;
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
inline constexpr std::int32_t kUnity = 65536;

}  // namespace mci
