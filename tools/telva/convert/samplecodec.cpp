#include "convert/samplecodec.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>

#include "shared/cpu.h"

namespace telva {

namespace {

// Samples pass through a small scratch block, so that each step is one simple loop over it that
// the compiler can vectorise, and the block stays in the first-level cache.
constexpr std::size_t kChunk = 2048;

// G.711 as SoX and libsndfile decode it: 14-bit (mu-law) and 13-bit (A-law) magnitudes scaled to
// 16 bits.
std::int16_t muLawToLinear(std::uint8_t u) {
  u = static_cast<std::uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

std::int16_t aLawToLinear(std::uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<std::int16_t>((a & 0x80) != 0 ? t : -t);
}

int segmentOf(int value, const std::array<int, 8>& ends) {
  for (int i = 0; i < 8; ++i)
    if (value <= ends[i]) return i;
  return 8;
}

// The encoders take the 14 (mu-law) and 13 (A-law) bits that G.711 keeps.
constexpr unsigned kMuLawBits = 14;
constexpr unsigned kALawBits = 13;

std::uint8_t linearToALaw(int v) {
  constexpr std::array<int, 8> kEnds{0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  const int seg = segmentOf(v, kEnds);
  if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  int a = seg << 4;
  a |= seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
  return static_cast<std::uint8_t>(a ^ mask);
}

struct CompandTables {
  std::array<std::int16_t, 256> muDecode{};
  std::array<std::int16_t, 256> aDecode{};
  std::array<std::uint8_t, 1u << kALawBits> aEncode{};
  CompandTables() {
    for (int i = 0; i < 256; ++i) {
      muDecode[static_cast<std::size_t>(i)] = muLawToLinear(static_cast<std::uint8_t>(i));
      aDecode[static_cast<std::size_t>(i)] = aLawToLinear(static_cast<std::uint8_t>(i));
    }
    for (int i = 0; i < (1 << kALawBits); ++i) {
      aEncode[static_cast<std::size_t>(i)] = linearToALaw(i - (1 << (kALawBits - 1)));
    }
  }
};

const CompandTables& tables() {
  static const CompandTables t;
  return t;
}

// The width of the integer a coding decodes to and is encoded from: companded samples decode to
// 16 bits and are encoded from the bits G.711 keeps.
unsigned intBits(const SampleCoding& c) { return c.companded() ? 16 : c.bits; }
unsigned encodedBits(const SampleCoding& c) {
  if (c.encoding == Encoding::MuLaw) return kMuLawBits;
  if (c.encoding == Encoding::ALaw) return kALawBits;
  return c.bits;
}

template <unsigned Bytes, bool Big>
std::uint32_t loadWord(const std::uint8_t* p) {
  std::uint32_t u = 0;
  for (unsigned b = 0; b < Bytes; ++b) {
    const unsigned shift = 8 * (Big ? Bytes - 1 - b : b);
    u |= static_cast<std::uint32_t>(p[b]) << shift;
  }
  return u;
}

template <unsigned Bytes, bool Big>
void storeWord(std::uint8_t* p, std::uint32_t u) {
  for (unsigned b = 0; b < Bytes; ++b) {
    const unsigned shift = 8 * (Big ? Bytes - 1 - b : b);
    p[b] = static_cast<std::uint8_t>(u >> shift);
  }
}

// Integers as signed values of their own width (unsigned ones moved down by half the range).
template <unsigned Bytes, bool Big>
void loadInts(const std::uint8_t* in, std::uint32_t flip, std::int32_t* out, std::size_t n) {
  constexpr unsigned up = 32 - 8 * Bytes;
  std::size_t i = 0;
  if constexpr (Bytes == 3 && !Big && std::endian::native == std::endian::little) {
    // A word read over each sample (the byte after it ignored) takes a third of the time of
    // three byte loads; the last sample has no byte after it inside the block.
    for (; i + 1 < n; ++i) {
      std::uint32_t u;
      std::memcpy(&u, in + i * 3, 4);
      out[i] = static_cast<std::int32_t>((u ^ flip) << 8) >> 8;
    }
  }
  for (; i < n; ++i) {
    const std::uint32_t u = loadWord<Bytes, Big>(in + i * Bytes) ^ flip;
    out[i] = static_cast<std::int32_t>(u << up) >> up;
  }
}

template <unsigned Bytes, bool Big>
void storeInts(const std::int32_t* in, std::uint32_t flip, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  if constexpr (Bytes == 3 && !Big && std::endian::native == std::endian::little) {
    // A word written over each sample, its fourth byte overwritten by the next sample's: one
    // store instead of three; the last sample has no room for the word inside the block.
    for (; i + 1 < n; ++i) {
      const std::uint32_t u = static_cast<std::uint32_t>(in[i]) ^ flip;
      std::memcpy(out + i * 3, &u, 4);
    }
  }
  for (; i < n; ++i) {
    storeWord<Bytes, Big>(out + i * Bytes, static_cast<std::uint32_t>(in[i]) ^ flip);
  }
}

std::uint32_t signFlip(const SampleCoding& c) {
  return c.encoding == Encoding::Unsigned ? std::uint32_t{1} << (c.bits - 1) : 0;
}

void loadIntegers(const std::uint8_t* in, const SampleCoding& c, std::int32_t* out, std::size_t n) {
  if (c.companded()) {
    const auto& table = c.encoding == Encoding::MuLaw ? tables().muDecode : tables().aDecode;
    for (std::size_t i = 0; i < n; ++i) out[i] = table[in[i]];
    return;
  }
  const std::uint32_t flip = signFlip(c);
  switch (c.bits) {
    case 8:
      return loadInts<1, false>(in, flip, out, n);
    case 16:
      return c.bigEndian ? loadInts<2, true>(in, flip, out, n)
                         : loadInts<2, false>(in, flip, out, n);
    case 24:
      return c.bigEndian ? loadInts<3, true>(in, flip, out, n)
                         : loadInts<3, false>(in, flip, out, n);
    default:
      return c.bigEndian ? loadInts<4, true>(in, flip, out, n)
                         : loadInts<4, false>(in, flip, out, n);
  }
}

// G.711's mu-law of values of 14 bits (in[i] from -8192 to 8192, the top clipped to 8191) by no
// search for the segment and no table, so that it vectorises. The biased magnitude m (33 to 8191)
// has its segment in the position of its leading one and its four steps in the bits below that one:
// exactly the exponent and the top of the mantissa of m as a float (exact below 2^24), which
// (bits >> 19) holds side by side as 16 * (127 + position) + steps. Position 5 is segment 0.
void muLawEncode(const std::int32_t* in, std::uint8_t* out, std::size_t n) {
  constexpr std::int32_t kBias = 0x84 >> 2;
  constexpr std::int32_t kTop = 8191;
  constexpr std::int32_t kSegmentZero = 16 * (127 + 5);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t sign = in[i] >> 31;
    std::int32_t m = ((in[i] ^ sign) - sign) + kBias;
    m = m < kTop ? m : kTop;
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(m));
    const std::int32_t code = static_cast<std::int32_t>(bits >> 19) - kSegmentZero;
    out[i] = static_cast<std::uint8_t>(code ^ (0xFF ^ (sign & 0x80)));
  }
}

// in holds values of encodedBits(c).
void storeIntegers(const std::int32_t* in, const SampleCoding& c, std::uint8_t* out,
                   std::size_t n) {
  if (c.encoding == Encoding::MuLaw) return muLawEncode(in, out, n);
  if (c.encoding == Encoding::ALaw) {
    const std::uint8_t* table = tables().aEncode.data();
    constexpr std::int32_t half = std::int32_t{1} << (kALawBits - 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = table[std::min(in[i] + half, 2 * half - 1)];
    return;
  }
  const std::uint32_t flip = signFlip(c);
  switch (c.bits) {
    case 8:
      return storeInts<1, false>(in, flip, out, n);
    case 16:
      return c.bigEndian ? storeInts<2, true>(in, flip, out, n)
                         : storeInts<2, false>(in, flip, out, n);
    case 24:
      return c.bigEndian ? storeInts<3, true>(in, flip, out, n)
                         : storeInts<3, false>(in, flip, out, n);
    default:
      return c.bigEndian ? storeInts<4, true>(in, flip, out, n)
                         : storeInts<4, false>(in, flip, out, n);
  }
}

// Rounded to the nearest step of the narrower width, halves to even, and clipped: what the float
// detour gave for sources of up to 24 bits (they are exact in a float).
void narrowInts(std::int32_t* v, unsigned from, unsigned to, std::size_t n) {
  const unsigned by = from - to;
  const std::int32_t half = std::int32_t{1} << (by - 1);
  const std::int32_t low = (std::int32_t{1} << by) - 1;
  const std::int32_t top = (std::int32_t{1} << (to - 1)) - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t q = v[i] >> by;
    const std::int32_t r = v[i] & low;
    const std::int32_t up = (r > half) | ((r == half) & q);
    v[i] = std::min(q + up, top);
  }
}

// To the nearest whole number, halves to even, as nearbyint in the default rounding mode; but in
// two additions the vectoriser takes, where nearbyint is a library call per sample on processors
// without SSE4.1 (the baseline the build targets). For |x| up to 2^51.
inline double roundToEven(double x) {
  constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kMagic) - kMagic;
}

// From 32 bits the float detour rounded twice: to a float's 24 bits, then to the step. Kept, so
// the bytes stay those of every earlier conversion.
void narrowFrom32(std::int32_t* v, unsigned toBits, std::size_t n) {
  const double scale = std::ldexp(1.0, static_cast<int>(toBits) - 32);
  const double full = std::ldexp(1.0, static_cast<int>(toBits) - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double r = roundToEven(static_cast<double>(static_cast<float>(v[i])) * scale);
    v[i] = static_cast<std::int32_t>(r < full ? r : full - 1);
  }
}

// To the bits G.711 keeps, halves rounded up: SoX's rounding, whose mu-law and A-law bytes are
// the reference.
void roundHalfUp(std::int32_t* v, unsigned by, std::size_t n) {
  const std::int32_t half = std::int32_t{1} << (by - 1);
  // (v >> 1) + (half >> 1) cannot overflow where v + half could; the bit shifted out is below
  // the rounding's step.
  for (std::size_t i = 0; i < n; ++i)
    v[i] = ((v[i] >> 1) + (half >> 1) + (v[i] & half & 1)) >> (by - 1);
}

void changeWidth(std::int32_t* v, unsigned from, unsigned to, bool halfUp, std::size_t n) {
  if (to < from && halfUp) {
    roundHalfUp(v, from - to, n);
  } else if (to > from) {
    const unsigned by = to - from;
    for (std::size_t i = 0; i < n; ++i)
      v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[i]) << by);
  } else if (to < from) {
    if (from == 32)
      narrowFrom32(v, to, n);
    else
      narrowInts(v, from, to, n);
  }
}

