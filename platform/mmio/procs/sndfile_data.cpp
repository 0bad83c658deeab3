// The byte stream of a format procedure: frames from and to libsndfile (or the stored bytes of a
// plain WAVE file read without it), in the layout chosen at open, at byte positions that need not
// fall on a frame.
//
// Writing always takes the standard layout, whatever the translation mode: a writer hands over
// samples, and the container is encoded from them. (The analyzer's conversion writes the
// translated samples of its source to a target it opens untranslated; stored-byte writing would
// turn every conversion into a big-endian container into noise.)
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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
bool isFloat(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

// 24 and 32-bit samples, little-endian; libsndfile's ints carry any depth in their high bits.
void intsToLittle(const int* in, unsigned char* out, std::size_t n, int bytes) {
  for (std::size_t i = 0; i < n; ++i, out += bytes) {
    auto v = static_cast<std::uint32_t>(in[i]);
    if (bytes == 3) v >>= 8;
    for (int b = 0; b < bytes; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
  }
}

void littleToInts(const unsigned char* in, int* out, std::size_t n, int bytes) {
  for (std::size_t i = 0; i < n; ++i, in += bytes) {
    std::uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= static_cast<std::uint32_t>(in[b]) << (8 * (b + 4 - bytes));
    out[i] = static_cast<int>(v);
  }
}

// A float sample at full scale 1.0 as a 32-bit integer, clipped, not wrapped. (libsndfile's own
// float-to-integer reading either leaves the values unscaled, which is silence, or scales them to
// the file's peak, which changes the level and reads the whole file first.)
int fullScale(double x) {
  constexpr double kScale = 2147483648.0;
  if (std::isnan(x)) return 0;
  const double v = x * kScale;
  if (v >= kScale - 1) return std::numeric_limits<int>::max();
  if (v <= -kScale) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lrint(v));
}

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

// Whether the container's stored sample bytes are the stream's bytes already (unsigned 8-bit,
// signed little-endian PCM of the stream's width in a container that libsndfile reads and writes
// raw): then they pass as they are, with no round trip through libsndfile's integers. A 24-bit
// wave file read so converts at twice the speed.
bool storedAsStream(SndFile& f, int subtype) {
  if (subtype == SF_FORMAT_PCM_U8) return f.sampleBytes == 1;
  if (f.floatStream != isFloat(subtype)) return false;
  switch (f.sfinfo.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_RAW:
      break;
    default:
      return false;
  }
  if (subtype != SF_FORMAT_PCM_16 && subtype != SF_FORMAT_PCM_24 && subtype != SF_FORMAT_PCM_32 &&
      !f.floatStream)
    return false;
  if (storedSampleBytes(subtype) != f.sampleBytes || std::endian::native != std::endian::little)
    return false;
  // A WAVE file read natively is little-endian.
  return f.sf == nullptr ||
         sndfile().command(f.sf, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
}

bool directShorts(const void* p) {
  return std::endian::native == std::endian::little &&
         reinterpret_cast<std::uintptr_t>(p) % alignof(short) == 0;
}

// Float samples of the stream (little-endian IEEE) to and from the machine's, for a container
// whose stored bytes are not the stream's (big-endian AIFF-C, AU, CAF; double read as float).
template <typename Real, typename Bits>
void realsToLittle(const Real* in, unsigned char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += sizeof(Real)) {
    const auto v = std::bit_cast<Bits>(in[i]);
    for (std::size_t b = 0; b < sizeof(Real); ++b)
      out[b] = static_cast<unsigned char>(v >> (8 * b));
  }
}

template <typename Real, typename Bits>
void littleToReals(const unsigned char* in, Real* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, in += sizeof(Real)) {
    Bits v = 0;
    for (std::size_t b = 0; b < sizeof(Real); ++b) v |= static_cast<Bits>(in[b]) << (8 * b);
    out[i] = std::bit_cast<Real>(v);
  }
}

// A float stream through libsndfile's float or double calls, a chunk at a time.
// The frames of one chunk, with room for them in the float or double buffer.
sf_count_t floatChunk(SndFile& f) {
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  const sf_count_t step =
      std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  const auto room = static_cast<std::size_t>(step * channels);
  if (f.sampleBytes == 8)
    f.real.resize(room);
  else
    f.real32.resize(room);
  return step;
}

