// The write path of the format procedures: a header chosen by the input (tag, channels, rate,
// depth), set once or twice, then the input's bytes written in blocks of the input's sizes, and
// the file closed. A header that is taken makes a file that opens again with the same channels
// and rate; a lossless container at a depth it holds gives back exactly the frames written (a
// partly written last frame completed with silence). No input may crash or leak.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats.h"
#include "mmio/mmio.h"

namespace {

using mmio::procs::kFormatProcs;

const std::filesystem::path& workDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::current_path() / "files";  // the runner gives each target its folder
    std::filesystem::create_directories(d);
    setenv("MMBASE", (d / "mmbase").c_str(), 1);
    return d;
  }();
  return dir;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr USHORT kTags[] = {1, 1, 1, 6, 7, 2};
constexpr USHORT kBits[] = {8, 16, 24, 32, 12, 0};
constexpr ULONG kRates[] = {8000, 44100, 1, 96000, 768000, 0x80000000u};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t index = data[0] % kFormatProcs.size();
  MMAUDIOHEADER h{};
  h.ulHeaderLength = sizeof h;
  h.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  h.usFormatTag = kTags[data[1] % std::size(kTags)];
  h.usBitsPerSample = kBits[(data[1] >> 3) % std::size(kBits)];
  h.usChannels = static_cast<USHORT>(data[2] % 10);
  h.ulSamplesPerSec = kRates[(data[2] >> 4) % std::size(kRates)];
  const bool twice = (data[3] & 1) != 0;
  const auto block = static_cast<LONG>(1 + (data[3] >> 1) * 13);
  data += 4, size -= 4;

  const auto& proc = kFormatProcs[index];
  const auto file = workDir() / ("out." + std::string(proc.ext));
  MMIOINFO info{};
  info.fccIOProc = proc.fcc;
  const HMMIO w = mmioOpen(file.c_str(), &info, MMIO_CREATE | MMIO_WRITE);
  check(w != NULLHANDLE);
  if (twice) {  // a header may be changed until the first write
    MMAUDIOHEADER first = h;
    first.usBitsPerSample = 16;
    first.usFormatTag = 1;
    mmioSetHeader(w, &first, sizeof first, nullptr, 0, 0);
  }
  mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0);  // a refused header leaves the first standing
  MMAUDIOHEADER stream{};
  MMAUDIOHEADER stored{};
  const bool taken = mmioGetHeader(w, &stream, sizeof stream, nullptr, 0, 0) == 0;
  if (taken) {
    check(mmioSendMessage(w, MMIOM_GETSTOREDHEADER, reinterpret_cast<LONG_PTR>(&stored), sizeof stored) == 40);
    check(stored.usBitsPerSample >= 8 && stored.usChannels == stream.usChannels);
  }
  LONG written = 0;
  bool failed = false;
  for (std::size_t at = 0; at < size && !failed; at += static_cast<std::size_t>(block)) {
    const auto n = static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(block), size - at));
    const LONG put = mmioWrite(w, reinterpret_cast<const char*>(data + at), n);
    check(put == n || put == MMIO_ERROR);
    check(taken || put == MMIO_ERROR);
    failed = put == MMIO_ERROR;
    if (put > 0) written += put;
  }
  check(mmioSeek(w, 0, SEEK_CUR_ORIGIN) == written);
  const USHORT closed = mmioClose(w, 0);
  // libsndfile cannot read back the FLAC stream it writes for no samples at all.
  if (!taken || (written == 0 && proc.major == SF_FORMAT_FLAC)) return 0;
  // A container libsndfile would not make after all is a failure at the close too, never a
  // success over a missing file.
  if (failed) check(closed != 0);
  if (closed != 0) return 0;

  MMIOINFO rinfo{};
  rinfo.fccIOProc = proc.fcc;
  rinfo.ulTranslate = MMIO_TRANSLATEDATA;
  const HMMIO r = mmioOpen(file.c_str(), &rinfo, MMIO_READ);
  // libsndfile takes a WAVE file whose samples begin with the bytes "OggS" or "wvpk" for Ogg or
  // WavPack data under a PCM header and refuses it; the reading follows it (a known limit).
  const bool looksCompressed =
      proc.major == SF_FORMAT_WAV && size >= 4 &&
      (std::memcmp(data, "OggS", 4) == 0 || std::memcmp(data, "wvpk", 4) == 0);
  if (looksCompressed && r == NULLHANDLE) {
    check(rinfo.ulErrorRet == MMIOERR_BAD_FORMAT);
    return 0;
  }
  check(r != NULLHANDLE);
  MMAUDIOHEADER back{};
  check(mmioGetHeader(r, &back, sizeof back, nullptr, 0, 0) == 0);
  check(back.usChannels == stream.usChannels && back.ulSamplesPerSec == stream.ulSamplesPerSec);
  std::vector<unsigned char> got(back.ulAudioLengthInBytes + 1);
  const LONG n = mmioRead(r, reinterpret_cast<PCHAR>(got.data()), static_cast<LONG>(got.size()));
  check(n == static_cast<LONG>(back.ulAudioLengthInBytes));
  mmioClose(r, 0);
  const bool exact = stored.usFormatTag == 1 && proc.major != SF_FORMAT_OGG &&
                     back.usBitsPerSample == stream.usBitsPerSample;
  if (exact) {
    const auto frame = static_cast<std::size_t>(stream.usBlockAlign);
    const std::size_t frames = (static_cast<std::size_t>(written) + frame - 1) / frame;
    // An odd number of bytes in AIFF is padded to even, and libsndfile (as SoX) reads the pad
    // byte of 8-bit mono as one more frame.
    const bool pad = proc.major == SF_FORMAT_AIFF && frame == 1 && frames % 2 == 1;
    check(static_cast<std::size_t>(n) == frames * frame || (pad && static_cast<std::size_t>(n) == frames + 1));
    check(std::equal(data, data + written, got.begin()));
  }
  return 0;
}
