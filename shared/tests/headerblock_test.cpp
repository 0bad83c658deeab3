/*
 * Checks the 32-byte header block that carries format and loop data in front of samples, in its
 * 16-bit and 8-bit variants. Fixed byte tables are compared with both BuildHeaderBlock and
 * ParseHeaderBlock, so that an error made alike in both directions can't cancel out. The sample
 * size selects the variant when building, and the four lead bytes select it when parsing. The
 * remaining tests cover sizes that have no block, the limits of each field and how quiet the block
 * is when played.
 */
#include "shared/headerblock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BlockCase {
  const char* name;
  HeaderVariant variant;
  HeaderBlockFields fields;
  HeaderBlockBytes bytes;
};

constexpr ULONG k16 = 16, k8 = 8;

// In the 16-bit variant each little-endian word carries one byte of a value, low byte first: 44100
// is 0xAC44 and becomes 0x0044, 0x00AC. The 8-bit variant puts one nibble into each byte on top of
// 0x80: 22050 is 0x5622 and becomes 82 82 86 85. Loop positions store their upper half first, so
// 0x12345 gives 01, 00, 45, 23 as words, and 0x1234 in nibbles gives four bytes of 0x80 and then
// 84 83 82 81.
const BlockCase kBlockCases[] = {
    {"16-bit stereo with a loop", HeaderVariant::Bits16, {44100, k16, 2, 3, 2, 0x12345, 0xABCDEF},
     {0x00, 0x00, 0xFF, 0xFF, 0x44, 0x00, 0xAC, 0x00, 0x10, 0x00, 0x02, 0x00, 0x03, 0x00, 0x02, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x45, 0x00, 0x23, 0x00, 0xAB, 0x00, 0x00, 0x00, 0xEF, 0x00, 0xCD, 0x00}},
    {"8-bit mono, own form", HeaderVariant::Bits8, {22050, k8, 1, 1, 0, 0, 0},
     {0x7F, 0x80, 0x7F, 0x80, 0x82, 0x82, 0x86, 0x85, 0x88, 0x80, 0x81, 0x80, 0x81, 0x80, 0x80, 0x80,
      0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    {"8-bit stereo looping without end", HeaderVariant::Bits8, {11025, k8, 2, 3, 255, 0x1234, 0x56789},
     {0x7F, 0x80, 0x7F, 0x80, 0x81, 0x81, 0x8B, 0x82, 0x88, 0x80, 0x82, 0x80, 0x83, 0x80, 0x8F, 0x8F,
      0x80, 0x80, 0x80, 0x80, 0x84, 0x83, 0x82, 0x81, 0x85, 0x80, 0x80, 0x80, 0x89, 0x88, 0x87, 0x86}},
};

HeaderBlockBytes build(const HeaderBlockFields& f) {
  return BuildHeaderBlock(f.ulBitsPerSample, f.ulSamplesPerSec, f.ulChannels, f.ulFlags,
                          f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd);
}

TEST(HeaderBlock, KnownBlocksEncodeAndDecode) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build(c.fields), c.bytes);
    const ParsedHeaderBlock parsed = ParseHeaderBlock(c.bytes);
    EXPECT_EQ(parsed.variant, c.variant);
    EXPECT_EQ(parsed.fields, c.fields);
  }
}

TEST(HeaderBlock, OtherSampleSizesGiveZeroBytesThatAreNoBlock) {
  // The last size is 264, whose low byte is 8. It must give no block, so the size has to be
  // compared whole and not after a cut to 8 bits.
  for (ULONG bits : {0u, 4u, 12u, 24u, 32u, 8u + 256u}) {
    SCOPED_TRACE(bits);
    const HeaderBlockBytes b = BuildHeaderBlock(bits, 44100, 2, 3, 2, 100, 200);
    EXPECT_EQ(b, HeaderBlockBytes{});
    EXPECT_EQ(ParseHeaderBlock(b).variant, HeaderVariant::None);
    EXPECT_EQ(ParseHeaderBlock(b).fields, HeaderBlockFields{});
  }
}

