// The walk of readPlainWave (riff_wave.h). It takes the files on which libsndfile's WAVE header
// reader, in its versions, is sure to come to the same: every chunk has a name of text and lies
// inside the file, an odd chunk is followed by a pad byte that is not text (older versions skip
// an unknown chunk without its pad byte and then step over what is not a name one byte at a
// time; newer ones skip the pad byte), odd data is the last chunk, and the walk goes on after the
// data chunk to the end of the file, as libsndfile's does. Every other case it declines.
#include "riff_wave.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace mmio::procs::riff {
namespace {

constexpr std::int64_t kMostHeaderChunk = 1 << 16;  // LIST and smpl chunks read whole
// libsndfile skips a text of a list that is longer than its buffer without counting it, and then
// reads on past the list's end; texts longer than this are left to it.
constexpr std::uint32_t kMostListText = 1024;
constexpr int kMaxChannels = 256;

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool text(const unsigned char* id) {
  return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}
bool is(const unsigned char* id, std::string_view name) {
  return std::memcmp(id, name.data(), 4) == 0;
}

// The header's bytes: the first block read once, anything beyond straight from the file.
class Header {
 public:
  Header(const ReadAt& read, std::int64_t length) : read_(read), length_(length) {
    head_.resize(static_cast<std::size_t>(std::min<std::int64_t>(length, 4096)));
    const std::int64_t got = read_(0, head_.data(), head_.size());
    head_.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  }
  // Exactly n bytes at `at`, or false.
  bool get(std::int64_t at, unsigned char* out, std::size_t n) const {
    if (at < 0 || at + static_cast<std::int64_t>(n) > length_) return false;
    if (n == 0) return true;
    if (at + static_cast<std::int64_t>(n) <= static_cast<std::int64_t>(head_.size())) {
      std::memcpy(out, head_.data() + at, n);
      return true;
    }
    return read_(at, out, n) == static_cast<std::int64_t>(n);
  }
  std::int64_t length() const { return length_; }

 private:
  const ReadAt& read_;
  std::int64_t length_;
  std::vector<unsigned char> head_;
};

// The GUID of the subformats of WAVE_FORMAT_EXTENSIBLE, after its first four bytes (the tag).
constexpr std::array<unsigned char, 12> kGuidTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format chunk's body: the subtype and the bytes per sample, or false.
bool readFormat(const unsigned char* b, std::uint32_t size, WaveLayout& w) {
  if (size < 16) return false;
  std::uint32_t tag = le16(b);
  const int channels = le16(b + 2);
  const std::uint32_t rate = le32(b + 4);
  const int align = le16(b + 12);
  const int bits = le16(b + 14);
  if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > INT_MAX) return false;
  int major = SF_FORMAT_WAV;
  if (tag == 0xFFFE) {
    if (size < 40 || std::memcmp(b + 28, kGuidTail.data(), kGuidTail.size()) != 0) return false;
    tag = le32(b + 24);
    major = SF_FORMAT_WAVEX;
  } else if (tag == WAVE_FORMAT_PCM && bits == 24 && align == 4 * channels) {
    return false;  // 24 bits in 4-byte frames, or float mislabelled: libsndfile guesses which
  }
  int subtype = 0;
  int bytes = 0;
  switch (tag) {
    case WAVE_FORMAT_PCM:
      bytes = bits / 8;
      if (bits % 8 != 0 || bytes < 1 || bytes > 4) return false;
      subtype = std::array{SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24,
                           SF_FORMAT_PCM_32}[static_cast<std::size_t>(bytes - 1)];
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      if (bits != 32 && bits != 64) return false;
      bytes = bits / 8;
      subtype = bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (bits != 8) return false;
      bytes = 1;
      subtype = tag == WAVE_FORMAT_ALAW ? SF_FORMAT_ALAW : SF_FORMAT_ULAW;
      break;
    default:
      return false;
  }
  w.format = major | subtype;
  w.channels = channels;
  w.samplerate = static_cast<int>(rate);
  w.storedBytes = bytes;
  return true;
}

// An INFO list of text chunks that fill it exactly; its end, or -1.
std::int64_t skipInfoList(const Header& h, std::int64_t start) {
  unsigned char size[4];
  if (!h.get(start + 4, size, 4)) return -1;
  const auto length = static_cast<std::int32_t>(le32(size));
  if (length <= 8 || length > kMostHeaderChunk || start + 4 + length > h.length()) return -1;
  std::vector<unsigned char> body(static_cast<std::size_t>(length));
  if (!h.get(start + 8, body.data(), body.size()) || !is(body.data(), "INFO")) return -1;
  std::int64_t at = 4;
  while (at < length) {
    if (at + 8 > length) return -1;
    const unsigned char* id = body.data() + at;
    const std::uint32_t n = le32(id + 4);
    if (!text(id) || is(id, "data") || is(id, "INFO") || is(id, "adtl") || is(id, "labl") ||
        is(id, "exif") || n > kMostListText)
      return -1;
    at += 8 + n + (n & 1);
  }
  return at == length ? start + 8 + length : -1;
}