template <typename T>
T swapped(T v) {
  if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(v)));
  } else {
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(v)));
  }
}

template <typename T>
void loadFloats(const std::uint8_t* in, bool big, double* out, std::size_t n) {
  const bool swap = big != (std::endian::native == std::endian::big);
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, in + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(swap ? swapped(v) : v);
  }
}

template <typename T>
void storeFloats(const double* in, bool big, std::uint8_t* out, std::size_t n) {
  const bool swap = big != (std::endian::native == std::endian::big);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = static_cast<T>(in[i]);
    const T w = swap ? swapped(v) : v;
    std::memcpy(out + i * sizeof(T), &w, sizeof(T));
  }
}

// Rounded to the nearest step of an integer whose full scale is full and clipped, not wrapped;
// NaN is silence. (Clipping before the rounding gives what rounding first did: full itself
// rounds to full.)
inline std::int32_t quantize(double v, double full) {
  double y = v * full;
  y = y == y ? y : 0.0;
  y = y < -full ? -full : y;
  y = y > full ? full : y;
  const double r = roundToEven(y);
  return static_cast<std::int32_t>(r < full ? r : full - 1);
}

// Float samples of a conversion that has a float side, in doubles (exact for every integer).
void loadReals(const std::uint8_t* in, const SampleCoding& c, double* out, std::int32_t* ints,
               std::size_t n) {
  if (c.isFloat()) {
    if (c.bits == 32)
      loadFloats<float>(in, c.bigEndian, out, n);
    else
      loadFloats<double>(in, c.bigEndian, out, n);
    return;
  }
  loadIntegers(in, c, ints, n);
  const double scale = std::ldexp(1.0, 1 - static_cast<int>(intBits(c)));
  for (std::size_t i = 0; i < n; ++i) out[i] = ints[i] * scale;
}

