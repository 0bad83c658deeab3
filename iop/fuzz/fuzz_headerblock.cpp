// Any 32 bytes parse without fault, and whatever a block decodes to is encoded back to the same
// values by the writer of its variant.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/headerblock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HeaderVariantOf(std::span<const BYTE>(data, size));
  if (size < kHeaderBlockSize) return 0;
  HeaderBlockBytes block;
  std::memcpy(block.data(), data, kHeaderBlockSize);
  const ParsedHeaderBlock parsed = ParseHeaderBlock(block);
  if (parsed.variant == HeaderVariant::None) {
    if (!(parsed.fields == HeaderBlockFields{})) __builtin_trap();
    return 0;
  }
  const ULONG bits = parsed.variant == HeaderVariant::Bits16 ? 16 : 8;
  const HeaderBlockFields& f = parsed.fields;
  const ParsedHeaderBlock again = ParseHeaderBlock(BuildHeaderBlock(
      bits, f.ulSamplesPerSec, f.ulChannels, f.ulFlags, f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd));
  HeaderBlockFields want = f;
  want.ulBitsPerSample = bits;
  if (again.variant != parsed.variant || !(again.fields == want)) __builtin_trap();
  return 0;
}
