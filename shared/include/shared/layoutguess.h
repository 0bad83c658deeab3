// Which sample layout a headerless file holds, or that it holds none: a file with a header of
// its own (named, with the command that reads it), text, random bytes, one repeated byte.
//
// Each candidate layout (sample encoding and size, byte order, 1 to 8 channels) is judged by
// how cheaply a simple lossless coder of the kind audio compressors use (a predictor chosen per
// block of each channel, the residuals at their entropy) would store the bytes read that way.
// Every candidate codes the same bytes, so their costs compare directly: sound read in its own
// layout is predictable and cheap, read in a wrong one it turns into jumps or noise and costs
// about the 8 bits a byte of random data costs. A few plain facts about sound (it seldom sits at
// full scale or far off zero) settle what the cost alone cannot. No platform calls: telva and the
// analyzer page read the bytes, this decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace layoutguess {

enum class Encoding { Signed, Unsigned, MuLaw, ALaw, Float };

struct Layout {
  Encoding encoding = Encoding::Signed;
  unsigned bits = 16;      // 8, 16, 24, 32 (integers), 8 (µ-law, A-law), 32, 64 (float)
  bool bigEndian = false;  // meaningless, and false, for one byte a sample
  unsigned channels = 1;

  unsigned bytesPerSample() const { return bits / 8; }
  friend bool operator==(const Layout&, const Layout&) = default;

  std::string describe() const;  // "16-bit signed big-endian, 2 channels"
  // The options of SoX's raw reader ("-t raw -e signed -b 16 -B -c 2"), which reads them all.
  std::string soxOptions() const;
  std::string encodingName() const;  // "signed", "unsigned", "mu-law", "a-law", "float"
};

struct Candidate {
  Layout layout;
  double confidence = 0;   // calibrated: the share of right answers among guesses this sure
  double bitsPerByte = 0;  // what the coder needs per byte read this way, 0 to about 8
};

struct RateGuess {
  unsigned rate = 0;
  double confidence = 0;
};

enum class Verdict {
  Raw,        // candidates ranked, best first
  Container,  // a file type with a header of its own
  NoLayout,   // nothing fits
};

struct Result {
  Verdict verdict = Verdict::NoLayout;
  // Container: its name ("WAV", "AIFF", "AU", "FLAC", "Ogg", "MP3", "PCM with a header block")
  // and, for the header block, what it records. NoLayout: why ("random bytes", "text", ...).
  std::string what;
  std::string detail;
  std::vector<Candidate> candidates;  // Raw only
  std::vector<RateGuess> rates;       // Raw only, best first; an estimate from the spectrum
};

// The common rates the estimate chooses among.
inline constexpr unsigned kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};

// Where to read a file of `fileSize` bytes: the first piece from offset 0, the others spread over
// the file, each starting on a frame of every candidate layout. Read at most `kSampleBytes` in
// all whatever the file's size, so a guess takes the same time for 1 MiB and for 1 TiB.
struct Piece {
  std::uint64_t offset = 0;
  std::size_t size = 0;
};
inline constexpr std::size_t kSampleBytes = 96 * 1024;
std::vector<Piece> planPieces(std::uint64_t fileSize);

// The guess from the pieces as planned (bytes[i] read at plan[i]; a piece read short is taken
// as far as it goes).
Result guess(std::span<const std::span<const std::uint8_t>> pieces);

// Convenience for bytes all in memory (tests, the benchmark): plans and guesses over them.
Result guessBytes(std::span<const std::uint8_t> bytes);

}  // namespace layoutguess