// Float samples to integers of up to 16 bits in float arithmetic, twice as many to a vector as in
// double and exact all the same: the product is exact and stays far below 2^22, where adding the
// magic number still rounds to a whole number.
template <bool Swap>
void floatsToNarrowInts(const std::uint8_t* in, unsigned bits, std::int32_t* out, std::size_t n) {
  const float full = std::ldexp(1.0f, static_cast<int>(bits) - 1);
  constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u;
    std::memcpy(&u, in + i * 4, 4);
    if constexpr (Swap) u = __builtin_bswap32(u);
    float y = std::bit_cast<float>(u) * full;
    y = y == y ? y : 0.0f;
    y = y < -full ? -full : y;
    y = y > full ? full : y;
    const float r = (y + kMagic) - kMagic;
    out[i] = static_cast<std::int32_t>(r < full ? r : full - 1);
  }
}

void floatsToNarrowInts(const std::uint8_t* in, bool big, unsigned bits, std::int32_t* out,
                        std::size_t n) {
  if (big != (std::endian::native == std::endian::big))
    floatsToNarrowInts<true>(in, bits, out, n);
  else
    floatsToNarrowInts<false>(in, bits, out, n);
}

void storeReals(const double* in, const SampleCoding& c, std::uint8_t* out, std::int32_t* ints,
                std::size_t n) {
  if (c.isFloat()) {
    if (c.bits == 32)
      storeFloats<float>(in, c.bigEndian, out, n);
    else
      storeFloats<double>(in, c.bigEndian, out, n);
    return;
  }
  const unsigned bits = encodedBits(c);
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  for (std::size_t i = 0; i < n; ++i) ints[i] = quantize(in[i], full);
  storeIntegers(ints, c, out, n);
}

}  // namespace

