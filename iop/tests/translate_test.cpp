/*
 * Checks TranslateSamples from two sides. A table of short buffers with hand-written results fixes
 * what the steps mean, in which order they run and at which sample sizes they apply. A sweep then
 * runs the steps one by one against plain byte loops over many offsets and lengths, where the
 * vector code changes between its paths. Both tests pass their switches through Steps.
 */
#include "translate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fields stand in the order of the last four parameters of TranslateSamples, which the 24-bit
// case relies on when it lists four plain true values.
struct Steps {
  bool invert = false, ignore2nd = false, swap = false, invert2 = false;
};

struct TranslateCase {
  const char* name;
  USHORT bits;
  Steps steps;
  std::vector<BYTE> in, out;
};

// The combined cases fix the order of the steps. With invert first, 0x00 becomes 0x80 and invert2
// leaves it there; the other way round it would end as 0x00.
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

// A stretch after a loop jump can start at an odd address and have any length: every step must
// give what the plain byte rule gives, pairs counting from the stretch's first byte, and touch
// nothing outside it.
TEST(TranslateSamples, EveryStepAtAnyOffsetAndLength) {
  struct Step {
    const char* name;
    USHORT bits;
    Steps steps;
    void (*reference)(BYTE* p, std::size_t n);
  } const stepsTable[] = {
      {"swap", 16, {.swap = true},
       [](BYTE* p, std::size_t n) {
         for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
       }},
      {"ignore2nd", 8, {.ignore2nd = true},
       [](BYTE* p, std::size_t n) {
         for (std::size_t i = 0; i + 1 < n; i += 2) p[i + 1] = p[i];
       }},
      {"invert", 8, {.invert = true},
       [](BYTE* p, std::size_t n) {
         for (std::size_t i = 0; i < n; ++i) p[i] ^= 0x80;
       }},
      {"invert2", 8, {.invert2 = true},
       [](BYTE* p, std::size_t n) {
         for (std::size_t i = 0; i < n; ++i) p[i] = p[i] < 0x80 ? 0x80 - p[i] : p[i];
       }},
  };
  for (const Step& step : stepsTable) {
    for (std::size_t offset = 0; offset < 9; ++offset) {
      for (std::size_t len : {0u, 1u, 2u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u, 1001u}) {
        // The largest offset is 8, so at least 12 spare bytes follow the stretch, and comparing
        // whole buffers also catches a write outside it.
        std::vector<BYTE> buf(len + 20);
        // 37 is odd, so neighbouring bytes differ and values repeat only after 256 bytes: a missed
        // swap or copy shows.
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<BYTE>(i * 37 + 11);
        std::vector<BYTE> want = buf;
        step.reference(want.data() + offset, len);
        TranslateSamples(std::span(buf).subspan(offset, len), step.bits, step.steps.invert,
                         step.steps.ignore2nd, step.steps.swap, step.steps.invert2);
        ASSERT_EQ(buf, want) << step.name << " offset " << offset << " length " << len;
      }
    }
  }
}

}  // namespace
