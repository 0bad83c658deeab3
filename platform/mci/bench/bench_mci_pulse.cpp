// The real back end through a private PulseAudio server, beside the server's own player (paplay)
// in the same run: the delay from PLAY to the first sample at the null sink's monitor, and from
// the command `telva play` to it, interleaved with paplay's; the connections each playback
// program makes to the server; and the CPU time of playing 44.1 kHz stereo for a while, both
// players at once. Ratios telva / paplay with MET or MISSED (target: at most 1 for the delays,
// one connection per playback).
// Usage: bench_mci_pulse [seconds] (default 60).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_tone.h"
#include "mci/mci.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDelayRuns = 11;
// The listener's latency: arrivals are timed to this step.
constexpr unsigned kTapLatencyMs = 2;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool send(const std::string& command) {
  const ULONG rc = mciSendString(command.c_str(), nullptr, 0, 0, 0);
  if (rc != 0) std::fprintf(stderr, "bench_mci_pulse: %s: error %lu\n", command.c_str(), static_cast<unsigned long>(rc));
  return rc == 0;
}

// Milliseconds from `start` to the arrival of the first sound the monitor heard after frame
// `mark`.
double delayOf(const soundserver::MonitorTap& tap, std::size_t mark, Clock::time_point start) {
  tap.waitUntil([&](const std::vector<std::int16_t>& s) { return soundserver::firstSoundIn(s, 2, mark).has_value(); },
                5s);
  const auto first = tap.firstSound(mark);
  const auto when = first ? tap.arrivalOf(*first) : std::nullopt;
  return when ? ms(*when - start) : NAN;
}

// The index of the newest client of the server: the pactl that asks is one itself, and indices
// only grow, so the difference of two answers, less one, is the connections made in between.
long newestClient(const soundserver::PrivateServer& server) {
  const auto out = server.run({"pactl", "list", "short", "clients"});
  if (!out) return -1;
  std::istringstream lines(*out);
  long newest = -1;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) newest = std::max(newest, std::strtol(line.c_str(), nullptr, 10));
  return newest;
}

// Connections that running argv to its end made; -1 when it failed.
long connectionsOf(const soundserver::PrivateServer& server, const std::vector<std::string>& argv) {
  const long before = newestClient(server);
  if (before < 0 || !server.run(argv)) return -1;
  const long after = newestClient(server);
  return after < 0 ? -1 : after - before - 1;
}

// The telva beside this program, or the one in TELVA_TEST_BINDIR (to time another build's).
std::string telvaProgram() {
  if (const char* dir = std::getenv("TELVA_TEST_BINDIR"))
    return (std::filesystem::path(dir) / "telva").string();
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "telva").string();
}

const char* verdict(bool met) { return met ? "MET" : "MISSED"; }

struct Spread {
  double median, min, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const long length = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  if (length <= 0) {
    std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
    return 2;
  }
  soundserver::PrivateServer server;
  if (!server.start()) {
    std::printf("bench_mci_pulse: skipped: no private sound server (%s)\n", server.reason().c_str());
    return 0;
  }
  server.useFromThisProcess();
  ::setenv("TELVA_AUDIO", "pulse", 1);
  // telva as a program reads its settings and registry from the server's private folder.
  ::setenv("MMBASE", (server.dir() / "mmbase").c_str(), 1);
  ::setenv("USER_INI", (server.dir() / "OS2.INI").c_str(), 1);
  const std::string telva = telvaProgram();
  const bool haveTelva = ::access(telva.c_str(), X_OK) == 0;
  const std::string shortTone = (server.dir() / "short.wav").string();
  const std::string longTone = (server.dir() / "long.wav").string();
  if (!benchtone::writeTone(shortTone, 0.25) || !benchtone::writeTone(longTone, static_cast<double>(length))) {
    std::fprintf(stderr, "bench_mci_pulse: cannot write the tones\n");
    return 1;
  }
  soundserver::MonitorTap tap;
  if (!tap.start(server, kTapLatencyMs)) {
    std::fprintf(stderr, "bench_mci_pulse: the monitor cannot be heard\n");
    return 1;
  }