SampleCoding standardCoding(unsigned bits) {
  return {bits, bits == 8 ? Encoding::Unsigned : Encoding::Signed, false};
}

std::optional<std::string> codingProblem(const SampleCoding& c) {
  switch (c.encoding) {
    case Encoding::Signed:
    case Encoding::Unsigned:
      if (c.bits == 8 || c.bits == 16 || c.bits == 24 || c.bits == 32) return std::nullopt;
      return "integer samples are of 8, 16, 24 or 32 bits (here " + std::to_string(c.bits) + ")";
    case Encoding::Float:
      if (c.bits == 32 || c.bits == 64) return std::nullopt;
      return "float samples are of 32 or 64 bits (here " + std::to_string(c.bits) + ")";
    case Encoding::MuLaw:
    case Encoding::ALaw:
      if (c.bits == 8) return std::nullopt;
      return "mu-law and A-law samples are of 8 bits (here " + std::to_string(c.bits) + ")";
  }
  return std::nullopt;
}

std::string codingText(const SampleCoding& c) {
  if (c.encoding == Encoding::MuLaw) return "mu-law";
  if (c.encoding == Encoding::ALaw) return "A-law";
  std::string text = std::to_string(c.bits) + "-bit ";
  text += c.encoding == Encoding::Float    ? "float"
          : c.encoding == Encoding::Signed ? "signed"
                                           : "unsigned";
  if (c.bits > 8) text += c.bigEndian ? " big-endian" : " little-endian";
  return text;
}

