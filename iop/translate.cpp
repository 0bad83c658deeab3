#include "translate.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/cpu.h"

// This is the inner loop of every read. Each step is its own pass over the stretch, nothing is
// allocated or copied. A stretch may start at any address (a loop jump can leave it at an odd
// one), so vectors are moved with memcpy, which compiles to plain unaligned loads and stores. The
// vector types are the compiler's portable extension; each pass is built for AVX2 and for the
// baseline, and the first choice of a translation asks the processor which one it can run
// (shared/cpu.h says why not through the compiler's function versions).
namespace {

constexpr std::size_t kLaneBytes = 32;
using ByteLanes = std::uint8_t __attribute__((vector_size(kLaneBytes)));
using WordLanes = std::uint16_t __attribute__((vector_size(kLaneBytes)));
// Byte pairs are handled as 16-bit lanes: the first byte of a pair is the low byte.
static_assert(std::endian::native == std::endian::little);

// By reference, never by value: a vector in a call would change the calling convention between
// the AVX2 and the baseline build.
template <class Lanes>
[[gnu::always_inline]] inline void load(Lanes& v, const BYTE* p) {
  std::memcpy(&v, p, sizeof v);
}
template <class Lanes>
[[gnu::always_inline]] inline void store(BYTE* p, const Lanes& v) {
  std::memcpy(p, &v, sizeof v);
}

// The bodies of the passes that are the same for both machines, built into each.
[[gnu::always_inline]] inline void invertTopBit(BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + kLaneBytes <= n; i += kLaneBytes) {
    ByteLanes v;
    load(v, p + i);
    store(p + i, static_cast<ByteLanes>(v ^ 0x80));
  }
  for (; i < n; ++i) p[i] = static_cast<BYTE>(p[i] ^ 0x80);
}

// Bytes below 0x80 become 0x80 minus themselves.
[[gnu::always_inline]] inline void foldBelowMidpoint(BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + kLaneBytes <= n; i += kLaneBytes) {
    ByteLanes v;
    load(v, p + i);
    const auto below = reinterpret_cast<ByteLanes>(v < 0x80);
    store(p + i, static_cast<ByteLanes>((v & ~below) | ((0x80 - v) & below)));
  }
  for (; i < n; ++i) {
    const BYTE b = p[i];
    p[i] = b < 0x80 ? static_cast<BYTE>(0x80 - b) : b;
  }
}

[[gnu::always_inline]] inline void copyFirstOfPair(BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + kLaneBytes <= n; i += kLaneBytes) {
    WordLanes w;
    load(w, p + i);
    w &= 0x00FF;
    store(p + i, static_cast<WordLanes>(w | (w << 8)));
  }
  for (; i + 1 < n; i += 2) p[i + 1] = p[i];
}

void swapLastPairs(BYTE* p, std::size_t i, std::size_t n) {
  for (; i + 1 < n; i += 2) {
    const BYTE b = p[i];
    p[i] = p[i + 1];
    p[i + 1] = b;
  }
}

// The swap is the common translation of 16-bit files and costs most, so it has a body of its own
// for AVX2: one byte shuffle per vector instead of two shifts and an or, four vectors a step.
void swapPairsBaseline(BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 * kLaneBytes <= n; i += 2 * kLaneBytes) {
    WordLanes a, b;
    load(a, p + i);
    load(b, p + i + kLaneBytes);
    store(p + i, static_cast<WordLanes>((a << 8) | (a >> 8)));
    store(p + i + kLaneBytes, static_cast<WordLanes>((b << 8) | (b >> 8)));
  }
  swapLastPairs(p, i, n);
}

#define TELVA_SWAP_PAIRS(v)                                                                       \
  __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19, \
                          18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30)

