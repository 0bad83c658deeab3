// What the channel windows should show of a stream of samples, worked out sample by sample, and
// what the page's peak tables hold: for the tests of the true peaks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analyzer/analyzer_state.h"

namespace peakcheck {

using Bytes = std::vector<unsigned char>;

struct Peaks {
  std::vector<SHORT> max1, min1, max2, min2;
  bool operator==(const Peaks&) const = default;
};

// One stream sample at full scale 2^(bits-1), stored as the file's data holds it.
inline void putSample(Bytes& b, double x, unsigned bits, bool floating) {
  if (floating) {
    const float f = static_cast<float>(x);
    unsigned char raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
    return;
  }
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  auto v = static_cast<std::int64_t>(std::llround(x * full));
  v = std::clamp<std::int64_t>(v, static_cast<std::int64_t>(-full),
                               static_cast<std::int64_t>(full) - 1);
  if (bits == 8) v += 128;  // unsigned around 128
  for (unsigned i = 0; i < bits / 8; ++i)
    b.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i)));
}

// The peaks from the stream the file services hand out (float as 32-bit integers), worked out
// sample by sample: each sample belongs to the column its first byte lies in, the last column
// takes the rest; even samples are channel 1.
inline Peaks expectedPeaks(const Bytes& stream, unsigned bits, ULONG perColumn, LONG width,
                           LONG height, SHORT centerY) {
  const unsigned size = bits / 8;
  const double scale = height / std::ldexp(1.0, static_cast<int>(bits));
  std::vector<double> hi[2], lo[2];
  for (int ch = 0; ch < 2; ++ch) {
    hi[ch].assign(static_cast<std::size_t>(width), -centerY);
    lo[ch].assign(static_cast<std::size_t>(width), centerY);
  }
  for (std::size_t k = 0; (k + 1) * size <= stream.size(); ++k) {
    const std::size_t at = k * size;
    std::uint32_t u = 0;
    for (unsigned i = 0; i < size; ++i) u |= static_cast<std::uint32_t>(stream[at + i]) << (8 * i);
    std::int64_t s = u;
    if (bits == 8)
      s -= 128;
    else if (u >> (bits - 1))
      s -= std::int64_t{1} << bits;
    const auto col = std::min<std::size_t>(at / perColumn, static_cast<std::size_t>(width) - 1);
    const double v = static_cast<double>(s) * scale;
    hi[k % 2][col] = std::max(hi[k % 2][col], v);
    lo[k % 2][col] = std::min(lo[k % 2][col], v);
  }
  const auto y = [centerY](const std::vector<double>& v) {
    std::vector<SHORT> out;
    for (double d : v)
      out.push_back(static_cast<SHORT>(static_cast<SHORT>(std::trunc(d)) + centerY));
    return out;
  };
  return {y(hi[0]), y(lo[0]), y(hi[1]), y(lo[1])};
}

inline Peaks shownPeaks(const AnalyzerState* st) {
  const auto n = static_cast<std::size_t>(st->swpChannel1.cx);
  return {{st->peakMax1, st->peakMax1 + n},
          {st->peakMin1, st->peakMin1 + n},
          {st->peakMax2, st->peakMax2 + n},
          {st->peakMin2, st->peakMin2 + n}};
}

}  // namespace peakcheck
