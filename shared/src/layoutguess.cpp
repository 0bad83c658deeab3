#include "shared/layoutguess.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "shared/headerblock.h"

namespace layoutguess {

namespace {

// Every piece after the first starts at a multiple of this: the least common multiple of every
// frame size (1, 2, 3, 4 or 8 bytes a sample times 1 to 8 channels), so that each candidate
// reads each piece from a frame's start.
constexpr std::uint64_t kFrameMultiple = 20160;

constexpr std::size_t kMinimumBytes = 64;
constexpr unsigned kMaxChannels = 8;

// Residuals are coded in blocks of this many samples, each with its own predictor and scale, as
// audio compressors do: a loud passage then costs nothing in a quiet one.
constexpr std::size_t kBlock = 32;

// Which predictor a block uses (one of up to eight).
constexpr double kChoiceBits = 3;

// What a coder stores for each channel besides the residuals.
constexpr double kChannelBits = 64;

// A best reading that needs more than this per byte has found no structure: random bytes cost
// the coder more than 8 bits a byte in every layout.
constexpr double kNothingFitsBitsPerByte = 8.0;
// Bytes spread as evenly as random ones must read much cheaper than that to be sound.
constexpr double kEvenBytesFitBitsPerByte = 7.5;

// How sharply the confidence falls with the extra bits per byte a candidate needs over the best,
// calibrated on the benchmark's corpus (bench_layoutguess) so that the stated confidence is
// the share of right answers among guesses that sure.
constexpr double kSharpness = 14.0;

struct Encoded {
  Encoding encoding;
  unsigned bits;
  bool bigEndian;
};

constexpr Encoded kEncodings[] = {
    {Encoding::Unsigned, 8, false},  {Encoding::Signed, 8, false},
    {Encoding::MuLaw, 8, false},     {Encoding::ALaw, 8, false},
    {Encoding::Signed, 16, false},   {Encoding::Signed, 16, true},
    {Encoding::Unsigned, 16, false}, {Encoding::Unsigned, 16, true},
    {Encoding::Signed, 24, false},   {Encoding::Signed, 24, true},
    {Encoding::Unsigned, 24, false}, {Encoding::Unsigned, 24, true},
    {Encoding::Signed, 32, false},   {Encoding::Signed, 32, true},
    {Encoding::Unsigned, 32, false}, {Encoding::Unsigned, 32, true},
    {Encoding::Float, 32, false},    {Encoding::Float, 32, true},
    {Encoding::Float, 64, false},    {Encoding::Float, 64, true},
};

std::uint64_t load(const std::uint8_t* p, unsigned bytes, bool big) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i)
    v |= static_cast<std::uint64_t>(p[big ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
  return v;
}

// The samples of one piece read in one encoding, as numbers a coder would code: integers as
// they are (with any low bits that are zero in every sample dropped, as in a 16-bit recording
// stored in 24 bits), companded bytes as their position on the companding curve, floats on a
// grid fine enough for their level. `fullScale` is the largest magnitude in those units.
struct Decoded {
  std::vector<double> values;
  double fullScale = 1;
  double implausible = 0;    // floats: the share that is not a number, huge or absurdly small
  double precisionBits = 0;  // floats: the bits below the coding grid that the samples carry
};

Decoded decode(std::span<const std::uint8_t> bytes, const Encoded& e) {
  Decoded d;
  const unsigned width = e.bits / 8;
  const std::size_t n = bytes.size() / width;
  d.values.resize(n);
  const std::uint8_t* p = bytes.data();
  switch (e.encoding) {
    case Encoding::Signed:
    case Encoding::Unsigned: {
      const unsigned shift = 64 - e.bits;
      std::uint64_t ored = 0;
      std::vector<std::int64_t> raw(n);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v = load(p + i * width, width, e.bigEndian);
        if (e.encoding == Encoding::Unsigned) v ^= std::uint64_t{1} << (e.bits - 1);
        raw[i] = static_cast<std::int64_t>(v << shift) >> shift;
        ored |= v;
      }
      const int zeros =
          ored == 0 ? 0 : std::min<int>(std::countr_zero(ored), static_cast<int>(e.bits) - 8);
      const double scale = std::ldexp(1.0, -zeros);
      for (std::size_t i = 0; i < n; ++i) d.values[i] = static_cast<double>(raw[i]) * scale;
      d.fullScale = std::ldexp(1.0, static_cast<int>(e.bits) - 1 - zeros);
      break;
    }
    case Encoding::MuLaw:
    case Encoding::ALaw:
      // Linear, in steps of the finest segment (the coder predicts there, and counts the
      // residual in steps of the segment it falls in).
      for (std::size_t i = 0; i < n; ++i) {
        int value = 0;
        if (e.encoding == Encoding::MuLaw) {
          const int u = static_cast<std::uint8_t>(~p[i]);
          const int segment = (u & 0x70) >> 4;
          const int t = (((u & 0x0F) << 3) + 0x84) << segment;
          value = (u & 0x80) ? 0x84 - t : t - 0x84;
          d.values[i] = value / 8.0;
        } else {
          const int a = p[i] ^ 0x55;
          int t = ((a & 0x0F) << 4) + (((a & 0x70) >> 4) == 0 ? 8 : 0x108);
          if (((a & 0x70) >> 4) > 1) t <<= ((a & 0x70) >> 4) - 1;
          value = (a & 0x80) ? t : -t;
          d.values[i] = value / 16.0;
        }
      }
      d.fullScale = e.encoding == Encoding::MuLaw ? 4096 : 2048;
      break;
    case Encoding::Float: {
      std::vector<double> x(n);
      double energy = 0;
      std::size_t good = 0;
      std::size_t bad = 0;
      int grid = std::numeric_limits<int>::max();  // the lowest bit set in any sample
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t v = load(p + i * width, width, e.bigEndian);
        const double f =
            width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v)))
                       : std::bit_cast<double>(v);
        // Sound stored as floats lies within about ±1; exact zeros are silence. Anything far
        // outside, or below 2^-100 without being zero, is another layout's bytes.
        const double a = std::fabs(f);
        if (!std::isfinite(f) || a > 16 || (a != 0 && a < 0x1p-100)) {
          ++bad;
          x[i] = std::numeric_limits<double>::quiet_NaN();
          continue;
        }
        x[i] = f;
        energy += f * f;
        ++good;
        if (f != 0) {
          int exponent = 0;
          const double m = std::frexp(a, &exponent);
          const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
          grid = std::min(grid, exponent - 53 + std::countr_zero(mantissa));
        }
      }
      d.implausible = n ? static_cast<double>(bad) / static_cast<double>(n) : 0;
      const double rms = good ? std::sqrt(energy / static_cast<double>(good)) : 0;
      // The samples are coded on a grid 2^20 below their level (or the grid they lie on, when
      // coarser, as floats made from 16-bit samples do); each then costs the bits of its own
      // precision below that grid, which a float of more bits has more of.
      int unitExponent = rms > 0 ? static_cast<int>(std::floor(std::log2(rms))) - 20 : 0;
      if (grid != std::numeric_limits<int>::max()) unitExponent = std::max(unitExponent, grid);
      const double unit = std::ldexp(1.0, unitExponent);
      const int precision = width == 4 ? 24 : 53;
      for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i])) {
          d.values[i] = (i & 1) ? 0x1p40 : -0x1p40;
          continue;
        }
        d.values[i] = std::round(x[i] / unit);
        if (x[i] != 0) {
          int exponent = 0;
          std::frexp(x[i], &exponent);
          d.precisionBits += std::max(0, unitExponent - std::max(exponent - precision, grid));
        }
      }
      d.fullScale = 1 / unit;
      break;
    }
  }
  return d;
}

