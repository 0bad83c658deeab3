// What the device benchmarks share: a tone file to play and the CPU time the process has used.
#pragma once

#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace benchtone {

constexpr int kRate = 44100;

// `seconds` of a 440 Hz tone in 44.1 kHz stereo. It starts on a full sample, so that its first
// frame is heard as sound.
inline bool writeTone(const std::string& path, double seconds) {
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = kRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  std::vector<short> second(2 * kRate);
  for (int i = 0; i < kRate; ++i)
    second[2 * i] = second[2 * i + 1] = static_cast<short>(8000 * std::cos(i * 2 * M_PI * 440 / kRate));
  for (auto left = static_cast<sf_count_t>(seconds * kRate); left > 0;) {
    const sf_count_t n = std::min<sf_count_t>(left, kRate);
    sf_writef_short(f, second.data(), n);
    left -= n;
  }
  sf_close(f);
  return true;
}

inline double cpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double selfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return cpuSeconds(u);
}

}  // namespace benchtone
