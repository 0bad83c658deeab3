// Damaged files opened through the format procedures: WAVE, AIFF, AU, VOC, FLAC and Ogg Vorbis,
// identified by content or through the procedure named, translated or not, then read to the end
// with seeks between. No input may crash, hang, leak or break the result rules (a read gives at
// most what was asked, never more than the header says is there; a seek answers a position
// inside the stream or -1). What opens is written again through the same procedure and read back:
// the round trip of a lossless container must give the samples it was handed.
//
// The first input byte chooses the format, how the file is opened and how the rest becomes the
// file: as it is, or laid over a small valid file of the format (made once with libsndfile), so
// that the fuzzer starts inside a header it would rarely build from nothing.
//
// A WAVE file that the procedure reads without libsndfile is read again through libsndfile, and
// everything a caller sees must be the same: the open's result, both headers, the loop, every
// byte, a seek off a frame and the end seek.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats.h"
#include "mmio/mmio.h"
#include "sndfile_api.h"

namespace {

using mmio::procs::kFormatProcs;

struct Fixture {
  std::filesystem::path dir;
  std::array<std::vector<unsigned char>, kFormatProcs.size()> seeds;
};

std::vector<unsigned char> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    x.dir = std::filesystem::current_path() / "files";  // the runner gives each target its folder
    std::filesystem::create_directories(x.dir);
    setenv("MMBASE", (x.dir / "mmbase").c_str(), 1);  // no registered procedures: the built-ins
    for (std::size_t i = 0; i < kFormatProcs.size(); ++i) {
      SF_INFO info{};
      info.samplerate = 8000;
      info.channels = 2;
      info.format = kFormatProcs[i].major | kFormatProcs[i].pcm[1];
      const auto seed = x.dir / ("seed." + std::string(kFormatProcs[i].ext));
      SNDFILE* sf = sf_open(seed.c_str(), SFM_WRITE, &info);
      if (sf == nullptr) continue;
      std::vector<short> samples(2 * 300);
      for (std::size_t s = 0; s < samples.size(); ++s) samples[s] = static_cast<short>(s * 97);
      sf_writef_short(sf, samples.data(), 300);
      sf_close(sf);
      x.seeds[i] = bytesOf(seed);
    }
    return x;
  }();
  return f;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Reads what the file gives, in odd blocks, with a seek back and forth half way.
std::vector<unsigned char> readAll(HMMIO h, std::int64_t length) {
  std::vector<unsigned char> out;
  std::vector<char> buf(3001);
  for (int reads = 0; reads < 10000; ++reads) {
    const LONG n = mmioRead(h, buf.data(), static_cast<LONG>(buf.size()));
    check(n >= -1 && n <= static_cast<LONG>(buf.size()));
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    check(static_cast<std::int64_t>(out.size()) <= length);
  }
  const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  check(end == -1 || end == length);
  const auto half = static_cast<LONG>(std::min<std::int64_t>(length / 2, 0x7FFFFFFF));
  const LONG mid = mmioSeek(h, half, SEEK_SET_ORIGIN);
  check(mid == -1 || mid == half);
  return out;
}

// Writes what was read through the same procedure and reads it back.
void roundTrip(std::size_t index, const MMAUDIOHEADER& header, const std::vector<unsigned char>& stream,
               const std::filesystem::path& file) {
  const auto& proc = kFormatProcs[index];
  MMIOINFO info{};
  info.fccIOProc = proc.fcc;
  const HMMIO w = mmioOpen(file.c_str(), &info, MMIO_CREATE | MMIO_WRITE);
  if (w == NULLHANDLE) return;
  MMAUDIOHEADER set = header;
  const bool taken = mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0) == 0;
  if (taken && !stream.empty())
    check(mmioWrite(w, reinterpret_cast<const char*>(stream.data()), static_cast<LONG>(stream.size())) ==
          static_cast<LONG>(stream.size()));
  const bool closed = mmioClose(w, 0) == 0;
  // libsndfile cannot read back the FLAC stream it writes for no samples at all.
  if (!taken || !closed || (stream.empty() && proc.major == SF_FORMAT_FLAC)) return;
  MMIOINFO rinfo{};
  rinfo.ulTranslate = MMIO_TRANSLATEDATA;
  rinfo.fccIOProc = proc.fcc;
  const HMMIO r = mmioOpen(file.c_str(), &rinfo, MMIO_READ);
  // libsndfile takes a WAVE file whose samples begin with the bytes "OggS" or "wvpk" for Ogg or
  // WavPack data under a PCM header and refuses it; the reading follows it (a known limit).
  const bool looksCompressed =
      proc.major == SF_FORMAT_WAV && stream.size() >= 4 &&
      (std::memcmp(stream.data(), "OggS", 4) == 0 || std::memcmp(stream.data(), "wvpk", 4) == 0);
  if (looksCompressed && r == NULLHANDLE) {
    check(rinfo.ulErrorRet == MMIOERR_BAD_FORMAT);
    return;
  }
  check(r != NULLHANDLE);
  MMAUDIOHEADER back{};
  check(mmioGetHeader(r, &back, sizeof back, nullptr, 0, 0) == 0);
  check(back.usChannels == header.usChannels && back.ulSamplesPerSec == header.ulSamplesPerSec);
  const auto again = readAll(r, back.ulAudioLengthInBytes);
  const bool lossless = proc.major != SF_FORMAT_OGG && back.usBitsPerSample == header.usBitsPerSample;
  if (lossless) check(again == stream);
  mmioClose(r, 0);
}