// Outside the anonymous namespace: clang takes versions of an internal function for unused ones.
namespace samplecodec_detail {

// The block loops with every step inlined, once for the baseline and once for processors with
// AVX2, chosen at the first conversion (shared/cpu.h): the wider vectors take the steps at 0.5 to
// 0.9 of the time (figures in docs/components/telva.md). The arithmetic is integer or exact, so
// both give the same bytes. (clang takes no flatten beside a target, and inlines the steps
// without it.)
[[gnu::always_inline]] inline void blockLoops(const std::uint8_t* in, const SampleCoding& from,
                                              std::uint8_t* out, const SampleCoding& to,
                                              std::size_t n) {
  std::array<std::int32_t, kChunk> ints;
  if (!from.isFloat() && !to.isFloat()) {
    const unsigned a = intBits(from);
    const unsigned b = encodedBits(to);
    for (std::size_t done = 0; done < n; done += kChunk) {
      const std::size_t m = std::min(kChunk, n - done);
      loadIntegers(in + done * from.bytes(), from, ints.data(), m);
      changeWidth(ints.data(), a, b, to.companded(), m);
      storeIntegers(ints.data(), to, out + done * to.bytes(), m);
    }
    return;
  }
  if (from.isFloat() && from.bits == 32 && !to.isFloat() && encodedBits(to) <= 16) {
    for (std::size_t done = 0; done < n; done += kChunk) {
      const std::size_t m = std::min(kChunk, n - done);
      floatsToNarrowInts(in + done * 4, from.bigEndian, encodedBits(to), ints.data(), m);
      storeIntegers(ints.data(), to, out + done * to.bytes(), m);
    }
    return;
  }
  std::array<double, kChunk> reals;
  for (std::size_t done = 0; done < n; done += kChunk) {
    const std::size_t m = std::min(kChunk, n - done);
    loadReals(in + done * from.bytes(), from, reals.data(), ints.data(), m);
    storeReals(reals.data(), to, out + done * to.bytes(), ints.data(), m);
  }
}

#if defined(__clang__)
#define TELVA_BLOCK_LOOPS(...) __attribute__((noinline __VA_ARGS__))
#else
#define TELVA_BLOCK_LOOPS(...) __attribute__((noinline, flatten __VA_ARGS__))
#endif
TELVA_BLOCK_LOOPS()
void convertBlocksBaseline(const std::uint8_t* in, const SampleCoding& from, std::uint8_t* out,
                           const SampleCoding& to, std::size_t n) {
  blockLoops(in, from, out, to, n);
}

TELVA_BLOCK_LOOPS(, target("avx2"))
void convertBlocksAvx2(const std::uint8_t* in, const SampleCoding& from, std::uint8_t* out,
                       const SampleCoding& to, std::size_t n) {
  blockLoops(in, from, out, to, n);
}

#undef TELVA_BLOCK_LOOPS

// 24 to 16-bit little-endian signed, the commonest reduction, whose loads of three bytes cost
// most of the block loop even in AVX2: here one byte shuffle spreads eight samples into the tops
// of eight words, the rounding is done on all of them at once, and the saturating pack is the
// clipping (only 32767 + 1 can exceed the top). How many samples it converted; without AVX2 the
// block loop takes them all.
__attribute__((target("avx2"))) std::size_t narrow24To16Avx2(const std::uint8_t* in,
                                                             std::uint8_t* out, std::size_t n) {
  const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  const __m256i half = _mm256_set1_epi32(0x80);
  std::size_t i = 0;
  // Each step loads 16 bytes at 12 past its eight samples' start: 28 of them must be there.
  for (; 3 * i + 28 <= 3 * n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i + 12));
    const __m256i w =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    const __m256i q = _mm256_srai_epi32(w, 16);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(w, 8), lowByte);
    // up by one above the half step, and at it when q is odd (halves to even)
    const __m256i up =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(r, half), one),
                        _mm256_and_si256(_mm256_cmpeq_epi32(r, half), _mm256_and_si256(q, one)));
    const __m256i packed = _mm256_packs_epi32(_mm256_add_epi32(q, up), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
  }
  return i;
}

}  // namespace samplecodec_detail

void convertSamples(const std::uint8_t* in, const SampleCoding& from, std::uint8_t* out,
                    const SampleCoding& to, std::size_t n) {
  if (from == to) {
    std::memcpy(out, in, n * from.bytes());
    return;
  }
  using namespace samplecodec_detail;
  const bool avx2 = canRunAvx2();
  std::size_t done = 0;
  if (avx2 && from == standardCoding(24) && to == standardCoding(16))
    done = narrow24To16Avx2(in, out, n);
  (avx2 ? convertBlocksAvx2 : convertBlocksBaseline)(in + done * from.bytes(), from,
                                                     out + done * to.bytes(), to, n - done);
}

void decodeSamples(const std::uint8_t* in, const SampleCoding& from, float* out, std::size_t n) {
  if (from.isFloat()) {
    std::array<double, kChunk> reals;
    for (std::size_t done = 0; done < n; done += kChunk) {
      const std::size_t m = std::min(kChunk, n - done);
      if (from.bits == 32)
        loadFloats<float>(in + done * 4, from.bigEndian, reals.data(), m);
      else
        loadFloats<double>(in + done * 8, from.bigEndian, reals.data(), m);
      for (std::size_t i = 0; i < m; ++i) out[done + i] = static_cast<float>(reals[i]);
    }
    return;
  }
  std::array<std::int32_t, kChunk> ints;
  const float scale = std::ldexp(1.0f, 1 - static_cast<int>(intBits(from)));
  for (std::size_t done = 0; done < n; done += kChunk) {
    const std::size_t m = std::min(kChunk, n - done);
    loadIntegers(in + done * from.bytes(), from, ints.data(), m);
    for (std::size_t i = 0; i < m; ++i) out[done + i] = static_cast<float>(ints[i]) * scale;
  }
}