// Bits for a block of `n` residuals whose magnitudes sum to `sum`: the entropy of a geometric
// distribution of their mean, which an adaptive coder reaches (Rice codes come within a few
// hundredths of a bit of it, except below one bit a sample, where they cannot go).
double blockCost(double sum, double n) {
  if (sum == 0) return 2;         // a constant block: one flag and nothing else
  const double mu = 2 * sum / n;  // zig-zag: sign and magnitude as one number
  return n * ((1 + mu) * std::log2(1 + mu) - mu * std::log2(mu));
}

// Two prediction coefficients from autocorrelations at lags 0 to 2. The second is kept at or
// below zero, as a resonance has it: above zero it would predict each sample from the one two
// back, which is the next frame of the same channel when two channels are read as one.
void fit(double r0, double r1, double r2, double& k1, double& k2) {
  const double det = r0 * r0 - r1 * r1;
  k1 = det > 0 ? (r1 * r0 - r1 * r2) / det : 0;
  k2 = det > 0 ? (r0 * r2 - r1 * r1) / det : 0;
  if (k2 > 0 || !std::isfinite(k1) || !std::isfinite(k2)) {
    k2 = 0;
    k1 = r0 > 0 ? r1 / r0 : 0;
  }
}

// The coder's cost of one channel among `channels` interleaved, with the cheapest of the fixed
// predictors: none (the channel's mean), the last sample, a line through the last two, and for
// every channel after the first, the previous channel's sample or its change.
struct ChannelCost {
  double bits = 0;
  double mean = 0;
  double loud = 0;  // share of samples at 70 % of full scale or more
  bool constant = true;
};