// Everything a caller sees of a file opened for reading.
struct Seen {
  bool opened = false;
  ULONG error = 0;
  FOURCC served = 0;
  std::array<unsigned char, 2 * sizeof(MMAUDIOHEADER)> headers{};
  LONG looped = 0;
  std::array<ULONG, 3> loop{};
  std::vector<unsigned char> stream;
  LONG seek = 0;
  std::vector<unsigned char> afterSeek;
  LONG end = 0;
  bool operator==(const Seen&) const = default;
};

Seen see(const std::filesystem::path& file, MMIOINFO info) {
  Seen s;
  const HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ);
  s.opened = h != NULLHANDLE;
  s.error = info.ulErrorRet;
  s.served = info.fccIOProc;
  if (h == NULLHANDLE) return s;
  MMAUDIOHEADER header{};
  MMAUDIOHEADER stored{};
  mmioGetHeader(h, &header, sizeof header, nullptr, 0, 0);
  mmioSendMessage(h, MMIOM_GETSTOREDHEADER, reinterpret_cast<LONG_PTR>(&stored), sizeof stored);
  std::memcpy(s.headers.data(), &header, sizeof header);
  std::memcpy(s.headers.data() + sizeof header, &stored, sizeof stored);
  MMLOOPREGION loop{};
  s.looped = mmioSendMessage(h, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop);
  s.loop = {loop.ulStart, loop.ulEnd, loop.ulCount};
  std::vector<char> buf(1001);
  for (int reads = 0; reads < 10000; ++reads) {
    const LONG n = mmioRead(h, buf.data(), static_cast<LONG>(buf.size()));
    if (n <= 0) break;
    s.stream.insert(s.stream.end(), buf.begin(), buf.begin() + n);
  }
  s.seek = mmioSeek(h, 5, SEEK_SET_ORIGIN);
  const LONG n = mmioRead(h, buf.data(), 77);
  if (n > 0) s.afterSeek.assign(buf.begin(), buf.begin() + n);
  s.end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  mmioClose(h, 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  if (size < 1) return 0;
  const std::size_t index = (data[0] & 7) % kFormatProcs.size();
  const bool named = (data[0] & 8) != 0;
  const bool translated = (data[0] & 16) != 0;
  const bool overSeed = (data[0] & 32) != 0 && !f.seeds[index].empty();
  const bool keepFloat = (data[0] & 64) != 0;
  ++data, --size;

  std::vector<unsigned char> bytes(data, data + size);
  if (overSeed) {
    // The input patches the seed: pairs of (offset, byte), then what is left is the new tail.
    std::vector<unsigned char> seed = f.seeds[index];
    std::size_t at = 0;
    for (; at + 2 <= bytes.size() && bytes[at] != 0xFF; at += 2)
      seed[bytes[at] * 7 % seed.size()] = bytes[at + 1];
    if (at < bytes.size()) seed.resize(std::min<std::size_t>(seed.size(), bytes[at] * 16 + 12));
    bytes = std::move(seed);
  }
  const auto file = f.dir / ("in." + std::string(kFormatProcs[index].ext));
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  MMIOINFO info{};
  info.fccIOProc = named ? kFormatProcs[index].fcc : 0;
  info.ulTranslate = translated ? MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER : 0;
  if (keepFloat) info.ulTranslate |= MMIO_KEEPFLOAT;

  namespace native = mmio::procs::testing;
  const int nativeBefore = native::nativeWaveOpens();
  const Seen byHand = see(file, info);
  if (native::nativeWaveOpens() > nativeBefore) {
    native::readWaveNatively(false);
    const Seen bySndfile = see(file, info);
    native::readWaveNatively(true);
    check(byHand == bySndfile);
  }

  const HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ);
  if (h == NULLHANDLE) {
    check(info.ulErrorRet != 0);
    return 0;
  }
  MMAUDIOHEADER header{};
  const bool audio = mmioGetHeader(h, &header, sizeof header, nullptr, 0, 0) == 0;
  if (!audio) {  // served as bytes
    mmioClose(h, 0);
    return 0;
  }
  check(header.usChannels >= 1 && header.usBlockAlign >= 1);
  check(header.ulAudioLengthInBytes % header.usBlockAlign == 0);
  // The loop's hand reading of the container must leave the stream where libsndfile had it.
  MMLOOPREGION loop{};
  const LONG looped =
      mmioSendMessage(h, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop);
  check(looped == 0 || (looped == 1 && loop.ulStart < loop.ulEnd));
  const auto stream = readAll(h, header.ulAudioLengthInBytes);
  check(mmioClose(h, 0) == 0);
  // Identified by content, the file may be served by another procedure than the one chosen.
  const auto serving = std::find_if(kFormatProcs.begin(), kFormatProcs.end(),
                                    [&](const auto& p) { return p.fcc == info.fccIOProc; });
  check(serving != kFormatProcs.end());
  if (translated && stream.size() <= (1u << 20))
    roundTrip(static_cast<std::size_t>(serving - kFormatProcs.begin()), header, stream, f.dir / "out");
  return 0;
}