sf_count_t readFloatFrames(SndFile& f, unsigned char* out, sf_count_t frames) {
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  const sf_count_t step = floatChunk(f);
  const bool doubles = f.sampleBytes == 8;
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t ask = std::min(step, frames - done);
    const sf_count_t got = doubles ? sndfile().readf_double(f.sf, f.real.data(), ask)
                                   : sndfile().readf_float(f.sf, f.real32.data(), ask);
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got * channels);
    unsigned char* at = out + done * f.frameBytes;
    if (doubles)
      realsToLittle<double, std::uint64_t>(f.real.data(), at, n);
    else
      realsToLittle<float, std::uint32_t>(f.real32.data(), at, n);
    done += got;
    if (got < ask) break;
  }
  return done;
}

bool writeFloatFrames(SndFile& f, const unsigned char* in, sf_count_t frames) {
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  const sf_count_t step = floatChunk(f);
  const bool doubles = f.sampleBytes == 8;
  for (sf_count_t done = 0; done < frames;) {
    const sf_count_t n = std::min(step, frames - done);
    const auto samples = static_cast<std::size_t>(n * channels);
    const unsigned char* at = in + done * f.frameBytes;
    sf_count_t put = 0;
    if (doubles) {
      littleToReals<double, std::uint64_t>(at, f.real.data(), samples);
      put = sndfile().writef_double(f.sf, f.real.data(), n);
    } else {
      littleToReals<float, std::uint32_t>(at, f.real32.data(), samples);
      put = sndfile().writef_float(f.sf, f.real32.data(), n);
    }
    f.written += std::max<sf_count_t>(put, 0);
    if (put != n || f.storageError != 0) return false;
    done += n;
  }
  return true;
}

// G.711 companded samples as libsndfile decodes them, to 16-bit linear.
short alawSample(unsigned char a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  t += segment == 0 ? 8 : 0x108;
  if (segment > 1) t <<= segment - 1;
  return static_cast<short>((a & 0x80) != 0 ? t : -t);
}

short ulawSample(unsigned char u) {
  u = static_cast<unsigned char>(~u);
  const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<short>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

template <short (*Decode)(unsigned char)>
const std::array<short, 256>& table() {
  static const std::array<short, 256> t = [] {
    std::array<short, 256> all{};
    for (int i = 0; i < 256; ++i)
      all[static_cast<std::size_t>(i)] = Decode(static_cast<unsigned char>(i));
    return all;
  }();
  return t;
}

// The frames of a WAVE file read without libsndfile, in the stream layout: the stored bytes as
// they are where they are the stream's, else decoded as libsndfile would hand them on.
sf_count_t readNativeFrames(SndFile& f, unsigned char* out, sf_count_t frames) {
  const riff::WaveLayout& w = *f.native;
  frames = std::min<sf_count_t>(frames, w.frames - f.nativeFrame);
  if (frames <= 0) return 0;
  const auto channels = static_cast<sf_count_t>(w.channels);
  const sf_count_t storedFrame = w.storedBytes * channels;
  const auto offset = [&](sf_count_t frame) { return w.dataOffset + frame * storedFrame; };
  if (f.stored || f.rawStream) {
    const std::int64_t got = readStored(f, offset(f.nativeFrame), out, frames * storedFrame);
    f.nativeFrame += got / storedFrame;
    return got / storedFrame;
  }
  const int subtype = w.format & SF_FORMAT_SUBMASK;
  const sf_count_t step =
      std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  f.stash.resize(static_cast<std::size_t>(step * storedFrame));
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t ask = std::min(step, frames - done);
    const sf_count_t got =
        readStored(f, offset(f.nativeFrame), f.stash.data(), ask * storedFrame) / storedFrame;
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got * channels);
    unsigned char* at = out + done * f.frameBytes;
    const unsigned char* in = f.stash.data();
    if (subtype == SF_FORMAT_ALAW || subtype == SF_FORMAT_ULAW) {
      const auto& decode = subtype == SF_FORMAT_ALAW ? table<alawSample>() : table<ulawSample>();
      f.samples.resize(n);
      for (std::size_t i = 0; i < n; ++i) f.samples[i] = decode[in[i]];
      shortsToLittle(f.samples.data(), at, n);
    } else {  // float, handed on as 32-bit integers at full scale
      f.wide.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        double x = 0;
        if (subtype == SF_FORMAT_DOUBLE) {
          std::uint64_t bits = 0;
          for (int b = 0; b < 8; ++b) bits |= std::uint64_t{in[8 * i + b]} << (8 * b);
          x = std::bit_cast<double>(bits);
        } else {
          std::uint32_t bits = 0;
          for (int b = 0; b < 4; ++b) bits |= std::uint32_t{in[4 * i + b]} << (8 * b);
          x = std::bit_cast<float>(bits);
        }
        f.wide[i] = fullScale(x);
      }
      intsToLittle(f.wide.data(), at, n, 4);
    }
    f.nativeFrame += got;
    done += got;
    if (got < ask) break;
  }
  return done;
}