// How many of the finest steps one step of the companding curve spans at a linear value (in
// those finest steps), as a power of two. Made on the first guess, not when a program that
// links the guess starts: 16384 entries would cost every start of telva.
struct StepTable {
  std::array<double, 8192> scale[2];
  StepTable() {
    for (unsigned m = 0; m < 8192; ++m) {
      scale[0][m] =
          std::ldexp(1.0, -(static_cast<int>(std::bit_width(std::min(m * 8, 32635u) + 0x84)) - 8));
      scale[1][m] = std::ldexp(1.0, -std::max(0, static_cast<int>(std::bit_width(m * 2)) - 6));
    }
  }
};
const StepTable& steps() {
  static const StepTable table;
  return table;
}

// The residual of a companded sample in steps of the finer of the two segments it spans, so a
// jump across segments costs what its steps cost.
inline double companded(const std::array<double, 8192>& scale, double x, double p) {
  const double m = std::min(std::min(std::fabs(x), std::fabs(p)), 8191.0);
  return std::fabs(x - p) * scale[static_cast<std::size_t>(m)];
}

ChannelCost channelCost(const std::vector<double>& v, Encoding encoding, std::size_t frames,
                        unsigned channels, unsigned c, double fullScale, unsigned sampleBits) {
  ChannelCost out;
  const double* x = v.data() + c;
  const std::size_t s = channels;
  double mean = 0;
  std::size_t loud = 0;
  const double loudLevel = 0.7 * fullScale;
  for (std::size_t f = 0; f < frames; ++f) {
    mean += x[f * s];
    if (std::fabs(x[f * s]) >= loudLevel) ++loud;
    if (x[f * s] != x[0]) out.constant = false;
  }
  mean /= static_cast<double>(frames);
  out.mean = mean;
  out.loud = static_cast<double>(loud) / static_cast<double>(frames);
  // A predictor fitted to the channel (two coefficients, from its autocorrelation) follows a
  // tone of any pitch, which the fixed ones only do for low ones.
  double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (std::size_t f = 3; f < frames; ++f) {
    const double a = x[f * s] - mean;
    r0 += a * a;
    r1 += a * (x[(f - 1) * s] - mean);
    r2 += a * (x[(f - 2) * s] - mean);
    r3 += a * (x[(f - 3) * s] - mean);
  }
  double k1 = 0, k2 = 0;
  fit(r0, r1, r2, k1, k2);
  // A steady tone's pitch from lags 1 to 3, which rounding noise (in lag 0 only) leaves alone.
  const double pitchCos =
      std::fabs(r2) > 1e-9 * r0 ? std::clamp((r1 + r3) / (2 * r2), -1.0, 1.0) : 0;
  // The same fitted anew before each block from the samples just coded (which a decoder has
  // too, so it costs no coefficients): it follows a sweep.
  double q0 = 0, q1 = 0, q2 = 0, a1 = 0, a2 = 0;
  const std::array<double, 8192>* companding = encoding == Encoding::MuLaw  ? &steps().scale[0]
                                               : encoding == Encoding::ALaw ? &steps().scale[1]
                                                                            : nullptr;
  constexpr double kForget = 1 - 1.0 / 128;
  // And an undamped oscillator at that pitch run on its own smoothed past rather than on the
  // samples, which for a steady tone leaves only the rounding of each sample to code, however
  // many samples of the tone's period the channel holds: a reading that splits a tone into
  // channels then gains nothing.
  double t1 = x[s] - mean, t2 = x[0] - mean;
  constexpr double kTrack = 0.2;
  constexpr int kPredictors = 8;
  const int used = c > 0 ? kPredictors : 6;
  double sum[kPredictors] = {};
  double best = 0;
  std::size_t inBlock = 0;
  const auto endBlock = [&](double n) {
    double cheapest = std::numeric_limits<double>::infinity();
    for (int p = 0; p < used; ++p) {
      cheapest = std::min(cheapest, blockCost(sum[p], n));
      sum[p] = 0;
    }
    best += cheapest + kChoiceBits;
    fit(q0, q1, q2, a1, a2);
  };
  for (std::size_t f = 2; f < frames; ++f) {
    const double a = x[f * s];
    const double b = x[(f - 1) * s];
    const double cc = x[(f - 2) * s];
    const auto residual = [&](Encoding, double x0, double p0) {
      return companding != nullptr ? companded(*companding, x0, p0) : std::fabs(x0 - p0);
    };
    sum[0] += residual(encoding, a, mean);
    sum[1] += residual(encoding, a, b);
    sum[2] += residual(encoding, a, 2 * b - cc);
    sum[3] += residual(encoding, a, std::round(mean + k1 * (b - mean) + k2 * (cc - mean)));
    sum[4] += residual(encoding, a, std::round(mean + a1 * (b - mean) + a2 * (cc - mean)));
    const double tracked = 2 * pitchCos * t1 - t2;
    sum[5] += residual(encoding, a, std::round(mean + tracked));
    t2 = t1;
    t1 = tracked + kTrack * (a - mean - tracked);
    q0 = kForget * q0 + (a - mean) * (a - mean);
    q1 = kForget * q1 + (a - mean) * (b - mean);
    q2 = kForget * q2 + (a - mean) * (cc - mean);
    if (c > 0) {
      const double pa = x[f * s - 1];
      const double pb = x[(f - 1) * s - 1];
      sum[6] += residual(encoding, a, pa);
      sum[7] += residual(encoding, a, b + pa - pb);
    }
    if (++inBlock == kBlock) {
      endBlock(kBlock);
      inBlock = 0;
    }
  }
  if (inBlock > 0) endBlock(static_cast<double>(inBlock));
  // The predictor's choice and coefficients, and the first samples, stored as they are: a cost
  // per channel, which also makes the fewer channels win where more read no better.
  out.bits = best +
             std::min(sampleBits, 24u) * static_cast<double>(std::min<std::size_t>(frames, 2)) +
             kChannelBits;
  return out;
}