// The read has just filled the stretch front to back, so its end is what the first-level cache
// still holds: working from the end back finds those lines before the pass evicts them, which
// took two to three points off the swap's cost over a 64 KiB read. The vectors are put on 32-byte
// boundaries where an even number of leading bytes gets them there (a stretch at an odd address
// has every pair across a boundary): a vector split over two cache lines costs a third more.
__attribute__((target("avx2"))) void swapPairsAvx2(BYTE* p, std::size_t n) {
  constexpr std::size_t kStep = 4 * kLaneBytes;
  const std::size_t pairs = n & ~std::size_t{1};
  std::size_t head = (kLaneBytes - reinterpret_cast<std::uintptr_t>(p) % kLaneBytes) % kLaneBytes;
  if (head % 2 != 0 || head > pairs) head = 0;
  const std::size_t end = head + (pairs - head) / kLaneBytes * kLaneBytes;
  std::size_t i = end;
  for (; i >= head + kStep; i -= kStep) {
    BYTE* q = p + i - kStep;
    ByteLanes a, b, c, d;
    load(a, q);
    load(b, q + kLaneBytes);
    load(c, q + 2 * kLaneBytes);
    load(d, q + 3 * kLaneBytes);
    store(q, static_cast<ByteLanes>(TELVA_SWAP_PAIRS(a)));
    store(q + kLaneBytes, static_cast<ByteLanes>(TELVA_SWAP_PAIRS(b)));
    store(q + 2 * kLaneBytes, static_cast<ByteLanes>(TELVA_SWAP_PAIRS(c)));
    store(q + 3 * kLaneBytes, static_cast<ByteLanes>(TELVA_SWAP_PAIRS(d)));
  }
  for (; i >= head + kLaneBytes; i -= kLaneBytes) {
    ByteLanes a;
    load(a, p + i - kLaneBytes);
    store(p + i - kLaneBytes, static_cast<ByteLanes>(TELVA_SWAP_PAIRS(a)));
  }
  swapLastPairs(p, 0, head);
  swapLastPairs(p, end, n);
}

#undef TELVA_SWAP_PAIRS

void invertTopBitBaseline(BYTE* p, std::size_t n) { invertTopBit(p, n); }
void foldBelowMidpointBaseline(BYTE* p, std::size_t n) { foldBelowMidpoint(p, n); }
void copyFirstOfPairBaseline(BYTE* p, std::size_t n) { copyFirstOfPair(p, n); }
__attribute__((target("avx2"))) void invertTopBitAvx2(BYTE* p, std::size_t n) {
  invertTopBit(p, n);
}
__attribute__((target("avx2"))) void foldBelowMidpointAvx2(BYTE* p, std::size_t n) {
  foldBelowMidpoint(p, n);
}
__attribute__((target("avx2"))) void copyFirstOfPairAvx2(BYTE* p, std::size_t n) {
  copyFirstOfPair(p, n);
}

struct Passes {
  TranslationStep invertTopBit, foldBelowMidpoint, copyFirstOfPair, swapPairs;
};

const Passes& passes() {
  static const Passes chosen =
      telva::canRunAvx2()
          ? Passes{invertTopBitAvx2, foldBelowMidpointAvx2, copyFirstOfPairAvx2, swapPairsAvx2}
          : Passes{invertTopBitBaseline, foldBelowMidpointBaseline, copyFirstOfPairBaseline,
                   swapPairsBaseline};
  return chosen;
}

}  // namespace

TranslationSteps ChooseTranslation(USHORT usBitsPerSample, bool fInvert, bool fIgnore2nd,
                                   bool fSwap, bool fInvert2) {
  TranslationSteps s;
  const auto add = [&s](TranslationStep step) { s.step[s.count++] = step; };
  if (usBitsPerSample == 8) {
    if (fInvert) add(passes().invertTopBit);
    if (fInvert2) add(passes().foldBelowMidpoint);
    if (fIgnore2nd) add(passes().copyFirstOfPair);
  } else if (usBitsPerSample == 16) {
    if (fSwap) add(passes().swapPairs);
  }
  return s;
}

void RunTranslation(const TranslationSteps& steps, std::span<BYTE> buffer) {
  BYTE* p = buffer.data();
  const std::size_t n = buffer.size();
  if (p == nullptr || n == 0) return;
  for (std::size_t i = 0; i < steps.count; ++i) steps.step[i](p, n);
}

void TranslateSamples(std::span<BYTE> buffer, USHORT usBitsPerSample, bool fInvert, bool fIgnore2nd,
                      bool fSwap, bool fInvert2) {
  RunTranslation(ChooseTranslation(usBitsPerSample, fInvert, fIgnore2nd, fSwap, fInvert2), buffer);
}
