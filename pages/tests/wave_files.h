// WAV files of PCM (16-bit unless asked) as the analyzer's tests make and read them.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "iop_env.h"
#include "os2/types.h"

namespace wavefiles {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void put32(Bytes& b, ULONG v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline ULONG get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<ULONG>(b[at + 3]) << 24);
}
inline unsigned get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// The 44-byte header of a canonical file whose data, of dataBytes, follows it; the benches
// write long files as this header and a data part of their own.
inline Bytes waveHeader(ULONG rate, unsigned channels, std::size_t dataBytes, unsigned bits = 16) {
  const unsigned frame = channels * ((bits + 7) / 8);
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, static_cast<ULONG>(36 + dataBytes));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * frame);
  put16(b, frame);
  put16(b, bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, static_cast<ULONG>(dataBytes));
  return b;
}

inline Bytes waveFile(ULONG rate, unsigned channels, const Bytes& data, unsigned bits = 16) {
  Bytes b = waveHeader(rate, channels, data.size(), bits);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct Wave {
  unsigned tag = 0, channels = 0, bits = 0;
  ULONG rate = 0;
  Bytes data;
};

inline std::optional<Wave> readWave(const std::filesystem::path& p) {
  const Bytes b = iopenv::readFileBytes(p);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return std::nullopt;
  Wave w;
  bool haveData = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const ULONG size = get32(b, at + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && body + 16 <= b.size()) {
      w.tag = get16(b, body);
      w.channels = get16(b, body + 2);
      w.rate = get32(b, body + 4);
      w.bits = get16(b, body + 14);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      const std::size_t end = std::min<std::size_t>(b.size(), body + size);
      w.data.assign(b.begin() + static_cast<std::ptrdiff_t>(body), b.begin() + static_cast<std::ptrdiff_t>(end));
      haveData = true;
    }
    at = body + size + (size & 1);
  }
  if (!haveData) return std::nullopt;
  return w;
}

// The samples of a WAV file's data chunk, empty when it has none.
inline Bytes waveData(const std::filesystem::path& p) {
  const std::optional<Wave> w = readWave(p);
  return w ? w->data : Bytes{};
}

}  // namespace wavefiles