// Whether every frame of `channels` holds the same sample in each channel, and the samples
// change often enough for that to be no accident.
bool identicalChannels(const std::vector<double>& v, std::size_t frames, unsigned channels) {
  std::size_t changes = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 1; c < channels; ++c) {
      if (v[f * channels + c] != v[f * channels]) return false;
    }
    if (f > 0 && v[f * channels] != v[(f - 1) * channels]) ++changes;
  }
  return changes >= 32;
}

// Extra bits per sample for what sound seldom does: sit at full scale, or far off zero. A
// reading with the wrong signedness puts a quiet signal at full scale; a wrong byte order or
// size, or the upper half of a double read alone, shifts it.
double implausibility(const ChannelCost& c, double fullScale) {
  double extra = 6 * std::max(0.0, c.loud - 0.15);
  extra += 8 * std::max(0.0, std::fabs(c.mean) / fullScale - 0.1);
  return extra;
}

struct Scored {
  Layout layout;
  double bits = 0;
  double bytes = 0;
  bool allConstant = true;
};

bool isTextByte(std::uint8_t b) {
  return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
}

// Printable ASCII and whole UTF-8 sequences, with line breaks or blanks as words have them.
bool looksLikeText(std::span<const std::uint8_t> b) {
  std::size_t text = 0;
  std::size_t blanks = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (isTextByte(b[i])) {
      ++text;
      if (b[i] == ' ' || b[i] == '\n' || b[i] == '\t') ++blanks;
      continue;
    }
    const int follow = b[i] >= 0xF0 && b[i] < 0xF5 ? 3 : b[i] >= 0xE0 ? 2 : b[i] >= 0xC2 ? 1 : -1;
    if (follow < 0 || b[i] >= 0xF5 || i + follow >= b.size()) continue;
    bool whole = true;
    for (int k = 1; k <= follow; ++k) whole = whole && (b[i + k] & 0xC0) == 0x80;
    if (whole) {
      text += 1 + follow;
      i += follow;
    }
  }
  return text * 100 >= b.size() * 98 && blanks * 200 >= b.size();
}

