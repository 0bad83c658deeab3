// How long the standalone program takes from its start to a shown page and to an analysed file,
// and what memory it holds after opening files of 1 MiB and 1 GiB: the analysis reads 256 bytes
// a column, so the memory must not grow with the file.
//
//   bench_telvasco            (files in /dev/shm, sparse, removed afterwards)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "iop_env.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "testsupport/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr USHORT kStatus = 518;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long rssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string text(HWND hwnd, USHORT id) {
  char buf[300] = "";
  WinQueryDlgItemText(hwnd, id, sizeof buf, buf);
  return buf;
}

struct Run {
  double shownMs = 0;
  double readyMs = 0;
  long rssKiB = 0;
  bool ok = false;
};

// One start of the program on one file, closed again once the file is analysed.
Run runOnce(const fs::path& file) {
  std::string name = file.string();
  std::vector<char*> argv = {const_cast<char*>("telvasco"), name.data(), nullptr};
  Run r;
  const auto start = Clock::now();
  HostState* h = HostStart(2, argv.data());
  if (!h || !h->hwndFrame) return r;
  pm::pumpMessages(h->hab, 1);
  r.shownMs = ms(Clock::now() - start);
  // The analyzer has started its analysis once its status left the new file's text.
  const auto deadline = start + std::chrono::seconds(60);
  bool begun = false;
  while (Clock::now() < deadline) {
    pm::pumpMessages(h->hab, 2);
    const std::string status = text(h->ahwndPage[0], kStatus);
    if (status != "NEW FILE [RECORD/LOAD]" && status != "READY") begun = true;
    if (begun && status == "READY") {
      r.ok = true;
      break;
    }
  }
  r.readyMs = ms(Clock::now() - start);
  r.rssKiB = rssKiB();
  WinPostMsg(h->hwndFrame, WM_CLOSE, nullptr, nullptr);
  HostRun(h);
  HostShutdown(h);
  return r;
}

}  // namespace

int main() {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TELVA_AUDIO", "null", 0);
  const fs::path bindir = iopenv::programDirectory();
  const char* libpath = std::getenv("LIBPATH");
  const fs::path libdir = libpath ? fs::path(libpath) : bindir.parent_path() / "lib" / "telva";
  if (!libpath) setenv("LIBPATH", libdir.c_str(), 1);
  iopenv::World world(bindir, libdir);
  if (!world.registered()) {
    std::fprintf(stderr, "bench_telvasco: the I/O procedure could not be registered\n");
    return 1;
  }
  const testsupport::ScratchDir scratch(fs::exists("/dev/shm") ? fs::path("/dev/shm") : world.dir(), "bench-telvasco");
  const fs::path& dir = scratch.path();
  if (dir.empty()) return 1;
  struct File {
    const char* label;
    std::uintmax_t bytes;
  };
  const File files[] = {{"1 MiB", 1u << 20}, {"1 GiB", 1ull << 30}};
  std::printf("telvasco: start to a shown page and to an analysed file (best of 3), memory after it\n");
  std::printf("%-8s %12s %14s %12s\n", "file", "shown ms", "analysed ms", "RSS MiB");
  long firstRss = 0;
  long lastRss = 0;
  bool ok = true;
  for (const File& f : files) {
    const fs::path p = dir / (std::string("bench-") + (f.bytes > (1u << 20) ? "large" : "small") + ".pcm");
    { std::ofstream(p, std::ios::binary).put('\0'); }
    fs::resize_file(p, f.bytes);  // sparse: silence, read as the settings' format
    Run best;
    for (int round = 0; round < 3; ++round) {
      const Run r = runOnce(p);
      ok = ok && r.ok;
      if (round == 0 || r.readyMs < best.readyMs) best = r;
      best.rssKiB = r.rssKiB;
    }
    if (firstRss == 0) firstRss = best.rssKiB;
    lastRss = best.rssKiB;
    std::printf("%-8s %12.1f %14.1f %12.1f\n", f.label, best.shownMs, best.readyMs, best.rssKiB / 1024.0);
    fs::remove(p);
  }
  const double growth = (lastRss - firstRss) / 1024.0;
  std::printf("memory from the 1 MiB to the 1 GiB file: %+.1f MiB (target: no growth with the file) %s\n",
              growth, growth < 8.0 ? "MET" : "MISSED");
  return ok ? 0 : 1;
}
