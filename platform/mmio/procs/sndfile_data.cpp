// The byte stream of a format procedure: frames from and to libsndfile, in the layout chosen at
// open, at byte positions that need not fall on a frame.
//
// Writing always takes the standard layout, whatever the translation mode: a writer hands over
// samples, and the container is encoded from them. (The analyzer's conversion writes the
// translated samples of its source to a target it opens untranslated; stored-byte writing would
// turn every conversion into a big-endian container into noise.)
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "internal.h"
#include "sndfile_file.h"

namespace mmio::procs {
namespace {

constexpr std::size_t kChunkSamples = 32768;

int storedBytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
      return 4;
    default:
      return 0;
  }
}

bool isEightBit(int subtype) { return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8; }

// Standard 16-bit samples are little-endian; libsndfile's shorts are the machine's.
void shortsToLittle(const short* in, unsigned char* out, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, n * 2);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<unsigned short>(in[i]);
      out[2 * i] = static_cast<unsigned char>(v & 0xFF);
      out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
  }
}

void littleToShorts(const unsigned char* in, short* out, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, n * 2);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<short>(static_cast<unsigned short>(in[2 * i] | (in[2 * i + 1] << 8)));
  }
}

void shortsToUnsigned8(const short* in, unsigned char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<unsigned char>((static_cast<unsigned short>(in[i]) >> 8) ^ 0x80);
}

void unsigned8ToShorts(const unsigned char* in, short* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<short>(static_cast<unsigned short>((in[i] ^ 0x80) << 8));
}

bool directShorts(const void* p) {
  return std::endian::native == std::endian::little &&
         reinterpret_cast<std::uintptr_t>(p) % alignof(short) == 0;
}

// Frames read into out in the stream layout; fewer at the end of the data.
sf_count_t readFrames(SndFile& f, unsigned char* out, sf_count_t frames) {
  if (frames <= 0) return 0;
  if (f.stored) {
    const sf_count_t got = sf_read_raw(f.sf, out, frames * f.frameBytes);
    return got < 0 ? 0 : got / f.frameBytes;
  }
  if (f.sampleBytes == 2 && directShorts(out)) return sf_readf_short(f.sf, reinterpret_cast<short*>(out), frames);
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  const sf_count_t step = std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  f.samples.resize(static_cast<std::size_t>(step * channels));
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t ask = std::min(step, frames - done);
    const sf_count_t got = sf_readf_short(f.sf, f.samples.data(), ask);
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got * channels);
    unsigned char* at = out + done * f.frameBytes;
    if (f.sampleBytes == 2)
      shortsToLittle(f.samples.data(), at, n);
    else
      shortsToUnsigned8(f.samples.data(), at, n);
    done += got;
    if (got < ask) break;
  }
  return done;
}

bool writeFrames(SndFile& f, const unsigned char* in, sf_count_t frames) {
  if (frames <= 0) return true;
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  if (f.sampleBytes == 2 && directShorts(in)) {
    const sf_count_t put = sf_writef_short(f.sf, reinterpret_cast<const short*>(in), frames);
    f.written += std::max<sf_count_t>(put, 0);
    return put == frames && f.storageError == 0;
  }
  const sf_count_t step = std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  f.samples.resize(static_cast<std::size_t>(step * channels));
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t n = std::min(step, frames - done);
    const auto samples = static_cast<std::size_t>(n * channels);
    const unsigned char* at = in + done * f.frameBytes;
    if (f.sampleBytes == 2)
      littleToShorts(at, f.samples.data(), samples);
    else
      unsigned8ToShorts(at, f.samples.data(), samples);
    const sf_count_t put = sf_writef_short(f.sf, f.samples.data(), n);
    f.written += std::max<sf_count_t>(put, 0);
    if (put != n || f.storageError != 0) return false;
    done += n;
  }
  return true;
}

// Puts libsndfile where the stream position says: on the frame it stands on, or after the frame
// it stands inside, with that frame read ahead.
bool placeAt(SndFile& f, std::int64_t target) {
  const std::int64_t frame = target / f.frameBytes;
  if (sf_seek(f.sf, frame, SEEK_SET) < 0) return false;
  if (target % f.frameBytes != 0 && readFrames(f, f.partial.data(), 1) != 1) return false;
  f.position = target;
  return true;
}

ULONG writeFailure(SndFile& f) {
  f.broken = true;
  return f.storageError != 0 ? f.storageError : MMIOERR_WRITE_FAILED;
}

}  // namespace

void chooseLayout(SndFile& f, bool translate) {
  const int subtype = f.sfinfo.format & SF_FORMAT_SUBMASK;
  const int stored = storedBytes(subtype);
  f.stored = !translate && stored > 0 && (f.proc->flags & MMIO_CANREADUNTRANSLATED) != 0;
  f.sampleBytes = f.stored ? stored : (isEightBit(subtype) ? 1 : 2);
  f.frameBytes = f.sampleBytes * f.sfinfo.channels;
  f.partial.assign(static_cast<std::size_t>(f.frameBytes), 0);
}

std::int64_t streamLength(const SndFile& f) {
  if (f.writing) return f.position;
  return static_cast<std::int64_t>(f.sfinfo.frames) * f.frameBytes;
}