// MPEG audio frame header: its length in bytes, 0 when the four bytes are no header.
std::size_t mpegFrameLength(const std::uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int rateIndex = (h[2] >> 4) & 15;
  const int freqIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return 0;
  static constexpr int kRates1[3][15] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
  static constexpr int kRates2[3][15] = {
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
  static constexpr int kFreqs[3] = {44100, 48000, 32000};
  const int li = 3 - layer;  // 0: III, 1: II, 2: I
  const long kbps = version == 3 ? kRates1[li][rateIndex] : kRates2[li][rateIndex];
  const long freq = kFreqs[freqIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int pad = (h[2] >> 1) & 1;
  if (li == 2) return static_cast<std::size_t>((12 * kbps * 1000 / freq + pad) * 4);
  const long factor = (li == 0 && version != 3) ? 72 : 144;
  return static_cast<std::size_t>(factor * kbps * 1000 / freq + pad);
}

bool looksLikeMpeg(std::span<const std::uint8_t> b) {
  std::size_t at = 0;
  for (int frames = 0; frames < 3; ++frames) {
    if (at + 4 > b.size()) return frames >= 2;
    const std::size_t length = mpegFrameLength(b.data() + at);
    if (length < 24) return false;
    at += length;
  }
  return true;
}

bool startsWith(std::span<const std::uint8_t> b, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// A file type with a header of its own, by its first bytes.
bool container(std::span<const std::uint8_t> b, Result& r) {
  const auto named = [&](const char* what, std::string detail = {}) {
    r.verdict = Verdict::Container;
    r.what = what;
    r.detail = std::move(detail);
    return true;
  };
  if ((startsWith(b, 0, "RIFF") || startsWith(b, 0, "RF64") || startsWith(b, 0, "BW64")) &&
      startsWith(b, 8, "WAVE"))
    return named("WAV");
  if (startsWith(b, 0, "FORM") && (startsWith(b, 8, "AIFF") || startsWith(b, 8, "AIFC")))
    return named("AIFF");
  if (startsWith(b, 0, ".snd")) return named("AU");
  if (startsWith(b, 0, "fLaC")) return named("FLAC");
  if (startsWith(b, 0, "OggS")) return named("Ogg");
  if ((startsWith(b, 0, "ID3") && b.size() >= 10 && b[3] >= 2 && b[3] <= 4) || looksLikeMpeg(b))
    return named("MP3");
  if (b.size() >= kHeaderBlockSize && HeaderVariantOf(b.first(4)) != HeaderVariant::None) {
    const ParsedHeaderBlock block = ParseHeaderBlock(b.first<kHeaderBlockSize>());
    const HeaderBlockFields& f = block.fields;
    // A dump may start with the lead word by chance (a big-endian one at 00 00 FF FF): only
    // values a recording could have make it a block.
    if (f.ulSamplesPerSec >= 2000 && f.ulSamplesPerSec <= 192000 &&
        (f.ulBitsPerSample == 8 || f.ulBitsPerSample == 16) && f.ulChannels >= 1 &&
        f.ulChannels <= 8) {
      return named("PCM with a header block", std::to_string(f.ulSamplesPerSec) + " Hz, " +
                                                  std::to_string(f.ulBitsPerSample) + " bits, " +
                                                  std::to_string(f.ulChannels) +
                                                  (f.ulChannels == 1 ? " channel" : " channels"));
    }
  }
  return false;
}

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto t = a[i + k + len / 2] * w;
        a[i + k] = u + t;
        a[i + k + len / 2] = u - t;
        w *= step;
      }
    }
  }
}