void encodeSamples(const float* in, const SampleCoding& to, std::uint8_t* out, std::size_t n) {
  if (to.isFloat()) {
    std::array<double, kChunk> reals;
    for (std::size_t done = 0; done < n; done += kChunk) {
      const std::size_t m = std::min(kChunk, n - done);
      for (std::size_t i = 0; i < m; ++i) reals[i] = in[done + i];
      if (to.bits == 32)
        storeFloats<float>(reals.data(), to.bigEndian, out + done * 4, m);
      else
        storeFloats<double>(reals.data(), to.bigEndian, out + done * 8, m);
    }
    return;
  }
  std::array<std::int32_t, kChunk> ints;
  const unsigned bits = encodedBits(to);
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  for (std::size_t done = 0; done < n; done += kChunk) {
    const std::size_t m = std::min(kChunk, n - done);
    for (std::size_t i = 0; i < m; ++i) ints[i] = quantize(in[done + i], full);
    storeIntegers(ints.data(), to, out + done * to.bytes(), m);
  }
}

ChannelMap ChannelMap::byDefault(unsigned inChannels, unsigned outChannels) {
  ChannelMap map;
  map.inputs.resize(outChannels);
  if (outChannels >= inChannels) {
    for (unsigned j = 0; j < outChannels; ++j) map.inputs[j] = {j % inChannels};
  } else {
    for (unsigned i = 0; i < inChannels; ++i) map.inputs[i % outChannels].push_back(i);
  }
  return map;
}

std::optional<ChannelMap> ChannelMap::parse(const std::string& text, unsigned inChannels,
                                            std::string& why) {
  ChannelMap map;
  std::istringstream words(text);
  std::string word;
  const auto channel = [&](const std::string& t, unsigned& v) {
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos) {
      why = "\"" + t + "\" is not a channel number";
      return false;
    }
    v = static_cast<unsigned>(std::stoul(t));
    if (v > inChannels) {
      why = "channel " + t + " is not there: the input has " + std::to_string(inChannels);
      return false;
    }
    return true;
  };
  while (words >> word) {
    std::vector<unsigned> inputs;
    std::size_t start = 0;
    while (start <= word.size()) {
      const std::size_t comma = std::min(word.find(',', start), word.size());
      const std::string part = word.substr(start, comma - start);
      start = comma + 1;
      if (part == "-" || part == "0") continue;
      const std::size_t dash = part.find('-');
      unsigned first = 0;
      unsigned last = 0;
      if (dash == std::string::npos) {
        if (!channel(part, first)) return std::nullopt;
        last = first;
      } else if (!channel(part.substr(0, dash), first) || !channel(part.substr(dash + 1), last)) {
        return std::nullopt;
      }
      if (first == 0 || last < first) {
        why = "\"" + part + "\" names no channel";
        return std::nullopt;
      }
      for (unsigned c = first; c <= last; ++c) inputs.push_back(c - 1);
    }
    map.inputs.push_back(std::move(inputs));
  }
  if (map.inputs.empty()) {
    why = "names no output channel";
    return std::nullopt;
  }
  return map;
}

bool ChannelMap::identity(unsigned inChannels) const {
  if (inputs.size() != inChannels) return false;
  for (unsigned j = 0; j < inChannels; ++j)
    if (inputs[j].size() != 1 || inputs[j][0] != j) return false;
  return true;
}

void mixFrames(const float* in, unsigned inChannels, const ChannelMap& map, float* out,
               std::size_t frames) {
  const std::size_t outChannels = map.inputs.size();
  for (std::size_t f = 0; f < frames; ++f, in += inChannels, out += outChannels) {
    for (std::size_t j = 0; j < outChannels; ++j) {
      const auto& from = map.inputs[j];
      if (from.size() == 1) {
        out[j] = in[from[0]];
        continue;
      }
      float sum = 0;
      for (unsigned c : from) sum += in[c];
      out[j] = from.empty() ? 0.0f : sum / static_cast<float>(from.size());
    }
  }
}

}  // namespace telva
