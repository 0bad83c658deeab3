// What the analyzer's sound and file workers cost, on the real page with its 100 ms cursor timer:
//
// 1. Playing 44.1 kHz stereo from the page on the null back end: CPU of the page's thread and of
//    the playback worker (target: together under 2% of one core), beside the device playing the
//    same file alone, without the page.
// 2. Saving a WAVE file as WAVE: the save's time beside the time its pauses alone take (20 ms
//    before each read and each write of a 102,400-byte block), measured on this machine in the
//    same run, and beside SoX copying the same file.
//
//   bench_analyzer_workers [seconds [MiB]]      default 60 s of playback, a 100 MiB save
#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/analyzer_state.h"
#include "bench/analyzer_bench_page.h"
#include "iop_env.h"
#include "mci/mci.h"
#include "os2/dos.h"
#include "pm/win.h"
#include "res/DIALOG.h"
#include "tests/wave_files.h"
#include "testsupport/scratch_dir.h"
#include "workers/workers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of the task of this process whose name is `name` (the control program names its
// threads "os2-<id>"), to the nanosecond from its scheduler statistics; negative when there is
// none.
double taskCpu(const std::string& name) {
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  double cpu = -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(dir + "/comm");
    std::string taskName;
    std::getline(comm, taskName);
    if (taskName != name) continue;
    std::ifstream schedstat(dir + "/schedstat");
    double ns = -1;
    if (schedstat >> ns) cpu = ns / 1e9;
    break;
  }
  ::closedir(d);
  return cpu;
}

// A stereo 440 Hz tone of the given length in bytes.
bool writeTone(const fs::path& p, std::size_t dataBytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  const auto header = wavefiles::waveHeader(44100, 2, dataBytes);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::vector<short> second(2 * 44100);
  for (int i = 0; i < 44100; ++i)
    second[2 * i] = second[2 * i + 1] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / 44100));
  for (std::size_t written = 0; written < dataBytes;) {
    const std::size_t n = std::min(dataBytes - written, second.size() * sizeof(short));
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return static_cast<bool>(out);
}

// The page, noting the status texts the bench waits for.
std::string awaited;
bool arrived = false;
Clock::time_point arrivedAt;

MRESULT EXPENTRY WatchedPage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == IDC_AN_STATUS && SHORT2FROMMP(mp1) == EN_CHANGE) {
    char text[300] = "";
    WinQueryDlgItemText(hwnd, IDC_AN_STATUS, sizeof text, text);
    if (!arrived && awaited == text) {
      arrived = true;
      arrivedAt = Clock::now();
      WinPostMsg(NULLHANDLE, WM_QUIT, nullptr, nullptr);
    }
  }
  return MMSETUPPAGEDLGPROC3(hwnd, msg, mp1, mp2);
}

// Runs the page's message loop, as the standalone program does, until the status says `text`.
void runUntil(HAB hab, const std::string& text) {
  awaited = text;
  arrived = false;
  QMSG q{};
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
}

// Keeps the page's thread serving the workers (their calls to the page wait for it) until they
// have ended.
void serveUntilIdle(HAB hab) {
  const AnalyzerState* st = analyzerState();
  while (sharedLoad(st->tidAnalyze) != 0 || sharedLoad(st->tidSave) != 0 || sharedLoad(st->tidPlay) != 0) {
    QMSG q{};
    if (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    DosSleep(1);
  }
}

bool analyse(HAB hab, HWND page, const fs::path& p) {
  WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
  runUntil(hab, "READY");
  serveUntilIdle(hab);
  return analyzerState()->seekReady == 1;
}

double pct(double cpu, double wall) { return 100.0 * cpu / wall; }

}  // namespace