// The smpl chunk (of even size): its end, or -1; its first loop as libsndfile's instrument gives
// it (the end one past the last frame looped).
std::int64_t readSampler(const Header& h, std::int64_t start, std::optional<MMLOOPREGION>& loop) {
  unsigned char size[4];
  if (!h.get(start + 4, size, 4)) return -1;
  const std::uint32_t length = le32(size);
  if (length < 36 || length > kMostHeaderChunk || start + 8 + length > h.length()) return -1;
  std::vector<unsigned char> body(length);
  if (!h.get(start + 8, body.data(), body.size())) return -1;
  // Loops that the chunk holds, no more than the instrument takes: a count beyond them is read
  // differently by libsndfile's versions, and such a file is left to it.
  const std::uint32_t count = le32(body.data() + 28);
  if (count > 16 || 36 + 24 * std::int64_t{count} > length) return -1;
  if (count >= 1) {
    const unsigned char* first = body.data() + 36;
    const std::uint32_t type = le32(first + 4);
    // Forward, alternating and backward loops; another type is no loop.
    if (type <= 2) loop = MMLOOPREGION{le32(first + 8), le32(first + 12) + 1, le32(first + 20)};
  }
  return start + 8 + length;
}

}  // namespace

std::optional<WaveLayout> readPlainWave(const ReadAt& read, std::int64_t length) {
  if (length <= 16) return std::nullopt;
  const Header h(read, length);
  unsigned char top[12];
  if (!h.get(0, top, 12) || !is(top, "RIFF") || !is(top + 8, "WAVE")) return std::nullopt;
  std::int64_t riffSize = le32(top + 4);
  if (length < riffSize + 8) riffSize = 0;  // as libsndfile takes a size that the file belies

  WaveLayout w;
  bool haveFormat = false;
  bool haveData = false;
  bool haveSampler = false;
  std::int64_t at = 12;
  while (true) {
    unsigned char id[8];
    if (!h.get(at, id, 8) || !text(id)) return std::nullopt;
    const std::int64_t start = at;
    const std::uint32_t size = le32(id + 4);
    // libsndfile stops at a chunk as large as the file, which here is the end of what is sure.
    if (size >= length && !is(id, "data")) return std::nullopt;
    bool odd = (size & 1) != 0;
    if (is(id, "fmt ")) {
      if (haveFormat) return std::nullopt;
      std::vector<unsigned char> body(size);
      if (!h.get(start + 8, body.data(), size) || !readFormat(body.data(), size, w))
        return std::nullopt;
      haveFormat = true;
      at = start + 8 + size;
    } else if (is(id, "data")) {
      if (!haveFormat || haveData) return std::nullopt;
      haveData = true;
      w.dataOffset = start + 8;
      std::int64_t data = size;
      if (data == 0 && riffSize == 8 && length > 44) data = length - w.dataOffset;  // never closed
      data = std::min(data, length - w.dataOffset);
      w.frames = data / (static_cast<std::int64_t>(w.storedBytes) * w.channels);
      at = w.dataOffset + data;
      // What follows odd data is looked for at other places by other versions of libsndfile.
      if ((data & 1) != 0 && at < length - 4) return std::nullopt;
      odd = false;
    } else if (is(id, "fact")) {
      if (size < 4) return std::nullopt;
      at = start + 8 + size;
    } else if (is(id, "PEAK")) {
      if (!haveFormat || size != 8 + 8 * static_cast<std::uint32_t>(w.channels))
        return std::nullopt;
      at = start + 8 + size;
    } else if (is(id, "PAD ") || is(id, "JUNK")) {
      at = start + 8 + size;
    } else if (is(id, "LIST")) {
      at = skipInfoList(h, start);
      if (at < 0) return std::nullopt;
    } else if (is(id, "smpl")) {
      if (haveSampler || odd) return std::nullopt;
      haveSampler = true;
      at = readSampler(h, start, w.loop);
      if (at < 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (at >= length - 4) break;
    if (odd) {
      // The pad byte after an odd chunk: stepped over, as long as it cannot be read as a name.
      unsigned char pad = 0;
      if (!h.get(at, &pad, 1) || (pad >= 0x20 && pad <= 0x7E)) return std::nullopt;
      ++at;
    }
  }
  if (!haveData) return std::nullopt;
  // Samples that begin like WavPack or Ogg data: libsndfile refuses such a file, or not, by what
  // it happened to read last; it is left to it.
  unsigned char first[4]{};
  if (h.get(w.dataOffset, first, 4) && (is(first, "wvpk") || is(first, "OggS")))
    return std::nullopt;
  return w;
}

}  // namespace mmio::procs::riff
