/*
 * Checks sample conversion byte for byte against slower references written here: a detour through
 * float, a mu-law segment search and bytes worked out by hand. Blocks go directly from layout to
 * layout with convertSamples, or through floats with decodeSamples and encodeSamples, and for the
 * standard layouts of different widths both ways must agree. The last test covers channel maps and
 * the mixing that uses them.
 */
#include "convert/samplecodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using telva::Encoding;
using telva::SampleCoding;

// The conversion as it was done before whole blocks: every sample through float and back, the
// bytes that the tests of the program pin and users' files hold.
float oldDecode(const std::uint8_t* p, unsigned bits) {
  switch (bits) {
    case 8:
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
      // The three bytes go to the top of the word so that their sign bit becomes bit 31; the shift
      // right by 8 then extends it. FF FF FF becomes FFFFFF00 and then -1.
      const auto v = static_cast<std::int32_t>(
          std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 24);
      return static_cast<float>(v >> 8) / 8388608.0f;
    }
    default: {
      const auto v =
          static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                    std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

void oldEncode(float v, unsigned bits, std::uint8_t* out) {
  // Full scale is 128 for 8 bits and 32768 for 16. A value of 1.0 scales to 32768, one past the
  // top, so the clamp brings it to 32767. Halves round to even in the default rounding mode: 1.5
  // and 2.5 both give 2.
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  const auto q = static_cast<std::int64_t>(
      std::clamp(std::nearbyint(static_cast<double>(v) * full), -full, full - 1));
  if (bits == 8) {
    out[0] = static_cast<std::uint8_t>(q + 128);
    return;
  }
  for (unsigned i = 0; i < bits / 8; ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(q) >> (8 * i));
}

// Samples of a width that matter: the ends, zero, and the halves of every narrower step.
std::vector<std::uint8_t> samplesOf(unsigned bits) {
  const std::size_t bytes = bits / 8;
  std::vector<std::int64_t> values{0, 1, -1, (std::int64_t{1} << (bits - 1)) - 1,
                                   -(std::int64_t{1} << (bits - 1))};
  // Here by is the number of bits a narrowing drops. For by = 8 and q = 1 the half is 256 + 128 =
  // 384, so 383, 384 and 385 are added; they fall just below, on and just above the point where
  // rounding changes.
  for (unsigned by = 1; by < bits; ++by) {
    for (std::int64_t q : {0, 1, 2, 3, -1, -2, -3, 1000, -1001}) {
      const std::int64_t half = std::int64_t{1} << (by - 1);
      for (std::int64_t d : {-1, 0, 1}) values.push_back((q << by) + half + d);
    }
  }
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int64_t>(random()));
  std::vector<std::uint8_t> out;
  for (std::int64_t v : values) {
    // 8-bit samples are stored with 128 as zero, the wider ones as two's complement. Values too
    // large for the width simply lose their upper bytes.
    const auto u = static_cast<std::uint64_t>(v) + (bits == 8 ? 128 : 0);
    for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
  }
  return out;
}

TEST(SampleCodec, StandardLayoutsConvertToTheBytesOfTheFloatDetour) {
  for (unsigned from : {8u, 16u, 24u, 32u}) {
    const auto in = samplesOf(from);
    const std::size_t n = in.size() / (from / 8);
    for (unsigned to : {8u, 16u, 24u, 32u}) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      std::vector<std::uint8_t> want(n * (to / 8));
      for (std::size_t i = 0; i < n; ++i)
        oldEncode(oldDecode(&in[i * (from / 8)], from), to, &want[i * (to / 8)]);
      // (a layout converted into itself is copied: the detour was never taken for it)
      if (from != to) {
        std::vector<std::uint8_t> got(want.size());
        telva::convertSamples(in.data(), telva::standardCoding(from), got.data(),
                              telva::standardCoding(to), n);
        EXPECT_EQ(got, want);
      }
      // the float path of mixing and resampling gives the same
      std::vector<float> floats(n);
      // This also runs for equal widths, where the detour may change a sample: a float keeps 24
      // significant bits, so the 32-bit 16777217 comes back as 16777216.
      telva::decodeSamples(in.data(), telva::standardCoding(from), floats.data(), n);
      std::vector<std::uint8_t> again(want.size());
      telva::encodeSamples(floats.data(), telva::standardCoding(to), again.data(), n);
      EXPECT_EQ(again, want);
    }
  }
}

