#include "translate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// This is the inner loop of every read: each step is its own pass written so that the compiler
// can vectorise it, and nothing is allocated or copied.
namespace {

void invertTopBit(BYTE* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(p[i] ^ 0x80);
}

void foldBelowMidpoint(BYTE* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE b = p[i];
    p[i] = b < 0x80 ? static_cast<BYTE>(0x80 - b) : b;
  }
}

void copyFirstOfPair(BYTE* p, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; i += 2) p[i + 1] = p[i];
}

// The stretch may start at any address (a loop jump can leave it at an odd one), so words are
// moved with memcpy, which compiles to plain unaligned loads.
void swapPairs(BYTE* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
    std::memcpy(p + i, &w, 8);
  }
  for (; i + 1 < n; i += 2) {
    const BYTE b = p[i];
    p[i] = p[i + 1];
    p[i + 1] = b;
  }
}

}  // namespace

void TranslateSamples(std::span<BYTE> buffer, USHORT usBitsPerSample, bool fInvert,
                      bool fIgnore2nd, bool fSwap, bool fInvert2) {
  BYTE* p = buffer.data();
  const std::size_t n = buffer.size();
  if (p == nullptr || n == 0) return;
  if (usBitsPerSample == 8) {
    if (fInvert) invertTopBit(p, n);
    if (fInvert2) foldBelowMidpoint(p, n);
    if (fIgnore2nd) copyFirstOfPair(p, n);
  } else if (usBitsPerSample == 16) {
    if (fSwap) swapPairs(p, n);
  }
}