// The rate, from where the spectrum ends. Speech and music put almost all their energy below
// 4 to 8 kHz whatever the rate they were stored at, so the fraction of the band they fill says
// the rate: filled to the top, a low rate; an empty upper half, a higher one. Tones and sweeps
// say little, and the confidence shows it.
std::vector<RateGuess> estimateRate(const std::vector<std::vector<double>>& pieces,
                                    unsigned channels) {
  std::size_t shortest = std::numeric_limits<std::size_t>::max();
  for (const auto& v : pieces) shortest = std::min(shortest, v.size() / channels);
  std::size_t kSize = 512;
  while (kSize > 64 && kSize > shortest) kSize /= 2;
  std::vector<double> power(kSize / 2 + 1, 0);
  std::vector<std::complex<double>> a(kSize);
  int windows = 0;
  for (const auto& v : pieces) {
    const std::size_t frames = v.size() / channels;
    for (std::size_t start = 0; start + kSize <= frames && windows < 64;
         start += kSize, ++windows) {
      for (std::size_t i = 0; i < kSize; ++i) {
        double s = 0;
        for (unsigned c = 0; c < channels; ++c) s += v[(start + i) * channels + c];
        const double hann =
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(kSize));
        a[i] = s * hann;
      }
      fft(a);
      for (std::size_t k = 0; k <= kSize / 2; ++k) power[k] += std::norm(a[k]);
    }
  }
  std::vector<RateGuess> rates;
  double total = 0;
  for (std::size_t k = 2; k <= kSize / 2; ++k) total += power[k];
  if (windows == 0 || total <= 0) return rates;
  // The frequency, as a fraction of the rate, below which 99 % of the energy lies.
  double below = 0;
  double edge = 0.5;
  for (std::size_t k = 2; k <= kSize / 2; ++k) {
    below += power[k];
    if (below >= 0.99 * total) {
      edge = static_cast<double>(k) / static_cast<double>(kSize);
      break;
    }
  }
  constexpr double kTypicalEdgeHz = 1000;
  constexpr double kSpreadOctaves = 1.2;
  double sum = 0;
  for (unsigned rate : kCommonRates) {
    const double octaves = std::log2(edge * rate / kTypicalEdgeHz);
    const double w = std::exp(-octaves * octaves / (2 * kSpreadOctaves * kSpreadOctaves));
    rates.push_back({rate, w});
    sum += w;
  }
  for (auto& r : rates) r.confidence = sum > 0 ? r.confidence / sum : 0;
  std::stable_sort(rates.begin(), rates.end(), [](const RateGuess& x, const RateGuess& y) {
    return x.confidence > y.confidence;
  });
  return rates;
}

}  // namespace

