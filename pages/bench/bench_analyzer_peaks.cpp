// How long the true peaks of a 2-hour 44.1 kHz stereo WAVE file (1.27 GB) take after the
// overview ("READY"): read from the page cache against its target, and read cold against `cat`
// reading the same file cold, in the same rounds; and the process's memory at its peak.
//
// The file is written to disk beside the program (not /dev/shm, whose pages cannot be dropped)
// and deleted at the end; a cold read is one after the file's pages were dropped from the cache.
//
//   bench_analyzer_peaks [rounds]      default 3; the best round of each figure counts
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/analyzer_state.h"
#include "bench/analyzer_bench_page.h"
#include "bench/analyzer_bench_world.h"
#include "iop_env.h"
#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "res/DIALOG.h"
#include "tests/wave_files.h"
#include "testsupport/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWarmTarget = 0.5;   // seconds
constexpr double kMemoryTarget = 64;  // MiB

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Two hours of quiet noise with a loud burst every few seconds, written in pieces.
bool writeLongWave(const fs::path& p, std::size_t dataBytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<unsigned char> header = wavefiles::waveHeader(44100, 2, dataBytes);
  bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
  std::vector<short> piece(std::size_t{1} << 20);
  unsigned x = 12345;
  for (std::size_t done = 0; ok && done < dataBytes;) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      x = x * 1103515245u + 12345u;
      piece[i] = static_cast<short>(static_cast<int>(x >> 16 & 0x3FF) - 512);
    }
    for (std::size_t i = 0; i < 6; ++i) piece[(x >> 3) % piece.size() + i] = i % 2 ? -30000 : 30000;
    const std::size_t n = std::min(dataBytes - done, piece.size() * sizeof(short));
    ok = ::write(fd, piece.data(), n) == static_cast<ssize_t>(n);
    done += n;
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Drops the file's pages from the cache (they are clean after the fsync).
void dropCache(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

double catFile(const fs::path& p) {
  const Clock::time_point t0 = Clock::now();
  if (iopenv::runProgram({"cat", p.string()}, "/dev/null") != 0) return -1;
  return seconds(t0, Clock::now());
}

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return std::atof(line.c_str() + want.size()) / 1024.0;
  return -1;
}

// Seconds from the end of the overview to the end of the refinement; negative on a failure.
double refine(HAB hab, HWND page, const fs::path& p) {
  AnalyzerState* st = analyzerState();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
  const Clock::time_point start = Clock::now();
  while (sharedLoad(st->tidAnalyze) != 0) {
    pm::pumpMessages(hab, 1);
    if (seconds(start, Clock::now()) > 120) return -1;
  }
  const Clock::time_point t0 = Clock::now();
  while (RefinementRunning()) {
    pm::pumpMessages(hab, 1);
    if (seconds(t0, Clock::now()) > 300) return -1;
  }
  const Clock::time_point t1 = Clock::now();
  return st->seekReady == 1 ? seconds(t0, t1) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto world = openBenchWorld("bench_analyzer_peaks");
  if (!world) return 1;

  const testsupport::ScratchDir scratch(iopenv::programDirectory(), "telva-bench-peaks");
  if (scratch.path().empty()) return 1;
  const fs::path wav = scratch.file("two-hours.wav");
  const std::size_t dataBytes = std::size_t{7200} * 44100 * 4;
  if (!writeLongWave(wav, dataBytes)) {
    std::fprintf(stderr, "bench_analyzer_peaks: cannot write %s\n", wav.c_str());
    return 1;
  }

  const HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  const HWND page = loadAnalyzerPage("bench_analyzer_peaks", MMSETUPPAGEDLGPROC3);
  if (page == NULLHANDLE) return 1;
  pm::pumpMessages(hab, 200);
  const double rssBefore = statusMiB("VmRSS");

  double warm = 1e30, cold = 1e30, cat = 1e30;
  for (int r = 0; r < rounds; ++r) {
    dropCache(wav);
    const double c = catFile(wav);
    dropCache(wav);
    const double rc = refine(hab, page, wav);
    const double rw = refine(hab, page, wav);  // the file is in the cache now
    if (c < 0 || rc < 0 || rw < 0) {
      std::fprintf(stderr,
                   "bench_analyzer_peaks: a round failed (cat %.3f, cold %.3f, warm %.3f)\n", c, rc,
                   rw);
      return 1;
    }
    cat = std::min(cat, c);
    cold = std::min(cold, rc);
    warm = std::min(warm, rw);
  }
  const double peak = statusMiB("VmHWM");

  std::printf(
      "bench_analyzer_peaks: true peaks of a 2-hour 44.1 kHz stereo WAVE file (%zu data bytes), "
      "%ld pixel columns, best of %d rounds\n",
      dataBytes, static_cast<long>(analyzerState()->swpChannel1.cx), rounds);
  std::printf("  %-34s %9s %9s %9s %s\n", "figure", "value", "target", "ratio", "");
  std::printf("  %-34s %8.3fs %8.3fs %9.2f %s\n", "from the page cache", warm, kWarmTarget,
              warm / kWarmTarget, warm <= kWarmTarget ? "MET" : "MISSED");
  std::printf("  %-34s %8.3fs %8.3fs %9.2f %s\n", "cold, against cat of the file cold", cold, cat,
              cold / cat, cold <= cat ? "MET" : "MISSED");
  std::printf("  %-34s %7.1fMiB %6.0fMiB %9.2f %s\n", "process memory at its peak", peak,
              kMemoryTarget, peak / kMemoryTarget, peak <= kMemoryTarget ? "MET" : "MISSED");
  std::printf("  (resident %.1f MiB before the first file; throughput from the cache %.2f GB/s)\n",
              rssBefore, static_cast<double>(dataBytes) / warm / 1e9);
  WinDestroyWindow(page);
  return 0;
}
