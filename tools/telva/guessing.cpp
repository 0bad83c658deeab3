#include "guessing.h"

#include <algorithm>
#include <cmath>

namespace telva {

namespace {

double sampleAt(std::span<const std::uint8_t> b, std::size_t i, const LayoutGuess& g) {
  if (g.bits == 8) {
    const int v = g.isSigned ? static_cast<std::int8_t>(b[i]) : b[i] - 128;
    return v / 128.0;
  }
  const std::uint8_t lo = g.bigEndian ? b[2 * i + 1] : b[2 * i];
  const std::uint8_t hi = g.bigEndian ? b[2 * i] : b[2 * i + 1];
  return static_cast<std::int16_t>(lo | hi << 8) / 32768.0;
}

// Fewer than this many frames per channel say too little about smoothness.
constexpr std::size_t kMinimumFrames = 64;

// How much more a smoother candidate weighs: a right layout is typically many times smoother
// than a wrong one, so the weight falls steeply with roughness.
constexpr double kSharpness = 2;

// The roughness of white noise: its steps carry twice its energy.
constexpr double kNoiseRoughness = 2;

// The low bytes of a 16-bit reading as a signal of their own, per channel.
double lowByteRoughness(std::span<const std::uint8_t> bytes, const LayoutGuess& g, bool asSigned) {
  const std::size_t frames = bytes.size() / 2 / g.channels;
  const auto low = [&](std::size_t f, unsigned c) {
    const std::uint8_t b = bytes[2 * (f * g.channels + c) + (g.bigEndian ? 1 : 0)];
    return asSigned ? static_cast<double>(static_cast<std::int8_t>(b)) : b - 128.0;
  };
  double steps = 0;
  double spread = 0;
  for (unsigned c = 0; c < g.channels; ++c) {
    double mean = 0;
    for (std::size_t f = 0; f < frames; ++f) mean += low(f, c);
    mean /= static_cast<double>(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      spread += (low(f, c) - mean) * (low(f, c) - mean);
      if (f > 0) steps += (low(f, c) - low(f - 1, c)) * (low(f, c) - low(f - 1, c));
    }
  }
  return spread > 0 ? steps / spread : kNoiseRoughness;
}

bool roughness(std::span<const std::uint8_t> bytes, LayoutGuess& g) {
  const std::size_t samples = bytes.size() / (g.bits / 8);
  const std::size_t frames = samples / g.channels;
  if (frames < kMinimumFrames) return false;
  double steps = 0;
  double spread = 0;
  for (unsigned c = 0; c < g.channels; ++c) {
    double mean = 0;
    for (std::size_t f = 0; f < frames; ++f) mean += sampleAt(bytes, f * g.channels + c, g);
    mean /= static_cast<double>(frames);
    double previous = sampleAt(bytes, c, g);
    for (std::size_t f = 0; f < frames; ++f) {
      const double v = sampleAt(bytes, f * g.channels + c, g);
      spread += (v - mean) * (v - mean);
      if (f > 0) steps += (v - previous) * (v - previous);
      previous = v;
    }
  }
  if (spread <= 0) return false;
  g.roughness = steps / spread;
  if (g.bits == 16) {
    // The low bytes of real 16-bit sound are close to noise. When they form a smooth signal of
    // their own, the bytes are 8-bit samples of two channels, which the high bytes alone made
    // look smooth.
    const double low = std::min(lowByteRoughness(bytes, g, false), lowByteRoughness(bytes, g, true));
    g.roughness *= kNoiseRoughness / std::clamp(low, 1e-6, kNoiseRoughness);
  }
  return true;
}

}  // namespace

std::string LayoutGuess::describe() const {
  std::string text = std::to_string(bits) + "-bit " + (isSigned ? "signed" : "unsigned");
  if (bits > 8) text += bigEndian ? " big-endian" : " little-endian";
  text += channels == 1 ? ", 1 channel" : ", " + std::to_string(channels) + " channels";
  return text;
}

std::string LayoutGuess::options() const {
  std::string text = "-b " + std::to_string(bits) + " -e " + (isSigned ? "signed" : "unsigned");
  if (bits > 8) text += bigEndian ? " -B" : " -L";
  return text + " -c " + std::to_string(channels);
}

std::vector<LayoutGuess> guessLayouts(std::span<const std::uint8_t> bytes) {
  std::vector<LayoutGuess> guesses;
  for (unsigned channels : {1u, 2u}) {
    for (bool isSigned : {false, true}) guesses.push_back({8, isSigned, false, channels});
    for (bool big : {false, true}) guesses.push_back({16, true, big, channels});
  }
  std::erase_if(guesses, [&](LayoutGuess& g) { return !roughness(bytes, g); });
  if (guesses.empty()) return guesses;
  // Fewer channels first among equals: a stereo file whose channels are the same reads as well
  // as mono, and mono is then what it holds.
  std::stable_sort(guesses.begin(), guesses.end(), [](const LayoutGuess& a, const LayoutGuess& b) {
    return a.roughness < b.roughness * (1 - 1e-9);
  });
  const double best = std::max(guesses.front().roughness, 1e-12);
  double total = 0;
  for (auto& g : guesses) total += std::pow(best / std::max(g.roughness, 1e-12), kSharpness);
  for (auto& g : guesses) {
    g.confidence = std::pow(best / std::max(g.roughness, 1e-12), kSharpness) / total;
  }
  return guesses;
}

}  // namespace telva