std::string Layout::encodingName() const {
  switch (encoding) {
    case Encoding::Signed:
      return "signed";
    case Encoding::Unsigned:
      return "unsigned";
    case Encoding::MuLaw:
      return "mu-law";
    case Encoding::ALaw:
      return "a-law";
    case Encoding::Float:
      return "float";
  }
  return "";
}

std::string Layout::describe() const {
  std::string text;
  if (encoding == Encoding::MuLaw) {
    text = "µ-law";
  } else if (encoding == Encoding::ALaw) {
    text = "A-law";
  } else {
    text = std::to_string(bits) + "-bit " + encodingName();
    if (bits > 8) text += bigEndian ? " big-endian" : " little-endian";
  }
  return text + (channels == 1 ? ", 1 channel" : ", " + std::to_string(channels) + " channels");
}

std::string Layout::soxOptions() const {
  std::string e = encoding == Encoding::Float ? "floating-point" : encodingName();
  std::string text = "-t raw -e " + e + " -b " + std::to_string(bits);
  if (bits > 8) text += bigEndian ? " -B" : " -L";
  return text + " -c " + std::to_string(channels);
}

std::vector<Piece> planPieces(std::uint64_t fileSize) {
  std::vector<Piece> plan;
  if (fileSize <= kSampleBytes) {
    plan.push_back({0, static_cast<std::size_t>(fileSize)});
    return plan;
  }
  constexpr std::size_t kPieces = 6;
  const std::size_t piece = kSampleBytes / kPieces;
  plan.push_back({0, piece});
  for (std::size_t i = 1; i < kPieces; ++i) {
    std::uint64_t at = (fileSize - piece) / (kPieces - 1) * i;
    at -= at % kFrameMultiple;
    const std::uint64_t after = plan.back().offset + plan.back().size;
    if (at < after) at = (after + kFrameMultiple - 1) / kFrameMultiple * kFrameMultiple;
    if (at + piece > fileSize) break;
    plan.push_back({at, piece});
  }
  return plan;
}