// Frames read into out in the stream layout; fewer at the end of the data.
sf_count_t readFrames(SndFile& f, unsigned char* out, sf_count_t frames) {
  if (frames <= 0) return 0;
  if (f.native) return readNativeFrames(f, out, frames);
  if (f.stored || f.rawStream) {
    const sf_count_t got = sndfile().read_raw(f.sf, out, frames * f.frameBytes);
    return got < 0 ? 0 : got / f.frameBytes;
  }
  if (f.floatStream) return readFloatFrames(f, out, frames);
  if (f.sampleBytes == 2 && directShorts(out))
    return sndfile().readf_short(f.sf, reinterpret_cast<short*>(out), frames);
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  const sf_count_t step = std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  const auto room = static_cast<std::size_t>(step * channels);
  const bool wide = f.sampleBytes > 2;
  if (wide) {
    f.wide.resize(room);
    if (f.floating) f.real.resize(room);
  } else {
    f.samples.resize(room);
  }
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t ask = std::min(step, frames - done);
    sf_count_t got = 0;
    if (!wide)
      got = sndfile().readf_short(f.sf, f.samples.data(), ask);
    else if (f.floating)
      got = sndfile().readf_double(f.sf, f.real.data(), ask);
    else
      got = sndfile().readf_int(f.sf, f.wide.data(), ask);
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got * channels);
    unsigned char* at = out + done * f.frameBytes;
    if (f.floating)
      std::transform(f.real.begin(), f.real.begin() + static_cast<std::ptrdiff_t>(n), f.wide.begin(), fullScale);
    if (wide)
      intsToLittle(f.wide.data(), at, n, f.sampleBytes);
    else if (f.sampleBytes == 2)
      shortsToLittle(f.samples.data(), at, n);
    else
      shortsToUnsigned8(f.samples.data(), at, n);
    done += got;
    if (got < ask) break;
  }
  return done;
}

// A container whose size fields cannot hold more refuses the frames that would not fit.
bool fitsContainer(SndFile& f, sf_count_t frames) {
  if (f.proc->maxData == 0) return true;
  const std::int64_t frameOnDisk =
      std::int64_t{std::max(storedSampleBytes(f.subtype), 1)} * f.sfinfo.channels;
  if ((f.written + frames) * frameOnDisk <= f.proc->maxData) return true;
  if (f.storageError == 0) f.storageError = MMIOERR_TOO_LARGE;
  return false;
}

