// Sample bytes of every raw layout (integer of 8 to 32 bits, signed or unsigned, either byte
// order; mu-law and A-law; float of 32 and 64 bits) to and from each other, a whole block at a
// time. Conversions between integer layouts stay integer where the result is exact; the rest
// goes through float as the conversion always did, so the bytes written do not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telva {

enum class Encoding : std::uint8_t { Unsigned, Signed, Float, MuLaw, ALaw };

// How one sample is stored.
struct SampleCoding {
  unsigned bits = 16;  // the bits stored per sample: 8 for the companded ones, 32 or 64 for float
  Encoding encoding = Encoding::Signed;
  bool bigEndian = false;

  std::size_t bytes() const { return bits / 8; }
  bool isFloat() const { return encoding == Encoding::Float; }
  bool isInteger() const { return encoding == Encoding::Signed || encoding == Encoding::Unsigned; }
  bool companded() const { return encoding == Encoding::MuLaw || encoding == Encoding::ALaw; }
  // The layout the file services deliver and take: unsigned 8-bit, else signed little-endian.
  bool isStandard() const {
    return bits == 8 ? encoding == Encoding::Unsigned
                     : encoding == Encoding::Signed && !bigEndian && bits <= 32;
  }
  friend bool operator==(const SampleCoding&, const SampleCoding&) = default;
};

SampleCoding standardCoding(unsigned bits);

// Why no sample can be stored so (nothing when one can): integers of 8, 16, 24 or 32 bits,
// float of 32 or 64, the companded ones of 8.
std::optional<std::string> codingProblem(const SampleCoding& c);

// "signed 16-bit little-endian", "mu-law", "64-bit float big-endian": for messages.
std::string codingText(const SampleCoding& c);

// n samples from one layout into another. Integer widening is a shift; narrowing of up to 24
// bits is rounded to the nearest step (halves to even) and clipped, which is what the float
// detour gave; from 32-bit integers and from float it rounds as the float detour did.
void convertSamples(const std::uint8_t* in, const SampleCoding& from, std::uint8_t* out,
                    const SampleCoding& to, std::size_t n);

// n samples to float at full scale 1.0 and back (rounded to the nearest step and clipped).
void decodeSamples(const std::uint8_t* in, const SampleCoding& from, float* out, std::size_t n);
void encodeSamples(const float* in, const SampleCoding& to, std::uint8_t* out, std::size_t n);

// The channels of a frame as another count of them, as SoX does by default: more channels take
// the inputs in turn (mono copied to all), fewer are the mean of the inputs that fall on them in
// turn (all of them for mono). A map (--remix) names the inputs of each output instead.
struct ChannelMap {
  std::vector<std::vector<unsigned>> inputs;  // per output channel, 0-based inputs (none: silence)

  static ChannelMap byDefault(unsigned inChannels, unsigned outChannels);
  // SoX's remix spelling: outputs separated by blanks, each a comma list of 1-based inputs or
  // ranges (2-4), 0 or - for silence. Nothing and why when it names inputs that are not there.
  static std::optional<ChannelMap> parse(const std::string& text, unsigned inChannels,
                                         std::string& why);
  bool identity(unsigned inChannels) const;
};

// frames frames of inChannels floats into frames of map.inputs.size() floats.
void mixFrames(const float* in, unsigned inChannels, const ChannelMap& map, float* out,
               std::size_t frames);

}  // namespace telva