TEST(HeaderBlock, RecognitionNeedsTheWholeLeadWord) {
  const std::vector<BYTE> lead16{0x00, 0x00, 0xFF, 0xFF};
  const std::vector<BYTE> lead8{0x7F, 0x80, 0x7F, 0x80};
  EXPECT_EQ(HeaderVariantOf(lead16), HeaderVariant::Bits16);
  EXPECT_EQ(HeaderVariantOf(lead8), HeaderVariant::Bits8);
  // Three matching bytes are not enough, so data shorter than the lead has to be refused before
  // its fourth byte is read.
  EXPECT_EQ(HeaderVariantOf(std::span(lead8).first(3)), HeaderVariant::None);
  EXPECT_EQ(HeaderVariantOf(std::vector<BYTE>{0x00, 0x00, 0xFF, 0xFE}), HeaderVariant::None);
  EXPECT_EQ(HeaderVariantOf(std::vector<BYTE>{0x80, 0x7F, 0x80, 0x7F}), HeaderVariant::None);
}

// Played as samples the block must stay near silence: that is what the spreading is for.
TEST(HeaderBlock, EveryVariantStaysNearSilenceForAnyValues) {
  const ULONG all = 0xFFFFFFFF;
  const HeaderBlockBytes b16 = BuildHeaderBlock(16, all, all, all, all, all, all);
  // Starts at 4 to skip the lead, whose 0xFFFF is -1 as a signed sample and would fail an unsigned
  // limit. 4095 is about an eighth of full scale.
  for (std::size_t i = 4; i < kHeaderBlockSize; i += 2) {
    const unsigned word = b16[i] | (b16[i + 1] << 8);
    EXPECT_LE(word, 4095u) << "word at " << i;
  }
  const HeaderBlockBytes b8 = BuildHeaderBlock(8, all, all, all, all, all, all);
  for (std::size_t i = 4; i < kHeaderBlockSize; ++i) {
    // Unsigned 8-bit samples have their silence at 0x80, so a nibble on top of it strays by 15
    // steps at most.
    EXPECT_GE(b8[i], 0x80) << "byte at " << i;
    EXPECT_LE(b8[i], 0x8F) << "byte at " << i;
  }
}

TEST(HeaderBlock, WhatEachVariantCanHold) {
  // The 16-bit variant keeps 20 bits of rate and full 32-bit positions.
  const HeaderBlockFields wide{0xFFFFF, k16, 4, 3, 254, 0xFFFFFFFF, 0x80000001};
  EXPECT_EQ(ParseHeaderBlock(build(wide)).fields, wide);

  // The 8-bit variant keeps the rate modulo 65536, but full positions.
  const ParsedHeaderBlock p8 = ParseHeaderBlock(BuildHeaderBlock(8, 96000, 2, 1, 7, 0xDEADBEEF, 0x10));
  // 96000 - 65536 = 30464, since four nibbles hold only 16 bits of the rate.
  EXPECT_EQ(p8.fields.ulSamplesPerSec, 30464u);
  EXPECT_EQ(p8.fields.ulLoopStart, 0xDEADBEEFu);
  EXPECT_EQ(p8.fields.ulLoopEnd, 0x10u);

  // Small fields keep their low 8 bits.
  const ParsedHeaderBlock small = ParseHeaderBlock(BuildHeaderBlock(16, 8000, 0x102, 0x1F3, 0x1FF, 0, 0));
  EXPECT_EQ(small.fields.ulChannels, 2u);
  EXPECT_EQ(small.fields.ulFlags, 0xF3u);
  EXPECT_EQ(small.fields.ulLoopCount, 0xFFu);
}

TEST(HeaderBlock, EightBitFieldsReadOnlyTheLowNibbles) {
  HeaderBlockBytes b = BuildHeaderBlock(8, 0, 1, 0, 0, 0, 0);
  const BYTE rate[4] = {0x02, 0xF2, 0x36, 0xA5};  // low nibbles 2, 2, 6, 5
  // The rate follows the four lead bytes. Its nibbles come lowest first, so 2, 2, 6, 5 read as
  // 0x5622, which is 22050, whatever the upper halves hold.
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = rate[i];
  EXPECT_EQ(ParseHeaderBlock(b).fields.ulSamplesPerSec, 22050u);
}

}  // namespace
