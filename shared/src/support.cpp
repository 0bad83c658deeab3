/*
 * Small helpers for memory, profile numbers, string comparison and audio lengths. PrfReadLong and
 * DecimalToLong share the parser leadingDecimal, which reports whether it found a number so that
 * each can apply its own fallback. The audio conversions work in double and pass through
 * heldTo32Bits, which clamps before the cast back to an integer.
 */
#include "shared/support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "os2/dos.h"
#include "prf/prf.h"

namespace {

constexpr ULONG kMemSlack = 1000;
constexpr ULONG kNumberBuffer = 32;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading decimal number of a text; false when it holds none.
bool leadingDecimal(PCSZ psz, LONG& value) {
  // On a false return the value is left untouched.
  if (psz == nullptr) return false;
  while (isSpace(*psz)) ++psz;
  bool negative = false;
  if (*psz == '+' || *psz == '-') negative = *psz++ == '-';
  if (*psz < '0' || *psz > '9') return false;
  ULONG v = 0;
  // Unsigned arithmetic makes overflow wrap in a defined way: "4294967297" reads as 1. Parsing
  // stops at the first non-digit, so "12abc" reads as 12.
  for (; *psz >= '0' && *psz <= '9'; ++psz) v = v * 10u + static_cast<ULONG>(*psz - '0');
  // Negating while still unsigned lets "-2147483648" come out right, though its digits alone
  // exceed the largest LONG.
  value = static_cast<LONG>(negative ? 0u - v : v);
  return true;
}

ULONG heldTo32Bits(double v) {
  // Written as a negated test so that NaN also gives 0.
  if (!(v > 0)) return 0;
  if (v >= 4294967296.0) return std::numeric_limits<ULONG>::max();
  return static_cast<ULONG>(v);
}

}  // namespace

ULONG QueryJapaneseCp() { return os2::japaneseCodePageInUse() ? 1 : 0; }

PVOID MemAlloc(ULONG cb) {
  // Without this test the added slack could wrap and give a block far smaller than asked.
  if (cb > std::numeric_limits<ULONG>::max() - kMemSlack) return nullptr;
  const ULONG size = cb + kMemSlack;
  PVOID p = nullptr;
  if (DosAllocMem(&p, size, PAG_READ | PAG_WRITE | PAG_EXECUTE) != NO_ERROR) return nullptr;
  // A block that could not be committed is of no use to anyone: hand back nothing.
  if (DosSetMem(p, size, PAG_COMMIT | PAG_DEFAULT) != NO_ERROR) {
    DosFreeMem(p);
    return nullptr;
  }
  return p;
}

APIRET MemFree(PVOID pb) { return DosFreeMem(pb); }

BOOL PrfWriteLong(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lValue) {
  std::array<char, kNumberBuffer> text{};
  // The longest text, "-2147483648", has 11 characters and fits the buffer easily.
  std::snprintf(text.data(), text.size(), "%ld", static_cast<long>(lValue));
  return PrfWriteProfileString(hini, pszApp, pszKey, text.data());
}

LONG PrfReadLong(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lDefault) {
  std::array<char, kNumberBuffer> def{};
  std::snprintf(def.data(), def.size(), "%ld", static_cast<long>(lDefault));
  std::array<char, kNumberBuffer> text{};
  // The default goes in as text, so a missing key is parsed like a stored one.
  PrfQueryProfileString(hini, pszApp, pszKey, def.data(), text.data(), kNumberBuffer);
  LONG value = lDefault;
  // Covers a key that exists but holds no number, such as "abc".
  return leadingDecimal(text.data(), value) ? value : lDefault;
}

ULONG PrfReadFlag(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lDefault) {
  return PrfReadLong(hini, pszApp, pszKey, lDefault) != 0 ? 1 : 0;
}

ULONG StringsEqual(PCSZ psz1, PCSZ psz2) {
  if (psz1 == nullptr || psz2 == nullptr) return 0;
  while (*psz1 != '\0' && *psz1 == *psz2) {
    ++psz1;
    ++psz2;
  }
  // The loop stops at the first difference or at a common end; only the latter leaves equal
  // characters here.
  return *psz1 == *psz2 ? 1 : 0;
}

LONG DecimalToLong(PCSZ psz) {
  LONG value = 0;
  return leadingDecimal(psz, value) ? value : 0;
}

ULONG AudioMsToBytes(ULONG ulMs, const MMAUDIOHEADER* pHeader) {
  if (ulMs == 0 || pHeader == nullptr) return 0;
  // 0.000125 is 1/8000: bits to bytes and milliseconds to seconds. Stereo 16-bit at 44100 for 1000
  // ms gives 176400 bytes.
  return heldTo32Bits(static_cast<double>(pHeader->usChannels) * static_cast<double>(pHeader->ulSamplesPerSec) *
                      static_cast<double>(pHeader->usBitsPerSample) * static_cast<double>(ulMs) * 0.000125);
}

ULONG AudioBytesToMs(ULONG ulBytes, const MMAUDIOHEADER* pHeader) {
  if (ulBytes == 0 || pHeader == nullptr) return 0;
  const ULONG p = static_cast<ULONG>(pHeader->usChannels) * pHeader->ulSamplesPerSec *
                  static_cast<ULONG>(pHeader->usBitsPerSample);
  // Any missing format field makes the product 0, which would be a division by zero below.
  if (p == 0) return 0;
  return heldTo32Bits(static_cast<double>(ulBytes) * 1000.0 / (static_cast<double>(p) * 0.125));
}

ULONG FillAudioHeader(PMMAUDIOHEADER pHeader, LONG lLength) {
  if (pHeader == nullptr) return 1;
  // A missing channel count becomes mono, and this stays in the header even when the next test
  // returns 1.
  if (pHeader->usChannels == 0) pHeader->usChannels = 1;
  if (pHeader->usBitsPerSample == 0 || pHeader->ulSamplesPerSec == 0) return 1;
  const ULONG frameBits = static_cast<ULONG>(pHeader->usChannels) * pHeader->usBitsPerSample;
  pHeader->usBlockAlign = static_cast<USHORT>(frameBits / 8);
  // The product is taken in 64 bits before the division: 44100 * 32 / 8 gives 176400.
  pHeader->ulAvgBytesPerSec =
      static_cast<ULONG>(static_cast<std::uint64_t>(pHeader->ulSamplesPerSec) * frameBits / 8);
  pHeader->ulHeaderLength = sizeof(MMAUDIOHEADER);
  pHeader->ulMediaType = MMIO_MEDIATYPE_AUDIO;
  pHeader->ulReserved = 2;
  pHeader->usFormatTag = WAVE_FORMAT_PCM;
  if (lLength != -1) {
    pHeader->ulAudioLengthInBytes = static_cast<ULONG>(lLength);
    // Uses the header's own channels, rate and bits, so the mono default must already be in place.
    pHeader->ulAudioLengthInMS = AudioBytesToMs(static_cast<ULONG>(lLength), pHeader);
  }
  return 0;
}
