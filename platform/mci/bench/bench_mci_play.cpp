// CPU time that the device spends playing 44.1 kHz stereo through the null back end, beside the
// wall time it takes. Usage: bench_mci_play [seconds] (default 60).
#include "bench_tone.h"
#include "mci/mci.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Times one blocking PLAY of a tone file. Exits with 2 for a bad length, 1 when writing, opening
// or playing fails, and 0 otherwise.
int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  // Text that is not a number also ends here, because strtol turns it into 0.
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
    return 2;
  }
  ::setenv("TELVA_AUDIO", "null", 0);
  const std::string work = mci::workPath();
  // The process id keeps runs going on at the same time from sharing a file.
  const std::string file =
      (std::filesystem::path(work.empty() ? "." : work) / ("bench-" + std::to_string(getpid()) + ".wav")).string();
  if (!benchtone::writeTone(file, static_cast<double>(seconds))) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  const std::string open = "OPEN \"" + file + "\" ALIAS bench WAIT";
  // The whole result is printed, device id included: error 5010 from device 1 shows as 70546
  // (65536 + 5010).
  if (ULONG rc = mciSendString(open.c_str(), nullptr, 0, 0, 0)) {
    std::fprintf(stderr, "open failed: %lu\n", static_cast<unsigned long>(rc));
    std::filesystem::remove(file);
    return 1;
  }
  // Both clocks start after OPEN, so opening the file is not counted.
  const double cpu0 = benchtone::selfCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  const ULONG rc = mciSendString("PLAY bench WAIT", nullptr, 0, 0, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = benchtone::selfCpuSeconds() - cpu0;
  // Closing and removing come before the check of rc, so that a failed PLAY leaves no file behind.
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
