/*
 * Prepares and inspects test files by two routes: libsndfile or plain streams straight to disk,
 * and the mmio calls. SetUp() points MMBASE into the test's own scratch directory, so a registry
 * lookup there finds what writeRegistry() put in it. The other helpers make predictable samples
 * and turn them into the bytes to compare with what readAll() collects.
 */
#include "fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mmiotest {

void FileServicesTest::SetUp() {
  ASSERT_FALSE(scratch_.path().empty());
  std::filesystem::create_directories(mmbase());
  env_.set("MMBASE", mmbase().string());
}

void FileServicesTest::writeRegistry(const std::string& text) const {
  std::ofstream((mmbase() / "MMPMMMIO.INI").string(), std::ios::binary | std::ios::trunc) << text;
}

short rampSample(int frame, int channel) {
  // Steps by 37 a frame and wraps within -15000 to 14999: frame 1 of channel 1 gives 1037 - 15000
  // = -13963.
  return static_cast<short>((frame * 37 + channel * 1000) % 30000 - 15000);
}

std::vector<short> ramp(int frames, int channels) {
  std::vector<short> v;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) v.push_back(rampSample(f, c));
  return v;
}

SNDFILE* createWithLibsndfile(const std::string& path, int format, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  return sf_open(path.c_str(), SFM_WRITE, &info);
}

bool writeWithLibsndfile(const std::string& path, int format, int rate, int channels,
                         const std::vector<short>& samples) {
  SNDFILE* sf = createWithLibsndfile(path, format, rate, channels);
  if (sf == nullptr) return false;
  // Samples beyond the last whole frame are left out: 5 samples in 2 channels write 2 frames.
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  const bool ok = sf_writef_short(sf, samples.data(), frames) == frames;
  // The close stands first in the condition so that the handle is released even after a short
  // write.
  return sf_close(sf) == 0 && ok;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

HMMIO openTranslated(const std::string& path, MMIOINFO* info) {
  MMIOINFO local{};
  MMIOINFO& mi = info != nullptr ? *info : local;
  // Overwrites this field in the caller's structure when one is passed; the other fields reach
  // mmioOpen as given.
  mi.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  return mmioOpen(path.c_str(), &mi, MMIO_READ | MMIO_DENYNONE);
}

std::vector<unsigned char> readAll(HMMIO h, LONG block) {
  std::vector<unsigned char> out;
  std::vector<char> buf(static_cast<std::size_t>(block));
  for (;;) {
    const LONG got = mmioRead(h, buf.data(), block);
    // A negative count, an error, ends the loop just as 0 does, so a failed read shows up only as
    // fewer bytes.
    if (got <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

ULONG lastError(HMMIO h) {
  MMIOINFO info{};
  // 0 also comes back when mmioGetInfo itself fails.
  return mmioGetInfo(h, &info, 0) == 0 ? info.ulErrorRet : 0;
}

std::vector<unsigned char> littleEndian(const std::vector<short>& samples) {
  std::vector<unsigned char> out;
  for (short s : samples) {
    // Going through unsigned keeps the bit pattern: -2 is 0xFFFE and gives FE, then FF, whatever
    // the host's byte order.
    const auto u = static_cast<unsigned short>(s);
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
  }
  return out;
}

}  // namespace mmiotest
