/*
 * Packs a sample format and loop region into the 32-byte block and unpacks them again. Building
 * picks Spread16 or Spread8 by sample size, and fill writes the same field offsets through either
 * one; parsing picks the matching unspread functions by the lead word. The spread and unspread
 * pairs, and the offsets in fill and ParseHeaderBlock, must change together or stored blocks no
 * longer read back.
 */
#include "shared/headerblock.h"

namespace {

ULONG le32(std::span<const BYTE, kHeaderBlockSize> b, std::size_t at) {
  return static_cast<ULONG>(b[at]) | (static_cast<ULONG>(b[at + 1]) << 8) |
         (static_cast<ULONG>(b[at + 2]) << 16) | (static_cast<ULONG>(b[at + 3]) << 24);
}

ULONG le16(std::span<const BYTE, kHeaderBlockSize> b, std::size_t at) {
  return static_cast<ULONG>(b[at]) | (static_cast<ULONG>(b[at + 1]) << 8);
}

BYTE lowByte(ULONG v) { return static_cast<BYTE>(v & 0xFF); }

// 16-bit variant: every 16-bit word of the block stays between 0 and 4095.
struct Spread16 {
  HeaderBlockBytes& b;
  // The second byte keeps the 0 of the cleared block, so the word is at most 255.
  void field2(std::size_t at, ULONG v) { b[at] = lowByte(v); }
  // Bits 0-7 in the first byte, bits 8-19 in the word at the third byte.
  void field4(std::size_t at, ULONG v) {
    // A rate of 96150 (0x17796) is stored as 96 00 77 01; bits above 19 are dropped.
    b[at] = lowByte(v);
    b[at + 2] = lowByte(v >> 8);
    b[at + 3] = static_cast<BYTE>((v >> 16) & 0x0F);
  }
};
// Closes the gap left by the empty second byte: 0x01770096 gives 0x96 from the low byte and
// 0x17700 from the shifted part, together 0x17796.
ULONG unspread16Field4(ULONG d) { return (d & 0xFF) | ((d >> 8) & 0xFFF00); }

// 8-bit variant: every byte keeps 8 in its high nibble, so it stays between 0x80 and 0x8F.
struct Spread8 {
  HeaderBlockBytes& b;
  void field2(std::size_t at, ULONG v) {
    b[at] = static_cast<BYTE>(0x80 | (v & 0xF));
    b[at + 1] = static_cast<BYTE>(0x80 | ((v >> 4) & 0xF));
  }
  void field4(std::size_t at, ULONG v) {
    // One nibble goes into each byte, lowest first, so four bytes carry 16 bits: 22050 (0x5622)
    // becomes 82 82 86 85.
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(0x80 | ((v >> (4 * i)) & 0xF));
  }
};
// Each shift drops one more of the 8 nibbles: 0x85868282 yields 0x2, 0x20, 0x600 and 0x5000, which
// join to 0x5622.
ULONG unspread8Field4(ULONG d) {
  return (d & 0xF) | ((d >> 4) & 0xF0) | ((d >> 8) & 0xF00) | ((d >> 12) & 0xF000);
}
ULONG unspread8Field2(ULONG w) { return (w & 0xF) | ((w >> 4) & 0xF0); }

template <class Spread>
void fill(Spread s, ULONG rate, ULONG bits, ULONG channels, ULONG flags, ULONG loopCount,
          ULONG loopStart, ULONG loopEnd) {
  s.field4(4, rate);
  s.field2(8, bits & 0xFF);
  s.field2(10, channels & 0xFF);
  s.field2(12, flags & 0xFF);
  s.field2(14, loopCount & 0xFF);
  // A position needs 32 bits but an 8-bit field4 holds 16, so both variants store it as two
  // halves, the high one first.
  s.field4(16, loopStart >> 16);
  s.field4(20, loopStart & 0xFFFF);
  s.field4(24, loopEnd >> 16);
  s.field4(28, loopEnd & 0xFFFF);
}

}  // namespace

HeaderBlockBytes BuildHeaderBlock(ULONG bits, ULONG rate, ULONG channels, ULONG flags,
                                  ULONG loopCount, ULONG loopStart, ULONG loopEnd) {
  HeaderBlockBytes b{};
  if (bits == 16) {
    // Bytes 0 and 1 stay 0 and complete the 16-bit lead word.
    b[2] = 0xFF;
    b[3] = 0xFF;
    fill(Spread16{b}, rate, bits, channels, flags, loopCount, loopStart, loopEnd);
  } else if (bits == 8) {
    // Bytes 1 and 3 of the lead word come from this fill, so it must run before the two 0x7F bytes
    // are set.
    b.fill(0x80);
    b[0] = 0x7F;
    b[2] = 0x7F;
    // The 8-bit variant has room for the rate's low 16 bits only.
    fill(Spread8{b}, rate & 0xFFFF, bits, channels, flags, loopCount, loopStart, loopEnd);
  }
  return b;
}

HeaderVariant HeaderVariantOf(std::span<const BYTE> firstBytes) {
  if (firstBytes.size() < 4) return HeaderVariant::None;
  const ULONG lead = static_cast<ULONG>(firstBytes[0]) | (static_cast<ULONG>(firstBytes[1]) << 8) |
                     (static_cast<ULONG>(firstBytes[2]) << 16) |
                     (static_cast<ULONG>(firstBytes[3]) << 24);
  if (lead == kHeaderLead16) return HeaderVariant::Bits16;
  if (lead == kHeaderLead8) return HeaderVariant::Bits8;
  return HeaderVariant::None;
}

ParsedHeaderBlock ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize> b) {
  ParsedHeaderBlock r;
  // With no known lead word the fields keep their zero defaults.
  r.variant = HeaderVariantOf(b);
  HeaderBlockFields& f = r.fields;
  switch (r.variant) {
    case HeaderVariant::Bits16:
      f.ulSamplesPerSec = unspread16Field4(le32(b, 4));
      f.ulBitsPerSample = le16(b, 8) & 0xFF;
      f.ulChannels = le16(b, 10) & 0xFF;
      f.ulFlags = le16(b, 12) & 0xFF;
      f.ulLoopCount = le16(b, 14) & 0xFF;
      // The low half is at 20 and the high half at 16, mirroring fill.
      f.ulLoopStart = unspread16Field4(le32(b, 20)) | (unspread16Field4(le32(b, 16)) << 16);
      f.ulLoopEnd = unspread16Field4(le32(b, 28)) | (unspread16Field4(le32(b, 24)) << 16);
      break;
    case HeaderVariant::Bits8:
      f.ulSamplesPerSec = unspread8Field4(le32(b, 4));
      f.ulBitsPerSample = unspread8Field2(le16(b, 8));
      f.ulChannels = unspread8Field2(le16(b, 10));
      f.ulFlags = unspread8Field2(le16(b, 12));
      f.ulLoopCount = unspread8Field2(le16(b, 14));
      f.ulLoopStart = unspread8Field4(le32(b, 20)) | (unspread8Field4(le32(b, 16)) << 16);
      f.ulLoopEnd = unspread8Field4(le32(b, 28)) | (unspread8Field4(le32(b, 24)) << 16);
      break;
    case HeaderVariant::None:
      break;
  }
  return r;
}
