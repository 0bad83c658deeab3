// CPU time that the device spends playing 44.1 kHz stereo through the null back end, beside the
// wall time it takes. Usage: bench_mci_play [seconds] (default 60).
#include "mci/mci.h"

#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool writeTone(const std::string& path, long seconds) {
  constexpr int kRate = 44100;
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = kRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  std::vector<short> second(2 * kRate);
  for (int i = 0; i < kRate; ++i)
    second[2 * i] = second[2 * i + 1] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / kRate));
  for (long s = 0; s < seconds; ++s) sf_writef_short(f, second.data(), kRate);
  sf_close(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
    return 2;
  }
  ::setenv("TELVA_AUDIO", "null", 0);
  const std::string work = mci::workPath();
  const std::string file =
      (std::filesystem::path(work.empty() ? "." : work) / ("bench-" + std::to_string(getpid()) + ".wav")).string();
  if (!writeTone(file, seconds)) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  const std::string open = "OPEN \"" + file + "\" ALIAS bench WAIT";
  if (ULONG rc = mciSendString(open.c_str(), nullptr, 0, 0, 0)) {
    std::fprintf(stderr, "open failed: %lu\n", static_cast<unsigned long>(rc));
    std::filesystem::remove(file);
    return 1;
  }
  const double cpu0 = cpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  const ULONG rc = mciSendString("PLAY bench WAIT", nullptr, 0, 0, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpuSeconds() - cpu0;
  mciSendString("CLOSE bench WAIT", nullptr, 0, 0, 0);
  std::filesystem::remove(file);
  if (rc != 0) {
    std::fprintf(stderr, "play failed: %lu\n", static_cast<unsigned long>(rc));
    return 1;
  }
  std::printf("bench_mci_play: %ld s of 44.1 kHz stereo through the %s back end\n", seconds,
              mci::backendName());
  std::printf("  wall %.3f s, cpu %.3f s, cpu/wall %.3f%% of one core (target < 2%%)\n", wall, cpu,
              100.0 * cpu / wall);
  return 0;
}
