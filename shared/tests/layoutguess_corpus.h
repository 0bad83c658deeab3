// Headerless dumps made at run time for the layout guess's tests and benchmark: sounds of the
// kinds people record (speech through formants, notes with envelopes, tones, sweeps, quiet
// noise, near-silence), at a rate and in a layout, written as a recorder would write them.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "shared/layoutguess.h"

namespace layoutguess::corpus {

enum class Source { Speech, Music, Tone, Sweep, Noise, NearSilence };
inline constexpr Source kSources[] = {Source::Speech, Source::Music, Source::Tone,
                                      Source::Sweep,  Source::Noise, Source::NearSilence};
inline const char* sourceName(Source s) {
  constexpr const char* kNames[] = {"speech", "music", "tone", "sweep", "noise", "near-silence"};
  return kNames[static_cast<int>(s)];
}

// Every layout the guess knows, one channel each.
inline std::vector<Layout> allEncodings() {
  std::vector<Layout> out = {{Encoding::Unsigned, 8, false, 1},
                             {Encoding::Signed, 8, false, 1},
                             {Encoding::MuLaw, 8, false, 1},
                             {Encoding::ALaw, 8, false, 1}};
  for (unsigned bits : {16u, 24u, 32u}) {
    for (Encoding e : {Encoding::Signed, Encoding::Unsigned}) {
      for (bool big : {false, true}) out.push_back({e, bits, big, 1});
    }
  }
  for (unsigned bits : {32u, 64u}) {
    for (bool big : {false, true}) out.push_back({Encoding::Float, bits, big, 1});
  }
  return out;
}

// A two-pole resonator at `hz` with bandwidth `bw`, unity gain near its peak.
struct Resonator {
  double a1 = 0, a2 = 0, g = 1, y1 = 0, y2 = 0;
  void tune(double hz, double bw, double rate) {
    hz = std::min(hz, 0.45 * rate);
    const double r = std::exp(-M_PI * bw / rate);
    a1 = 2 * r * std::cos(2 * M_PI * hz / rate);
    a2 = -r * r;
    g = 1 - r;
  }
  double operator()(double x) {
    const double y = g * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

inline void normalise(std::vector<double>& x, double peak) {
  double m = 0;
  for (double v : x) m = std::max(m, std::fabs(v));
  if (m > 0) {
    for (double& v : x) v *= peak / m;
  }
}

// One channel of `frames` samples.
inline std::vector<double> synthesise(Source source, double rate, std::size_t frames,
                                      std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<double> x(frames, 0);
  const double level = 0.4 + 0.5 * uni(rng);
  switch (source) {
    case Source::Speech:
    case Source::NearSilence: {
      // Glottal pulses, softened, through three formants that move with every syllable; a
      // syllable lasts about a fifth of a second, with a breath of noise between some.
      const double f0 = 90 + 160 * uni(rng);
      Resonator glottis, f1, f2, f3, hiss;
      glottis.tune(0, 400, rate);
      double phase = 0;
      const double syllable = 0.15 + 0.1 * uni(rng);
      const double start = uni(rng);
      double nextSyllable = 0;
      bool voiced = true;
      for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        if (t >= nextSyllable) {
          f1.tune(300 + 500 * uni(rng), 80, rate);
          f2.tune(900 + 1400 * uni(rng), 120, rate);
          f3.tune(2400 + 600 * uni(rng), 200, rate);
          hiss.tune(3500 + 2000 * uni(rng), 1500, rate);
          voiced = uni(rng) < 0.8;
          nextSyllable += syllable * (0.7 + 0.6 * uni(rng));
        }
        const double pitch = f0 * (1 + 0.1 * std::sin(2 * M_PI * 1.3 * t + start * 6));
        phase += pitch / rate;
        double pulse = 0;
        if (phase >= 1) {
          phase -= 1;
          pulse = 1;
        }
        const double env = std::pow(std::sin(M_PI * std::fmod(t / syllable + start, 1.0)), 2);
        const double g = glottis(pulse * 40);
        double v = voiced ? f1(g) * 1.0 + f2(g) * 0.5 + f3(g) * 0.25 : 0;
        v += hiss(gauss(rng)) * (voiced ? 0.05 : 0.6);
        x[n] = v * env;
      }
      normalise(x, source == Source::NearSilence ? 0.004 + 0.01 * uni(rng) : level);
      break;
    }
    case Source::Music: {
      // Notes of a few harmonics each, plucked and decaying, a new chord every 0.1 to 0.3 s.
      double t0 = 0;
      std::size_t n = 0;
      while (n < frames) {
        const double length = 0.1 + 0.2 * uni(rng);
        const std::size_t end = std::min(frames, n + static_cast<std::size_t>(length * rate));
        const int notes = 2 + static_cast<int>(uni(rng) * 3);
        for (int k = 0; k < notes; ++k) {
          const double f = 110 * std::pow(2.0, std::floor(uni(rng) * 36) / 12);
          const double decay = 3 + 10 * uni(rng);
          for (std::size_t i = n; i < end; ++i) {
            const double t = static_cast<double>(i - n) / rate;
            const double env = std::min(1.0, t * 200) * std::exp(-decay * t);
            double v = 0;
            for (int h = 1; h <= 8 && f * h < 0.45 * rate && f * h < 7000; ++h) {
              v += std::sin(2 * M_PI * f * h * t + h) / (h * h);
            }
            x[i] += v * env;
          }
        }
        t0 += length;
        n = end;
      }
      for (double& v : x) v += 0.001 * gauss(rng);
      normalise(x, level);
      break;
    }
    case Source::Tone: {
      const double f = 200 + 2800 * uni(rng);
      for (std::size_t n = 0; n < frames; ++n)
        x[n] = std::sin(2 * M_PI * f * static_cast<double>(n) / rate);
      normalise(x, level);
      break;
    }
    case Source::Sweep: {
      const double lo = 100;
      const double hi = std::min(8000.0, 0.4 * rate);
      const double span = static_cast<double>(frames) / rate;
      double phase = 0;
      for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        phase += lo * std::pow(hi / lo, t / span) / rate;
        x[n] = std::sin(2 * M_PI * phase);
      }
      normalise(x, level);
      break;
    }
    case Source::Noise: {
      // Room noise: quiet, and darker than white.
      double y = 0;
      for (std::size_t n = 0; n < frames; ++n) {
        y = 0.95 * y + 0.05 * gauss(rng);
        x[n] = y;
      }
      normalise(x, 0.05 + 0.1 * uni(rng));
      break;
    }
  }
  return x;
}

// `channels` channels, interleaved: each a different mix of two sounds, as microphones at
// different places hear them; test signals (tones, sweeps) one of their own in each channel,
// as a generator makes them.
inline std::vector<double> scene(Source source, double rate, std::size_t frames, unsigned channels,
                                 std::uint32_t seed) {
  std::vector<double> out(frames * channels);
  if (source == Source::Tone || source == Source::Sweep) {
    for (unsigned c = 0; c < channels; ++c) {
      const auto x = synthesise(source, rate, frames, seed + 101 * c);
      for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = x[f];
    }
    return out;
  }
  const auto a = synthesise(source, rate, frames + 64, seed);
  const auto b = synthesise(source, rate, frames + 64, seed * 7919 + 13);
  for (unsigned c = 0; c < channels; ++c) {
    const double ga = channels == 1 ? 1 : 0.55 + 0.4 * std::cos(c * 1.7);
    const double gb = channels == 1 ? 0 : 0.45 - 0.4 * std::cos(c * 1.7);
    const std::size_t delay = 3 * c;
    for (std::size_t f = 0; f < frames; ++f)
      out[f * channels + c] = ga * a[f + delay] + gb * b[f + 64 - delay];
  }
  return out;
}

inline std::uint8_t muLaw(int s) {
  constexpr int kBias = 0x84, kClip = 32635;
  const int sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s = std::min(s, kClip) + kBias;
  const int exponent = static_cast<int>(std::bit_width(static_cast<unsigned>(s))) - 8;
  const int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

inline std::uint8_t aLaw(int s) {
  int mask = 0xD5;
  s >>= 3;
  if (s < 0) {
    mask = 0x55;
    s = -s - 1;
  }
  const int segment = std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(s))) - 5);
  if (segment >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  const int value = (segment << 4) | ((segment < 2 ? s >> 1 : s >> segment) & 0x0F);
  return static_cast<std::uint8_t>(value ^ mask);
}