bool writeFrames(SndFile& f, const unsigned char* in, sf_count_t frames) {
  if (frames <= 0) return true;
  if (!fitsContainer(f, frames)) return false;
  const auto channels = static_cast<sf_count_t>(f.sfinfo.channels);
  if (f.floatStream && !f.rawStream) return writeFloatFrames(f, in, frames);
  if (f.sampleBytes == 2 && directShorts(in)) {
    const sf_count_t put = sndfile().writef_short(f.sf, reinterpret_cast<const short*>(in), frames);
    f.written += std::max<sf_count_t>(put, 0);
    return put == frames && f.storageError == 0;
  }
  // Stream bytes that are already the container's own bytes are written as they are, not widened
  // to libsndfile's integers for it to narrow back, which cost four fifths of an 8-bit conversion.
  if (f.rawStream) {
    const sf_count_t bytes = frames * static_cast<sf_count_t>(f.frameBytes);
    const sf_count_t put = sndfile().write_raw(f.sf, in, bytes);
    f.written += std::max<sf_count_t>(put, 0) / static_cast<sf_count_t>(f.frameBytes);
    return put == bytes && f.storageError == 0;
  }
  const sf_count_t step = std::max<sf_count_t>(1, static_cast<sf_count_t>(kChunkSamples) / channels);
  const bool wide = f.sampleBytes > 2;
  const auto room = static_cast<std::size_t>(step * channels);
  if (wide) f.wide.resize(room);
  else f.samples.resize(room);
  sf_count_t done = 0;
  while (done < frames) {
    const sf_count_t n = std::min(step, frames - done);
    const auto samples = static_cast<std::size_t>(n * channels);
    const unsigned char* at = in + done * f.frameBytes;
    if (wide)
      littleToInts(at, f.wide.data(), samples, f.sampleBytes);
    else if (f.sampleBytes == 2)
      littleToShorts(at, f.samples.data(), samples);
    else
      unsigned8ToShorts(at, f.samples.data(), samples);
    // A container of less depth than the writer's keeps the high bits (libsndfile drops the rest).
    const sf_count_t put = wide ? sndfile().writef_int(f.sf, f.wide.data(), n)
                                : sndfile().writef_short(f.sf, f.samples.data(), n);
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
  if (f.counted) {
    if (!reopenAtStart(f)) return false;
    f.samples.resize(static_cast<std::size_t>(4096 * f.sfinfo.channels));
    for (std::int64_t done = 0; done < frame;) {
      const sf_count_t got =
          sndfile().readf_short(f.sf, f.samples.data(), std::min<std::int64_t>(4096, frame - done));
      if (got <= 0) return false;
      done += got;
    }
  } else if (f.native) {
    f.nativeFrame = frame;
  } else if (sndfile().seek(f.sf, frame, SEEK_SET) < 0) {
    return false;
  }
  if (target % f.frameBytes != 0 && readFrames(f, f.partial.data(), 1) != 1) return false;
  f.position = target;
  return true;
}

ULONG writeFailure(SndFile& f) {
  f.broken = true;
  return f.storageError != 0 ? f.storageError : MMIOERR_WRITE_FAILED;
}

}  // namespace