int main(int argc, char** argv) {
  const long playSeconds = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 60;
  const long saveMiB = argc > 2 ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 100;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TELVA_AUDIO", "null", 1);
  unsetenv("TELVA_NULL_OUT");
  const auto bindir = iopenv::programDirectory();
  iopenv::World world(bindir, bindir.parent_path() / "lib" / "telva");
  fs::create_directories(world.file("work"));
  setenv("MMWORKPATH", world.file("work").c_str(), 1);

  const testsupport::ScratchDir scratch("/dev/shm", "telva-bench");
  if (scratch.path().empty()) {
    std::fprintf(stderr, "bench_analyzer_workers: cannot make a directory in /dev/shm\n");
    return 1;
  }
  const fs::path dir = scratch.path();
  const fs::path tone = dir / "tone.wav";
  const fs::path big = dir / "big.wav";
  const std::size_t saveBytes = static_cast<std::size_t>(saveMiB) << 20;
  if (!writeTone(tone, static_cast<std::size_t>(playSeconds) * 44100 * 4) || !writeTone(big, saveBytes)) {
    std::fprintf(stderr, "bench_analyzer_workers: cannot write the files in %s\n", dir.c_str());
    return 1;
  }

  const HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  const HWND page = loadAnalyzerPage("bench_analyzer_workers", WatchedPage);
  if (page == NULLHANDLE) return 1;
  if (!analyse(hab, page, tone)) {
    std::fprintf(stderr, "bench_analyzer_workers: the page did not analyse %s\n", tone.c_str());
    return 1;
  }
  AnalyzerState* st = analyzerState();

  // ---- playback from the page
  std::atomic<bool> playing{true};
  std::atomic<double> workerCpu{-1};
  WinSendMsg(page, WM_COMMAND, MPFROMSHORT(IDC_AN_PLAY), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  const std::string workerName = "os2-" + std::to_string(st->tidPlay);
  // The worker's thread is gone once it has ended: its last reading counts.
  std::thread sampler([&] {
    while (playing) {
      const double c = taskCpu(workerName);
      if (c >= 0) workerCpu = c;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const double page0 = threadCpu(), process0 = processCpu();
  const Clock::time_point t0 = Clock::now();
  runUntil(hab, "READY");
  const double wall = seconds(t0, arrivedAt);
  const double pageCpu = threadCpu() - page0, processCpuUsed = processCpu() - process0;
  playing = false;
  sampler.join();
  serveUntilIdle(hab);

  // The device alone on the same file, for comparison.
  const std::string open = "OPEN \"" + tone.string() + "\" ALIAS alone WAIT";
  mciSendString(open.c_str(), nullptr, 0, NULLHANDLE, 0);
  const double alone0 = processCpu();
  const Clock::time_point a0 = Clock::now();
  mciSendString("PLAY alone WAIT", nullptr, 0, NULLHANDLE, 0);
  const double aloneWall = seconds(a0, Clock::now());
  const double aloneCpu = processCpu() - alone0;
  mciSendString("CLOSE alone WAIT", nullptr, 0, NULLHANDLE, 0);

  std::printf("bench_analyzer_workers: %ld s of 44.1 kHz stereo played from the analyzer page (%s back end)\n",
              playSeconds, mci::backendName());
  std::printf("  wall %.3f s\n", wall);
  std::printf("  page thread       cpu %7.3f s  %6.3f%% of one core\n", pageCpu, pct(pageCpu, wall));
  std::printf("  playback worker   cpu %7.3f s  %6.3f%%\n", workerCpu.load(), pct(workerCpu, wall));
  const double both = pageCpu + workerCpu;
  std::printf("  page + worker     cpu %7.3f s  %6.3f%%  (target < 2%%: %s)\n", both, pct(both, wall),
              pct(both, wall) < 2 ? "met" : "MISSED");
  std::printf("  whole process     cpu %7.3f s  %6.3f%%  (the device's stream included)\n", processCpuUsed,
              pct(processCpuUsed, wall));
  std::printf("  the device alone  cpu %7.3f s  %6.3f%%  over %.3f s; page + worker = %.2f x the device alone\n",
              aloneCpu, pct(aloneCpu, aloneWall), aloneWall, both / aloneCpu);

  // ---- save
  if (!analyse(hab, page, big)) {
    std::fprintf(stderr, "bench_analyzer_workers: the page did not analyse %s\n", big.c_str());
    return 1;
  }
  const fs::path target = dir / "saved.wav";
  std::snprintf(st->saveFile, sizeof st->saveFile, "%s", target.c_str());
  st->saveFourcc = mmioFOURCC('W', 'A', 'V', 'E');
  st->editStart = 0;
  st->editEnd = st->dataLength;
  const ULONG blocks = (st->dataLength + 102399) / 102400;
  const Clock::time_point s0 = Clock::now();
  startWorker(&st->tidSave, SaveWorker, kStackSave);
  runUntil(hab, "COMPLETE");
  const double saveWall = seconds(s0, arrivedAt);
  const bool saved = fs::exists(target) && fs::file_size(target) >= st->editEnd;
  serveUntilIdle(hab);

  // The pauses alone, as this machine sleeps them.
  const Clock::time_point p0 = Clock::now();
  for (ULONG i = 0; i < 2 * blocks; ++i) DosSleep(20);
  const double pauses = seconds(p0, Clock::now());

  const fs::path soxTarget = dir / "sox.wav";
  const Clock::time_point x0 = Clock::now();
  const bool sox = iopenv::runProgram({"sox", big.string(), soxTarget.string()}, "/dev/null") == 0;
  const double soxWall = seconds(x0, Clock::now());

  std::printf("  save of %ld MiB WAVE to WAVE in %lu blocks: %.3f s%s\n", saveMiB, static_cast<unsigned long>(blocks),
              saveWall, saved ? "" : " (THE TARGET IS INCOMPLETE)");
  std::printf("    its pauses alone (2 x 20 ms a block, slept here) %.3f s (nominal %.3f s)\n", pauses,
              blocks * 0.040);
  std::printf("    the copy adds %.3f s: the save takes %.3f x its pauses\n", saveWall - pauses, saveWall / pauses);
  if (sox) std::printf("    sox copying the same file: %.3f s\n", soxWall);
  WinDestroyWindow(page);
  return saved ? 0 : 1;
}