Result guess(std::span<const std::span<const std::uint8_t>> pieces) {
  Result r;
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  if (pieces.empty() || total < kMinimumBytes) {
    r.what = "too short";
    return r;
  }
  const auto first = pieces.front();
  if (container(first, r)) return r;
  bool repeated = true;
  for (const auto& p : pieces) {
    repeated =
        repeated && std::all_of(p.begin(), p.end(), [&](std::uint8_t b) { return b == first[0]; });
  }
  if (repeated) {
    r.what = first[0] == 0 ? "zeros" : "one repeated byte";
    return r;
  }
  if (looksLikeText(first)) {
    r.what = "text";
    return r;
  }
  // Bytes as evenly spread as random ones (short of what a sample this size falls short by):
  // no layout of sound uses every byte value alike.
  double counts[256] = {};
  for (const auto& p : pieces) {
    for (std::uint8_t b : p) counts[b] += 1;
  }
  double entropy = 0;
  for (double c : counts) {
    if (c > 0)
      entropy -= c / static_cast<double>(total) * std::log2(c / static_cast<double>(total));
  }
  const bool evenBytes =
      entropy > 8 - 255 / (2 * static_cast<double>(total) * 0.6931471805599453) - 0.03;

  std::vector<Scored> scored;
  for (std::size_t ei = 0; ei < std::size(kEncodings); ++ei) {
    const Encoded& e = kEncodings[ei];
    const unsigned width = e.bits / 8;
    for (unsigned channels = 1; channels <= kMaxChannels; ++channels) {
      Scored s;
      s.layout = {e.encoding, e.bits, e.bigEndian, channels};
      scored.push_back(s);
    }
    const std::size_t firstIndex = scored.size() - kMaxChannels;
    std::vector<bool> identical(kMaxChannels + 1, true);
    double implausibleShare = 0;
    std::vector<Decoded> decoded;
    for (const auto& p : pieces) {
      decoded.push_back(decode(p, e));
      implausibleShare += decoded.back().implausible * static_cast<double>(p.size());
    }
    // Not floats at all: more than a few samples that no sound stored as floats holds.
    if (e.encoding == Encoding::Float && implausibleShare > 0.01 * static_cast<double>(total)) {
      scored.resize(firstIndex);
      continue;
    }
    for (const Decoded& d : decoded) {
      const double precisionPerSample =
          d.values.empty() ? 0 : d.precisionBits / static_cast<double>(d.values.size());
      for (unsigned channels = 1; channels <= kMaxChannels; ++channels) {
        Scored& s = scored[firstIndex + channels - 1];
        const std::size_t frames = d.values.size() / channels;
        if (frames < 8) {
          s.bits = std::numeric_limits<double>::infinity();
          continue;
        }
        const std::vector<double>& v = d.values;
        for (unsigned c = 0; c < channels; ++c) {
          ChannelCost cost = channelCost(v, e.encoding, frames, channels, c, d.fullScale, e.bits);
          double extra = implausibility(cost, d.fullScale);
          // A channel that never changes while others do: rarely a recording, often the zero
          // high or low bytes of a wider layout read as channels of their own.
          if (cost.constant && channels > 1) extra += 0.5;
          s.bits += cost.bits + extra * static_cast<double>(frames);
          s.allConstant = s.allConstant && cost.constant;
        }
        s.bits = std::max(s.bits + precisionPerSample * static_cast<double>(frames * channels),
                          0.1 * static_cast<double>(frames * channels));
        s.bytes += static_cast<double>(frames * channels * width);
        if (channels > 1 && identical[channels])
          identical[channels] = identicalChannels(v, frames, channels);
      }
    }
    // Channels that repeat exactly in every frame are channels, however well the samples read
    // as one channel: the largest such count is taken, a little ahead of the rest.
    for (unsigned channels = kMaxChannels; channels >= 2; --channels) {
      if (!identical[channels]) continue;
      double best = std::numeric_limits<double>::infinity();
      for (unsigned c = 0; c < kMaxChannels; ++c) {
        const Scored& s = scored[firstIndex + c];
        if (s.bytes > 0) best = std::min(best, s.bits / s.bytes);
      }
      Scored& s = scored[firstIndex + channels - 1];
      s.bits = (best - 0.5) * s.bytes;
      break;
    }
  }
  std::erase_if(scored, [](const Scored& s) { return s.bytes <= 0 || !std::isfinite(s.bits); });
  if (scored.empty()) {
    r.what = "too short";
    return r;
  }
  for (auto& s : scored) s.bits /= s.bytes;  // bits per byte from here on
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.bits < b.bits; });
  const Scored& best = scored.front();
  if (best.allConstant) {
    r.what = "silence";
    return r;
  }
  // Loud tones in 24 or 32 bits spread their bytes evenly too, but read right they cost little.
  if (best.bits > kNothingFitsBitsPerByte || (evenBytes && best.bits > kEvenBytesFitBitsPerByte)) {
    r.what = "random bytes";
    return r;
  }
  // Fewer bytes say less: the same difference per byte weighs less in a short file.
  const double evidence = std::sqrt(std::min(1.0, static_cast<double>(total) / 16384.0));
  double sum = 0;
  for (const auto& s : scored) sum += std::exp(-kSharpness * evidence * (s.bits - best.bits));
  r.verdict = Verdict::Raw;
  for (const auto& s : scored) {
    r.candidates.push_back(
        {s.layout, std::exp(-kSharpness * evidence * (s.bits - best.bits)) / sum, s.bits});
  }
  std::vector<std::vector<double>> decoded;
  const Encoded chosen{best.layout.encoding, best.layout.bits, best.layout.bigEndian};
  for (const auto& p : pieces) decoded.push_back(decode(p, chosen).values);
  r.rates = estimateRate(decoded, best.layout.channels);
  return r;
}

Result guessBytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> pieces;
  for (const Piece& p : planPieces(bytes.size()))
    pieces.push_back(bytes.subspan(static_cast<std::size_t>(p.offset), p.size));
  return guess(pieces);
}

}  // namespace layoutguess