TEST(SampleCodec, LayoutsOfOneWidthKeepEverySample) {
  const SampleCoding s16{16, Encoding::Signed, false};
  // Little-endian 0x1234, -32768, 32767 and -1.
  const std::vector<std::uint8_t> in{0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF};
  struct Case {
    SampleCoding coding;
    std::vector<std::uint8_t> bytes;
  };
  // The last field of a coding is true for big-endian. Unsigned adds half the range (0x1234
  // becomes 0x9234), widening fills the low bytes with zeros, and float divides by 32768, so -1
  // becomes -2^-15, which is B8 00 00 00.
  const Case cases[] = {
      {{16, Encoding::Signed, true}, {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}},
      {{16, Encoding::Unsigned, false}, {0x34, 0x92, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}},
      {{16, Encoding::Unsigned, true}, {0x92, 0x34, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0xFF}},
      {{24, Encoding::Signed, true}, {0x12, 0x34, 0, 0x80, 0, 0, 0x7F, 0xFF, 0, 0xFF, 0xFF, 0}},
      {{32, Encoding::Unsigned, false},
       {0, 0, 0x34, 0x92, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0x7F}},
      {{32, Encoding::Float, true},
       {0x3E, 0x11, 0xA0, 0x00, 0xBF, 0x80, 0, 0, 0x3F, 0x7F, 0xFE, 0, 0xB8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(telva::codingText(c.coding));
    std::vector<std::uint8_t> out(c.bytes.size());
    telva::convertSamples(in.data(), s16, out.data(), c.coding, 4);
    EXPECT_EQ(out, c.bytes);
    std::vector<std::uint8_t> back(in.size());
    telva::convertSamples(out.data(), c.coding, back.data(), s16, 4);
    EXPECT_EQ(back, in);
  }
}

TEST(SampleCodec, FloatIsClippedAndNaNIsSilence) {
  const std::vector<float> in{2.0f, -2.0f, 1.0f, -1.0f, std::nanf(""), 0.5f};
  std::vector<std::uint8_t> f32(in.size() * 4);
  // Copied in the machine's own byte order but described as little-endian, so the test needs a
  // little-endian host.
  std::memcpy(f32.data(), in.data(), f32.size());
  std::vector<std::uint8_t> out(in.size() * 2);
  telva::convertSamples(f32.data(), {32, Encoding::Float, false}, out.data(),
                        telva::standardCoding(16), in.size());
  // 2.0 and 1.0 both end at 32767, -2.0 and -1.0 at -32768, NaN gives 0 and 0.5 gives 16384
  // (0x4000).
  const std::vector<std::uint8_t> want{0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F,
                                       0x00, 0x80, 0,    0,    0x00, 0x40};
  EXPECT_EQ(out, want);
}

TEST(SampleCodec, CompandedSamplesDecodeAsG711) {
  const std::vector<std::uint8_t> in{0x00, 0x7F, 0x80, 0xFF, 0x55, 0xD5};
  std::vector<std::uint8_t> mu(12);
  std::vector<std::uint8_t> a(12);
  telva::convertSamples(in.data(), {8, Encoding::MuLaw, false}, mu.data(),
                        telva::standardCoding(16), 6);
  telva::convertSamples(in.data(), {8, Encoding::ALaw, false}, a.data(), telva::standardCoding(16),
                        6);
  const auto at = [](const std::vector<std::uint8_t>& b, int i) {
    return static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
  };
  EXPECT_EQ(at(mu, 0), -32124);
  EXPECT_EQ(at(mu, 1), 0);
  EXPECT_EQ(at(mu, 2), 32124);
  EXPECT_EQ(at(mu, 3), 0);
  EXPECT_EQ(at(a, 4), -8);
  EXPECT_EQ(at(a, 5), 8);
  // and back to the same bytes (mu-law's two zeros are one)
  std::vector<std::uint8_t> back(6);
  // Only A-law can make the round trip for all six bytes: mu-law decodes both 0x7F and 0xFF to 0,
  // so one of them could not come back.
  telva::convertSamples(a.data(), telva::standardCoding(16), back.data(),
                        {8, Encoding::ALaw, false}, 6);
  EXPECT_EQ(back, in);
}

// G.711's mu-law by its segment search, from the 14 bits SoX rounds a 16-bit sample to (halves
// up): the reference the computed encoder must give for every sample.
std::uint8_t referenceMuLaw(std::int16_t sample) {
  // The shifts round to a quarter of the sample, halves up: 3 becomes 1, -3 becomes -1, but -2
  // becomes 0. For 32767 the result would be 8192, hence the limit of 8191.
  int v = std::min(((sample >> 1) + 1) >> 1, 8191);
  int mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  v = std::min(v, 8159) + 33;
  // The segment is found by doubling the bound from 63. For 500, v is 125 + 33 = 158, which passes
  // 63 and 127 but not 255, so seg is 2; the four bits below the leading one are 3, and 0x23 ^
  // 0xFF is 0xDC, as in the SoX table. Segment 8 is reached only by the clipped maximum, 8159 + 33
  // = 8192.
  int seg = 0;
  while (seg < 8 && v > (0x40 << seg) - 1) ++seg;
  if (seg == 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  return static_cast<std::uint8_t>(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

TEST(SampleCodec, MuLawIsEncodedAsSoXEncodesIt) {
  // sox -D -t raw -e signed -b 16 ... -t raw -e mu-law
  const std::vector<std::pair<std::int16_t, std::uint8_t>> bySox{
      {0, 0xFF},      {1, 0xFF},      {-1, 0xFF},    {2, 0xFE},     {-2, 0xFF},    {3, 0xFE},
      {-3, 0x7E},     {130, 0xEF},    {-130, 0x6F},  {131, 0xEF},   {132, 0xEF},   {-132, 0x6F},
      {500, 0xDC},    {-500, 0x5C},   {4063, 0xAF},  {4064, 0xAF},  {-4064, 0x2F}, {8000, 0xA0},
      {16000, 0x90},  {-16000, 0x10}, {32000, 0x80}, {32635, 0x80}, {32636, 0x80}, {32767, 0x80},
      {-32767, 0x00}, {-32768, 0x00}};
  // The SoX samples come first and all 65536 values after them, so an index below bySox.size() is
  // checked against SoX and the rest against the reference.
  std::vector<std::int16_t> every;
  for (const auto& [sample, byte] : bySox) every.push_back(sample);
  // The counter is an int because a 16-bit one could never pass 32767 to end the loop.
  for (int v = -32768; v <= 32767; ++v) every.push_back(static_cast<std::int16_t>(v));
  std::vector<std::uint8_t> in(every.size() * 2);
  std::memcpy(in.data(), every.data(), in.size());
  std::vector<std::uint8_t> out(every.size());
  telva::convertSamples(in.data(), telva::standardCoding(16), out.data(),
                        {8, Encoding::MuLaw, false}, every.size());
  for (std::size_t i = 0; i < bySox.size(); ++i)
    EXPECT_EQ(out[i], bySox[i].second) << "sample " << bySox[i].first;
  for (std::size_t i = bySox.size(); i < every.size(); ++i)
    ASSERT_EQ(out[i], referenceMuLaw(every[i])) << "sample " << every[i];
  // from float the same bytes where the float is of 14 bits
  std::vector<float> floats;
  // v / 8192 is exact in a float, and the sample v * 4 rounds back to v in the reference, so both
  // sides start from the same 14-bit value.
  for (int v = -8192; v < 8192; ++v) floats.push_back(static_cast<float>(v) / 8192);
  std::vector<std::uint8_t> fromFloat(floats.size());
  telva::encodeSamples(floats.data(), {8, Encoding::MuLaw, false}, fromFloat.data(), floats.size());
  for (int v = -8192; v < 8192; ++v)
    ASSERT_EQ(fromFloat[static_cast<std::size_t>(v + 8192)],
              referenceMuLaw(static_cast<std::int16_t>(v * 4)))
        << "value " << v;
}

TEST(SampleCodec, ChannelMaps) {
  // By default input i feeds output i modulo the number of outputs. With more outputs than inputs
  // the inputs repeat, so output 2 of three takes input 0 again.
  const auto six = telva::ChannelMap::byDefault(6, 2);
  EXPECT_EQ(six.inputs, (std::vector<std::vector<unsigned>>{{0, 2, 4}, {1, 3, 5}}));
  const auto up = telva::ChannelMap::byDefault(2, 3);
  EXPECT_EQ(up.inputs, (std::vector<std::vector<unsigned>>{{0}, {1}, {0}}));
  EXPECT_TRUE(telva::ChannelMap::byDefault(2, 2).identity(2));
  std::string why;
  // Spaces separate outputs, and commas and ranges list the inputs of one. Inputs count from 1 in
  // the text and from 0 in the map; "0" makes an output without inputs.
  const auto map = telva::ChannelMap::parse("3 1-2,3 0", 3, why);
  ASSERT_TRUE(map) << why;
  EXPECT_EQ(map->inputs, (std::vector<std::vector<unsigned>>{{2}, {0, 1, 2}, {}}));
  // A channel past the three inputs, a word, a falling range, an empty item and an empty map must
  // each be refused with a cause.
  for (const char* bad : {"4", "x", "2-1", "1,,2a", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(telva::ChannelMap::parse(bad, 3, why));
    EXPECT_FALSE(why.empty());
  }
  const float in[] = {0.5f, -0.25f, 1.0f};
  float out[3];
  telva::mixFrames(in, 3, *map, out, 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // Inputs of one output are averaged, not summed: (0.5 - 0.25 + 1.0) / 3. An output without
  // inputs is silent.
  EXPECT_FLOAT_EQ(out[1], 1.25f / 3);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

}  // namespace
