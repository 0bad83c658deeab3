// How long the analyzer takes from a file handed to its page (UM_OPENFILE) to "READY", for
// headerless files from 1 MiB to 1 GiB, a 1 GiB WAVE file, and 10 minutes of FLAC and Ogg Vorbis,
// beside the targets and beside SoX merely opening the same file and reading its first
// millisecond. The analysis reads 256 bytes per pixel column, so its time must not grow with
// the file's length. The files live in /dev/shm (the large ones sparse) and are deleted at the
// end.
//
//   bench_analyzer_open [rounds]      default 3; the best round of each file counts
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

Clock::time_point readyAt;
bool ready = false;

// The page with one addition: it notes the moment its status field says "READY".
MRESULT EXPENTRY TimedPage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == IDC_AN_STATUS && SHORT2FROMMP(mp1) == EN_CHANGE) {
    char text[64] = "";
    WinQueryDlgItemText(hwnd, IDC_AN_STATUS, sizeof text, text);
    if (std::strcmp(text, "READY") == 0 && !ready) {
      readyAt = Clock::now();
      ready = true;
    }
  }
  return MMSETUPPAGEDLGPROC3(hwnd, msg, mp1, mp2);
}

struct BenchFile {
  std::string label;
  fs::path path;
  double target;                        // seconds
  std::vector<std::string> soxInput;    // how SoX is told to read it
};

// Random bytes at the start (no header block lead word), the rest a hole of zeros.
bool makeSparse(const fs::path& p, const std::vector<unsigned char>& head, std::size_t bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  return ::close(fd) == 0 && ok;
}

std::vector<unsigned char> noise(std::size_t n) {
  std::vector<unsigned char> b(n);
  unsigned x = 12345;
  for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  b[0] = 1;
  return b;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Seconds from UM_OPENFILE to "READY"; negative when the analysis did not get there.
double analyse(HAB hab, HWND page, const fs::path& p) {
  AnalyzerState* st = analyzerState();
  ready = false;
  const Clock::time_point t0 = Clock::now();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
  while (sharedLoad(st->tidAnalyze) != 0 || !ready) {
    pm::pumpMessages(hab, 1);
    if (seconds(t0, Clock::now()) > 120) return -1;
  }
  return st->seekReady == 1 ? seconds(t0, readyAt) : -1;
}

double soxOpen(const BenchFile& f) {
  std::vector<std::string> argv{"sox"};
  argv.insert(argv.end(), f.soxInput.begin(), f.soxInput.end());
  argv.insert(argv.end(), {f.path.string(), "-n", "trim", "0", "0.001"});
  const Clock::time_point t0 = Clock::now();
  if (iopenv::runProgram(argv, "/dev/null") != 0) return -1;
  return seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto world = openBenchWorld("bench_analyzer_open");
  if (!world) return 1;
  const bool haveSox = iopenv::runProgram({"sox", "--version"}, "/dev/null") == 0;
  if (!haveSox) {
    std::fprintf(stderr, "bench_analyzer_open: sox is needed to make the FLAC and Ogg files\n");
    return 1;
  }

  const testsupport::ScratchDir scratch("/dev/shm", "telva-bench");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "bench_analyzer_open: cannot make a directory in /dev/shm\n");
    return 1;
  }
  const fs::path dir = scratch.path();

  const std::vector<std::string> raw{"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2"};
  const std::vector<BenchFile> files{
      {"headerless 16-bit, 1 MiB", dir / "one.pcm", 0.3, raw},
      {"headerless 16-bit, 100 MiB", dir / "hundred.pcm", 0.3, raw},
      {"headerless 16-bit, 1 GiB", dir / "giga.pcm", 0.3, raw},
      {"WAVE, 1 GiB", dir / "giga.wav", 0.3, {}},
      {"FLAC, 10 minutes", dir / "ten.flac", 1.0, {}},
      {"Ogg Vorbis, 10 minutes", dir / "ten.ogg", 1.0, {}},
  };
  const std::vector<unsigned char> head = noise(1 << 20);
  const std::size_t giga = std::size_t{1} << 30;
  bool made = makeSparse(files[0].path, head, 1 << 20) && makeSparse(files[1].path, head, 100 << 20) &&
              makeSparse(files[2].path, head, giga);
  std::vector<unsigned char> wav = wavefiles::waveHeader(44100, 2, giga - 44);
  wav.insert(wav.end(), head.begin(), head.end());
  made = made && makeSparse(files[3].path, wav, giga);
  // FLAC in 16 bits like the others; Vorbis has no sample size of its own.
  for (const auto& [f, bits] : {std::pair{&files[4], "16"}, std::pair{&files[5], ""}}) {
    std::vector<std::string> make{"sox", "-n", "-r", "44100", "-c", "2"};
    if (*bits) make.insert(make.end(), {"-b", bits});
    make.insert(make.end(), {f->path.string(), "synth", "600", "sine", "220-880", "sine", "330"});
    made = made && iopenv::runProgram(make, "/dev/null") == 0;
  }
  if (!made) {
    std::fprintf(stderr, "bench_analyzer_open: cannot make the files in %s\n", dir.c_str());
    return 1;
  }

  const HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  const HWND page = loadAnalyzerPage("bench_analyzer_open", TimedPage);
  if (page == NULLHANDLE) return 1;
  pm::pumpMessages(hab, 200);

  std::printf("bench_analyzer_open: UM_OPENFILE to \"READY\", %ld pixel columns, best of %d rounds\n",
              static_cast<long>(analyzerState()->swpChannel1.cx), rounds);
  std::printf("  %-28s %10s %8s %8s %10s %10s\n", "file", "data bytes", "seconds", "target", "/target", "/sox open");
  int misses = 0;
  for (const BenchFile& f : files) {
    double best = 1e30, sox = 1e30;
    for (int r = 0; r < rounds; ++r) {
      const double s = analyse(hab, page, f.path);
      if (s < 0) {
        std::fprintf(stderr, "bench_analyzer_open: %s was not analysed\n", f.label.c_str());
        return 1;
      }
      best = std::min(best, s);
      const double o = soxOpen(f);
      if (o > 0) sox = std::min(sox, o);
    }
    const double ratio = best / f.target;
    if (ratio >= 1) ++misses;
    std::printf("  %-28s %10lu %8.3f %8.1f %10.2f %10.2f\n", f.label.c_str(),
                static_cast<unsigned long>(analyzerState()->dataLength), best, f.target, ratio,
                sox < 1e30 ? best / sox : 0.0);
  }
  std::printf("  %d of %zu files over their target\n", misses, files.size());
  WinDestroyWindow(page);
  return 0;
}