LONG streamRead(SndFile& f, unsigned char* out, LONG bytes, ULONG* error) {
  if (f.writing) {
    *error = MMIOERR_NOT_SUPPORTED;
    return MMIO_ERROR;
  }
  const auto fb = static_cast<std::int64_t>(f.frameBytes);
  // Positions stay 32-bit: nothing reads past LONG_MAX.
  bytes = static_cast<LONG>(std::min<std::int64_t>(bytes, LONG_MAX - f.position));
  LONG got = 0;
  if (const auto inside = f.position % fb; inside != 0 && bytes > 0) {
    const auto n = static_cast<LONG>(std::min<std::int64_t>(fb - inside, bytes));
    std::memcpy(out, f.partial.data() + inside, static_cast<std::size_t>(n));
    got += n;
    f.position += n;
  }
  const sf_count_t whole = (bytes - got) / fb;
  if (whole > 0) {
    const sf_count_t frames = readFrames(f, out + got, whole);
    got += static_cast<LONG>(frames * fb);
    f.position += frames * fb;
    if (frames < whole) bytes = got;  // the end of the data
  }
  if (const LONG rest = bytes - got; rest > 0 && readFrames(f, f.partial.data(), 1) == 1) {
    std::memcpy(out + got, f.partial.data(), static_cast<std::size_t>(rest));
    got += rest;
    f.position += rest;
  }
  if (f.storageError != 0) {
    *error = f.storageError;
    return MMIO_ERROR;
  }
  return got;
}

LONG streamSeek(SndFile& f, LONG offset, LONG origin) {
  const long long end = std::min<std::int64_t>(streamLength(f), LONG_MAX);
  long long base = f.position;
  if (origin == SEEK_SET_ORIGIN) base = 0;
  else if (origin == SEEK_END_ORIGIN) base = end;
  else if (origin != SEEK_CUR_ORIGIN) return MMIO_ERROR;
  const long long target = base + offset;
  if (target < 0 || target > end) return MMIO_ERROR;
  if (f.writing) {
    // A container is written front to back; asking where the stream stands is all there is.
    return target == f.position ? static_cast<LONG>(target) : MMIO_ERROR;
  }
  const std::int64_t before = f.position;
  if (!placeAt(f, target)) {
    placeAt(f, before);
    return MMIO_ERROR;
  }
  return static_cast<LONG>(f.position);
}

int writeSubtype(const FormatProc& proc, const MMAUDIOHEADER& h) {
  const bool eightBits = h.usBitsPerSample == 8;
  for (const TagEncoding& e : kTagEncodings) {
    if (e.formatTag != h.usFormatTag) continue;
    if (e.subtype == 0) return eightBits ? proc.subtype8 : proc.subtype16;
    // A companded sample is 8 bits on disk; a header that says otherwise describes no such file.
    return eightBits ? e.subtype : 0;
  }
  return 0;
}

bool openForWriting(SndFile& f, ULONG* error) {
  f.sfinfo = SF_INFO{};
  f.sfinfo.samplerate = static_cast<int>(f.header.ulSamplesPerSec);
  f.sfinfo.channels = f.header.usChannels;
  f.sfinfo.format = f.proc->major | f.subtype;
  f.sf = sf_open_virtual(virtualIo(), SFM_WRITE, &f.sfinfo, &f);
  if (f.sf == nullptr || f.storageError != 0) {
    *error = writeFailure(f);
    return false;
  }
  return true;
}

LONG streamWrite(SndFile& f, const unsigned char* in, LONG bytes, ULONG* error) {
  if (!f.writing) {
    *error = MMIOERR_NOT_SUPPORTED;
    return MMIO_ERROR;
  }
  if (f.broken) {
    *error = writeFailure(f);
    return MMIO_ERROR;
  }
  if (f.sf == nullptr) {
    if (!f.headerSet) {
      *error = MMIOERR_INVALID_HEADER;  // the header says what a new file holds: set it first
      return MMIO_ERROR;
    }
    if (!openForWriting(f, error)) return MMIO_ERROR;
  }
  const auto fb = static_cast<std::int64_t>(f.frameBytes);
  bytes = static_cast<LONG>(std::min<std::int64_t>(bytes, LONG_MAX - f.position));
  LONG used = 0;
  if (const auto inside = f.position % fb; inside != 0 && bytes > 0) {
    const auto n = static_cast<LONG>(std::min<std::int64_t>(fb - inside, bytes));
    std::memcpy(f.partial.data() + inside, in, static_cast<std::size_t>(n));
    used += n;
    if (inside + n == fb && !writeFrames(f, f.partial.data(), 1)) {
      *error = writeFailure(f);
      return MMIO_ERROR;
    }
  }
  const sf_count_t whole = (bytes - used) / fb;
  if (whole > 0) {
    if (!writeFrames(f, in + used, whole)) {
      *error = writeFailure(f);
      return MMIO_ERROR;
    }
    used += static_cast<LONG>(whole * fb);
  }
  if (const LONG rest = bytes - used; rest > 0) {
    std::memcpy(f.partial.data(), in + used, static_cast<std::size_t>(rest));
    used += rest;
  }
  f.position += used;
  return used;
}

bool streamFlush(SndFile& f, ULONG* error) {
  const auto fb = static_cast<std::int64_t>(f.frameBytes);
  const auto inside = f.position % fb;
  if (inside == 0 || f.sf == nullptr) return true;
  std::fill(f.partial.begin() + inside, f.partial.end(), f.sampleBytes == 1 ? 0x80 : 0);
  if (!writeFrames(f, f.partial.data(), 1)) {
    *error = writeFailure(f);
    return false;
  }
  f.position += fb - inside;
  return true;
}

}  // namespace mmio::procs