std::int64_t readStored(SndFile& f, std::int64_t at, unsigned char* out, std::int64_t bytes) {
  if (detail::seekHandle64(f.child, at, SEEK_SET_ORIGIN) != at) {
    if (f.storageError == 0) f.storageError = MMIOERR_SEEK_FAILED;
    return 0;
  }
  std::int64_t done = 0;
  while (done < bytes) {
    const auto ask = static_cast<LONG>(std::min<std::int64_t>(bytes - done, 1 << 30));
    const LONG got = detail::readHandle(f.child, reinterpret_cast<PCHAR>(out + done), ask);
    if (got < 0) {
      if (f.storageError == 0) f.storageError = MMIOERR_READ_FAILED;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool reopenAtStart(SndFile& f) {
  if (f.sf != nullptr) sndfile().close(std::exchange(f.sf, nullptr));
  if (f.storageError != 0 || detail::seekHandle64(f.child, 0, SEEK_SET_ORIGIN) != 0) return false;
  SF_INFO again{};
  f.sf = sndfile().open_virtual(virtualIo(), SFM_READ, &again, &f);
  if (f.sf == nullptr || again.format != f.sfinfo.format || again.channels != f.sfinfo.channels)
    return false;
  sndfile().command(f.sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

void chooseLayout(SndFile& f, bool translate) {
  const int subtype = f.sfinfo.format & SF_FORMAT_SUBMASK;
  const int stored = storedBytes(subtype);
  f.stored = !translate && stored > 0 && (f.proc->flags & MMIO_CANREADUNTRANSLATED) != 0;
  f.floatStream = f.keepFloat && isFloat(subtype);
  f.floating = !f.stored && !f.floatStream && isFloat(subtype);
  f.sampleBytes = f.stored        ? stored
                  : f.floatStream ? storedSampleBytes(subtype)
                                  : streamSampleBytes(subtype);
  f.frameBytes = f.sampleBytes * f.sfinfo.channels;
  f.rawStream = !f.stored && storedAsStream(f, subtype);
  f.partial.assign(static_cast<std::size_t>(f.frameBytes), 0);
}

int streamSampleBytes(int subtype) {
  if (isEightBit(subtype)) return 1;
  if (subtype == SF_FORMAT_PCM_24) return 3;
  if (subtype == SF_FORMAT_PCM_32 || isFloat(subtype)) return 4;
  return 2;
}

int storedSampleBytes(int subtype) {
  if (subtype == SF_FORMAT_ALAW || subtype == SF_FORMAT_ULAW) return 1;
  if (subtype == SF_FORMAT_FLOAT) return 4;
  if (subtype == SF_FORMAT_DOUBLE) return 8;
  return storedBytes(subtype);
}

std::int64_t streamLength(const SndFile& f) {
  if (f.writing) return f.position;
  return static_cast<std::int64_t>(f.sfinfo.frames) * f.frameBytes;  // frames are checked at open
}

LONG streamRead(SndFile& f, unsigned char* out, LONG bytes, ULONG* error) {
  if (f.writing) {
    *error = MMIOERR_NOT_SUPPORTED;
    return MMIO_ERROR;
  }
  const auto fb = static_cast<std::int64_t>(f.frameBytes);
  // Never more than the header says is there (a damaged FLAC frame can decode to more).
  bytes = static_cast<LONG>(std::clamp<std::int64_t>(streamLength(f) - f.position, 0, bytes));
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

LONG streamSeek(SndFile& f, LONG offset, LONG origin, ULONG* error) {
  *error = MMIOERR_SEEK_FAILED;
  const std::int64_t end = streamLength(f);
  std::int64_t base = f.position;
  if (origin == SEEK_SET_ORIGIN) base = 0;
  else if (origin == SEEK_END_ORIGIN) base = end;
  else if (origin != SEEK_CUR_ORIGIN) return MMIO_ERROR;
  const std::int64_t target = base + offset;
  if (target < 0 || target > end) return MMIO_ERROR;
  if (target > std::numeric_limits<LONG>::max()) {
    // Reading goes on past 2 GiB; a position there is one the seek cannot answer.
    *error = MMIOERR_TOO_LARGE;
    return MMIO_ERROR;
  }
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

namespace {

// The index into a record's `pcm` for a depth; other depths are written as 16 bits.
std::size_t depthIndex(USHORT bits) {
  switch (bits) {
    case 8:
      return 0;
    case 24:
      return 2;
    case 32:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

int writeSampleBytes(const MMAUDIOHEADER& h) {
  if (h.usFormatTag == WAVE_FORMAT_IEEE_FLOAT) return h.usBitsPerSample / 8;  // 4 or 8
  if (h.usFormatTag != WAVE_FORMAT_PCM) return 2;  // companded: 16-bit linear samples
  return std::array{1, 2, 3, 4}[depthIndex(h.usBitsPerSample)];
}

int writeSubtype(const FormatProc& proc, const MMAUDIOHEADER& h, bool floatAllowed) {
  if (h.usFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (!floatAllowed) return 0;
    return h.usBitsPerSample == 32   ? SF_FORMAT_FLOAT
           : h.usBitsPerSample == 64 ? SF_FORMAT_DOUBLE
                                     : 0;
  }
  const bool eightBits = h.usBitsPerSample == 8;
  for (const TagEncoding& e : kTagEncodings) {
    if (e.formatTag != h.usFormatTag) continue;
    if (e.subtype == 0) return proc.pcm[depthIndex(h.usBitsPerSample)];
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
  f.sf = sndfile().open_virtual(virtualIo(), SFM_WRITE, &f.sfinfo, &f);
  // A PEAK chunk is libsndfile's own addition to float files; SoX writes none, and the samples
  // handed raw would leave it wrong.
  if (f.sf != nullptr && f.floatStream)
    sndfile().command(f.sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (f.sf != nullptr) loopAtOpen(f);
  if (f.sf == nullptr || f.storageError != 0) {
    *error = writeFailure(f);
    return false;
  }
  f.rawStream = storedAsStream(f, f.subtype);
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
