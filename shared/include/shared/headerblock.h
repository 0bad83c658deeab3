// The 32-byte block that may stand in front of the samples of a PCM file: it records the sample
// format, whether the data is in our own form, and a loop region. Its values are spread over the
// bytes so that, played as samples, the block is near-silence at the sample size it announces.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "os2/types.h"

inline constexpr std::size_t kHeaderBlockSize = 32;

// Lead words, read as little-endian 32-bit values.
inline constexpr ULONG kHeaderLead16 = 0xFFFF0000;  // bytes 00 00 FF FF
inline constexpr ULONG kHeaderLead8 = 0x807F807F;   // bytes 7F 80 7F 80

// Flags bit 0: the data is in our own form and is never translated on reading.
inline constexpr ULONG kHeaderFlagOwnForm = 0x1;
// Flags bit 1: loop count, start and end are valid.
inline constexpr ULONG kHeaderFlagLoop = 0x2;

// Loop count that jumps back without end.
inline constexpr ULONG kLoopForever = 255;

enum class HeaderVariant { None, Bits16, Bits8 };

struct HeaderBlockFields {
  ULONG ulSamplesPerSec = 0;
  ULONG ulBitsPerSample = 0;
  ULONG ulChannels = 0;
  ULONG ulFlags = 0;
  ULONG ulLoopCount = 0;
  ULONG ulLoopStart = 0;  // file positions, the block included
  ULONG ulLoopEnd = 0;

  friend bool operator==(const HeaderBlockFields&, const HeaderBlockFields&) = default;
};

struct ParsedHeaderBlock {
  HeaderVariant variant = HeaderVariant::None;
  HeaderBlockFields fields;  // all 0 when variant is None
};

using HeaderBlockBytes = std::array<BYTE, kHeaderBlockSize>;

// 16 bits give the 16-bit variant, 8 bits the 8-bit one, any other sample size 32 zero bytes
// (which no reader takes for a block). Bits, channels, flags and loop count keep their low 8 bits.
HeaderBlockBytes BuildHeaderBlock(ULONG bits, ULONG rate, ULONG channels, ULONG flags,
                                  ULONG loopCount, ULONG loopStart, ULONG loopEnd);

// The variant by the lead word alone; fewer than four bytes are no block.
HeaderVariant HeaderVariantOf(std::span<const BYTE> firstBytes);

// The variant and the fields as stored; nothing is range-checked here.
ParsedHeaderBlock ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize> block);
