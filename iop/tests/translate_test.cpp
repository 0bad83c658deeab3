#include "translate.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct Steps {
  bool invert = false, ignore2nd = false, swap = false, invert2 = false;
};

struct TranslateCase {
  const char* name;
  USHORT bits;
  Steps steps;
  std::vector<BYTE> in, out;
};

const TranslateCase kCases[] = {
    {"8-bit invert", 8, {.invert = true}, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},
    {"8-bit invert2", 8, {.invert2 = true}, {0x00, 0x7F, 0x80, 0xFF, 0x01}, {0x80, 0x01, 0x80, 0xFF, 0x7F}},
    {"8-bit invert then invert2", 8, {.invert = true, .invert2 = true}, {0x00, 0x7F, 0x80, 0xFF},
     {0x80, 0xFF, 0x80, 0x01}},
    {"8-bit ignore2nd", 8, {.ignore2nd = true}, {0x10, 0x20, 0x30, 0x40, 0x50}, {0x10, 0x10, 0x30, 0x30, 0x50}},
    {"8-bit ignore2nd after invert", 8, {.invert = true, .ignore2nd = true}, {0x10, 0x20, 0x90, 0x40},
     {0x90, 0x90, 0x10, 0x10}},
    {"8-bit swap does nothing", 8, {.swap = true}, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
    {"16-bit swap keeps a last odd byte", 16, {.swap = true}, {0x01, 0x02, 0x03, 0x04, 0x05},
     {0x02, 0x01, 0x04, 0x03, 0x05}},
    {"16-bit ignores the 8-bit steps", 16, {.invert = true, .ignore2nd = true, .invert2 = true},
     {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}},
    {"24-bit is never translated", 24, {true, true, true, true}, {0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34},
     {0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34}},
    {"no step, no change", 8, {}, {0x00, 0x7F, 0x80}, {0x00, 0x7F, 0x80}},
};

TEST(TranslateSamples, Cases) {
  for (const TranslateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buf = c.in;
    TranslateSamples(buf, c.bits, c.steps.invert, c.steps.ignore2nd, c.steps.swap, c.steps.invert2);
    EXPECT_EQ(buf, c.out);
  }
}

// A stretch after a loop jump can start at an odd address and have any length: pairs still count
// from the stretch's first byte, and nothing outside it is touched.
TEST(TranslateSamples, SwapAtAnyOffsetAndLength) {
  for (std::size_t offset = 0; offset < 9; ++offset) {
    for (std::size_t len : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 1000u, 1001u}) {
      std::vector<BYTE> buf(len + 20);
      std::iota(buf.begin(), buf.end(), BYTE{1});
      std::vector<BYTE> want = buf;
      for (std::size_t i = 0; i + 1 < len; i += 2) std::swap(want[offset + i], want[offset + i + 1]);
      TranslateSamples(std::span(buf).subspan(offset, len), 16, false, false, true, false);
      ASSERT_EQ(buf, want) << "offset " << offset << " length " << len;
    }
  }
}

TEST(TranslateSamples, EightBitStepsCoverEveryByteValue) {
  std::vector<BYTE> all(256);
  std::iota(all.begin(), all.end(), BYTE{0});
  std::vector<BYTE> buf = all;
  TranslateSamples(buf, 8, false, false, false, true);
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(buf[v], v < 0x80 ? 0x80 - v : v) << v;
  buf = all;
  TranslateSamples(buf, 8, true, false, false, false);
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(buf[v], v ^ 0x80) << v;
}

}  // namespace
