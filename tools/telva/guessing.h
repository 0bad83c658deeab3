// Which headerless layout a dump most likely holds. Sound is smooth: read in the right layout,
// neighbouring samples of one channel differ by little against the signal's size; a wrong byte
// order, signedness, sample size or channel count turns it into jumps. The energy of the steps
// is compared, not their size: a wrong signedness jumps by the full range at every zero
// crossing, rarely but hugely, and only squares weigh that as the ear does. No platform calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace telva {

struct LayoutGuess {
  unsigned bits = 16;
  bool isSigned = true;
  bool bigEndian = false;
  unsigned channels = 1;
  double roughness = 0;   // energy of the steps between neighbours over the signal's energy
  double confidence = 0;  // share of the candidates' weight, 0 to 1

  std::string describe() const;  // "16-bit signed big-endian, 2 channels"
  std::string options() const;   // "-b 16 -e signed -B -c 2"
};

// Every layout the PCM procedure can read (unsigned and signed 8-bit, signed 16-bit of either
// byte order, one or two channels), smoothest first. Empty when the bytes hold no signal to
// judge by (too short, or the same value throughout).
std::vector<LayoutGuess> guessLayouts(std::span<const std::uint8_t> bytes);

}  // namespace telva
