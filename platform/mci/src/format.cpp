/*
 * Converts between an element's PCM bytes and the 16-bit samples of the back ends, one sample at a
 * time. Narrowing drops the low bytes and widening fills them with zeros, so 16-bit samples
 * survive a trip through 24 or 32 bits unchanged.
 */
#include "format.h"

namespace mci {

void toS16(const unsigned char* src, ULONG bits, std::size_t samples, std::int16_t* dst) {
  const std::size_t step = bits / 8;
  for (std::size_t i = 0; i < samples; ++i, src += step) {
    switch (bits) {
      case 8:
        // Unsigned 8-bit is centred on 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
        dst[i] = static_cast<std::int16_t>((static_cast<int>(src[0]) - 128) * 256);
        break;
      case 16:
        dst[i] = static_cast<std::int16_t>(src[0] | (src[1] << 8));
        break;
      default:  // 24 and 32 bits: the two most significant bytes
        dst[i] = static_cast<std::int16_t>(src[step - 2] | (src[step - 1] << 8));
        break;
    }
  }
}

void fromS16(const std::int16_t* src, ULONG bits, std::size_t samples, unsigned char* dst) {
  const std::size_t step = bits / 8;
  for (std::size_t i = 0; i < samples; ++i, dst += step) {
    const auto u = static_cast<std::uint16_t>(src[i]);
    if (bits == 8) {
      // Flipping the top bit makes the high byte unsigned: sample 0 gives 128, -32768 gives 0.
      dst[0] = static_cast<unsigned char>((u >> 8) ^ 0x80);
      continue;
    }
    for (std::size_t b = 0; b + 2 < step; ++b) dst[b] = 0;
    dst[step - 2] = static_cast<unsigned char>(u & 0xFF);
    dst[step - 1] = static_cast<unsigned char>(u >> 8);
  }
}

}  // namespace mci