  // Delay: runs of each player in turn, with a pause between them so that each run's sound is
  // the first after its start. The tap's own latency is in both figures alike. The pause starts
  // when the tap has just heard a sound, so a pause of whole steps would start every run at the
  // same place between two of the tap's steps and round every delay to the same step: each round
  // starts a different fraction of a step later (the same for every player), so that the
  // medians follow a player's time rather than the step it falls in.
  if (!send("OPEN \"" + shortTone + "\" ALIAS bench WAIT")) return 1;
  std::size_t mark = tap.frames();
  auto start = Clock::now();
  if (!send("PLAY bench WAIT")) return 1;
  const double firstPlay = delayOf(tap, mark, start);
  std::vector<double> ours, theirs, program;
  for (int run = 0; run < kDelayRuns; ++run) {
    const auto pause = 200ms + std::chrono::microseconds(kTapLatencyMs * 1000 * run / kDelayRuns);
    if (haveTelva) {
      std::this_thread::sleep_for(pause);
      mark = tap.frames();
      start = Clock::now();
      if (!server.run({telva, "play", shortTone})) {
        std::fprintf(stderr, "bench_mci_pulse: telva play failed\n");
        return 1;
      }
      program.push_back(delayOf(tap, mark, start));
    }
    std::this_thread::sleep_for(pause);
    mark = tap.frames();
    start = Clock::now();
    if (!send("PLAY bench FROM 0 WAIT")) return 1;
    ours.push_back(delayOf(tap, mark, start));
    std::this_thread::sleep_for(pause);
    mark = tap.frames();
    start = Clock::now();
    if (!server.run({"paplay", shortTone})) {
      std::fprintf(stderr, "bench_mci_pulse: paplay failed\n");
      return 1;
    }
    theirs.push_back(delayOf(tap, mark, start));
  }
  send("CLOSE bench WAIT");
  tap.stop();
  const long telvaConnections = haveTelva ? connectionsOf(server, {telva, "play", shortTone}) : -1;
  const long paplayConnections = connectionsOf(server, {"paplay", shortTone});

  // CPU: both players at once, so that the machine's load weighs on both alike.
  if (!send("OPEN \"" + longTone + "\" ALIAS bench WAIT")) return 1;
  soundserver::Child paplay;
  const auto paplayStart = Clock::now();
  if (!paplay.start({"paplay", longTone}, server.clientEnvironment())) {
    std::fprintf(stderr, "bench_mci_pulse: paplay cannot be started\n");
    return 1;
  }
  const double cpu0 = benchtone::selfCpuSeconds();
  const auto wall0 = Clock::now();
  if (!send("PLAY bench WAIT")) return 1;
  const double wall = ms(Clock::now() - wall0) / 1000;
  const double cpu = benchtone::selfCpuSeconds() - cpu0;
  send("CLOSE bench WAIT");
  if (!paplay.wait(std::chrono::seconds(length + 30)) || paplay.exitStatus() != 0) {
    std::fprintf(stderr, "bench_mci_pulse: paplay did not finish\n");
    return 1;
  }
  const double paplayWall = ms(Clock::now() - paplayStart) / 1000;
  const double paplayCpu = benchtone::cpuSeconds(paplay.usage());

  const Spread a = spread(ours), b = spread(theirs);
  std::printf("bench_mci_pulse: 44.1 kHz stereo through a private PulseAudio server (null sink), beside paplay\n");
  std::printf("  delay from PLAY to the first sample at the monitor, median of %d (min..max):\n", kDelayRuns);
  std::printf("    telva  %6.1f ms (%.1f..%.1f); the first PLAY of the process, which chooses the back end: %.1f ms\n",
              a.median, a.min, a.max, firstPlay);
  std::printf("    paplay %6.1f ms (%.1f..%.1f), the program started and connected\n", b.median, b.min, b.max);
  std::printf("    ratio telva/paplay %.2f   %s\n", a.median / b.median,
              verdict(a.median <= b.median));
  if (haveTelva) {
    const Spread c = spread(program);
    std::printf(
        "  delay from the command `telva play` to the first sample, median of %d (min..max):\n",
        kDelayRuns);
    std::printf("    telva play %6.1f ms (%.1f..%.1f), paplay %.1f ms\n", c.median, c.min, c.max,
                b.median);
    std::printf("    ratio telva/paplay %.2f   %s\n", c.median / b.median,
                verdict(c.median <= b.median));
    std::printf(
        "  connections to the server of one playback program: telva play %ld, paplay %ld   %s\n",
        telvaConnections, paplayConnections, verdict(telvaConnections == 1));
  } else {
    std::printf("  telva play not measured: %s is not built\n", telva.c_str());
  }
  std::printf("  cpu of %ld s of playback, both at once:\n", length);
  std::printf("    telva  %.3f s in %.3f s wall, %.2f%% of one core\n", cpu, wall, 100.0 * cpu / wall);
  std::printf("    paplay %.3f s in %.3f s wall, %.2f%% of one core\n", paplayCpu, paplayWall,
              100.0 * paplayCpu / paplayWall);
  std::printf("    ratio telva/paplay %.2f\n", cpu / paplayCpu);
  return 0;
}