inline void put(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes, bool big) {
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned shift = 8 * (big ? bytes - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// The samples (within ±1) stored in `layout` (its channel count is the caller's business).
inline std::vector<std::uint8_t> encode(const std::vector<double>& x, const Layout& layout) {
  std::vector<std::uint8_t> out;
  out.reserve(x.size() * layout.bytesPerSample());
  for (double v : x) {
    v = std::clamp(v, -1.0, 1.0);
    switch (layout.encoding) {
      case Encoding::MuLaw:
        out.push_back(muLaw(static_cast<int>(std::lround(v * 32767))));
        break;
      case Encoding::ALaw:
        out.push_back(aLaw(static_cast<int>(std::lround(v * 32767))));
        break;
      case Encoding::Float:
        if (layout.bits == 32) {
          put(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4, layout.bigEndian);
        } else {
          put(out, std::bit_cast<std::uint64_t>(v), 8, layout.bigEndian);
        }
        break;
      case Encoding::Signed:
      case Encoding::Unsigned: {
        const double top = std::ldexp(1.0, static_cast<int>(layout.bits) - 1) - 1;
        auto s = static_cast<std::int64_t>(std::llround(v * top));
        if (layout.encoding == Encoding::Unsigned) s += static_cast<std::int64_t>(top) + 1;
        put(out, static_cast<std::uint64_t>(s), layout.bytesPerSample(), layout.bigEndian);
        break;
      }
    }
  }
  return out;
}

// Whether the guess's layout is the one the dump was written in (byte order counts only where
// a sample has more than one byte).
inline bool sameLayout(const Layout& a, const Layout& b) {
  return a.encoding == b.encoding && a.bits == b.bits && a.channels == b.channels &&
         (a.bits == 8 || a.bigEndian == b.bigEndian);
}

}  // namespace layoutguess::corpus
