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

// Loop count that jumps back without end; every count below it is a number of jumps back.
inline constexpr ULONG kLoopForever = 255;
inline constexpr ULONG kLoopMostRepeats = kLoopForever - 1;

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

// Where each field lies in the block: encoding and decoding both walk this table. A 2-byte slot
// holds a value's low 8 bits; a 4-byte slot holds up to 20 bits in the 16-bit variant and 16 in
// the 8-bit one, so a loop position takes two of them, its upper and its lower 16 bits.
enum class HeaderSlotPart { Whole, Upper16, Lower16 };
struct HeaderSlot {
  ULONG HeaderBlockFields::*field;
  std::size_t offset;
  std::size_t width;  // 2 or 4
  HeaderSlotPart part;
};
inline constexpr std::size_t kHeaderLeadWidth = 4;  // the lead word at offset 0
inline constexpr std::array<HeaderSlot, 9> kHeaderBlockLayout{{
    {&HeaderBlockFields::ulSamplesPerSec, 4, 4, HeaderSlotPart::Whole},
    {&HeaderBlockFields::ulBitsPerSample, 8, 2, HeaderSlotPart::Whole},
    {&HeaderBlockFields::ulChannels, 10, 2, HeaderSlotPart::Whole},
    {&HeaderBlockFields::ulFlags, 12, 2, HeaderSlotPart::Whole},
    {&HeaderBlockFields::ulLoopCount, 14, 2, HeaderSlotPart::Whole},
    {&HeaderBlockFields::ulLoopStart, 16, 4, HeaderSlotPart::Upper16},
    {&HeaderBlockFields::ulLoopStart, 20, 4, HeaderSlotPart::Lower16},
    {&HeaderBlockFields::ulLoopEnd, 24, 4, HeaderSlotPart::Upper16},
    {&HeaderBlockFields::ulLoopEnd, 28, 4, HeaderSlotPart::Lower16},
}};

// The largest rate each variant records; a larger one keeps only these bits.
inline constexpr ULONG kHeaderRate16Max = 0xFFFFF;
inline constexpr ULONG kHeaderRate8Max = 0xFFFF;

// What the I/O procedure accepts of a format it reads, from the settings or from a header block:
// a value outside is replaced by the fall-back. The block's channels are held closer than the
// settings' (kSettingsChannels in the catalogue).
struct AcceptedRange {
  ULONG minimum;
  ULONG maximum;
  constexpr bool holds(ULONG v) const { return v >= minimum && v <= maximum; }
};
inline constexpr AcceptedRange kAcceptedRate{2000, 129000};
inline constexpr AcceptedRange kAcceptedBits{4, 32};
inline constexpr AcceptedRange kBlockChannels{1, 4};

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

// The sample size a variant announces (16 or 8), 0 for none.
ULONG HeaderVariantBits(HeaderVariant variant);

// The variant and the fields as stored; nothing is range-checked here.
ParsedHeaderBlock ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize> block);
