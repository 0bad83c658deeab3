/*
 * Compares the sample layout guessed from a file's raw bytes with the one the profile settings and
 * the header imply, and logs one line when they differ. The file is opened a second time for this,
 * a few pieces are read, and that handle is closed before the guess runs. Other outcomes, such as
 * a failed open or an unsure guess, return silently.
 */
#include "analyzer/layout_hint.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/log_page.h"
#include "prf/prf.h"
#include "shared/catalogue.h"
#include "shared/layoutguess.h"

namespace {

// Sure enough to speak up: above this, the benchmark's guesses are wrong in about 1 % of dumps.
constexpr double kSure = 0.8;

// A missing key falls back to "0", and only the exact text "1" counts as on.
bool flagOn(PCSZ key) {
  char value[8] = "";
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, key, "0", value, sizeof value);
  return std::strcmp(value, "1") == 0;
}

}  // namespace

void LogLayoutHint(const AnalyzerState* st, HMEDIAFILE file, const MMAUDIOHEADER& header,
                   ULONG dataLength) {
  if (file->formatInfo.fccIOProc != mmioFOURCC('T', 'E', 'L', 'V')) return;
  MMIOINFO info{};
  // The plain DOS procedure delivers the bytes untranslated, so the guess sees what is on disk.
  info.fccIOProc = FOURCC_DOS;
  HMMIO raw = mmioOpen(st->currentFile, &info, MMIO_READ | MMIO_DENYNONE);
  if (raw == NULLHANDLE) return;
  const LONG size = mmioSeek(raw, 0, SEEK_END);
  // A header block taken by the procedure gave the format: nothing was assumed.
  if (size < 0 || static_cast<ULONG>(size) != dataLength) {
    mmioClose(raw, 0);
    return;
  }
  std::vector<std::vector<std::uint8_t>> bytes;
  // A failed seek or read ends the loop, but the pieces already read still go to the guess.
  for (const auto& piece : layoutguess::planPieces(static_cast<std::uint64_t>(size))) {
    std::vector<std::uint8_t> b(piece.size);
    if (mmioSeek(raw, static_cast<LONG>(piece.offset), SEEK_SET) != static_cast<LONG>(piece.offset))
      break;
    const LONG got = mmioRead(raw, reinterpret_cast<PCHAR>(b.data()), static_cast<LONG>(b.size()));
    if (got <= 0) break;
    // A short read keeps only the bytes delivered, so the zero fill is not taken for samples.
    b.resize(static_cast<std::size_t>(got));
    bytes.push_back(std::move(b));
  }
  mmioClose(raw, 0);
  // The spans point into bytes, which must stay unchanged until the guess returns.
  const std::vector<std::span<const std::uint8_t>> pieces(bytes.begin(), bytes.end());
  const layoutguess::Result r = layoutguess::guess(pieces);
  if (r.verdict != layoutguess::Verdict::Raw || r.candidates.front().confidence < kSure) return;
  const layoutguess::Layout& guessed = r.candidates.front().layout;
  // What the settings read the bytes as: their size and channels, signed 8-bit samples when
  // inverted, big-endian 16-bit ones when swapped.
  layoutguess::Layout assumed;
  assumed.bits = header.usBitsPerSample;
  assumed.channels = header.usChannels;
  assumed.encoding = header.usBitsPerSample == 8 && !flagOn("ECV_INVERT")
                         ? layoutguess::Encoding::Unsigned
                         : layoutguess::Encoding::Signed;
  assumed.bigEndian = header.usBitsPerSample == 16 && flagOn("ECV_SWAP");
  // Byte order is left out for 8-bit samples, as a single byte has none.
  if (guessed.bits == assumed.bits && guessed.channels == assumed.channels &&
      guessed.encoding == assumed.encoding &&
      (guessed.bits == 8 || guessed.bigEndian == assumed.bigEndian))
    return;
  char line[256];
  std::snprintf(line, sizeof line, "LAYOUT GUESS: %s (%.0f%%), not %s as the settings assume",
                guessed.describe().c_str(), r.candidates.front().confidence * 100,
                assumed.describe().c_str());
  LogLine(line);
}
