// The real back end through a private PulseAudio server, beside the server's own player (paplay)
// in the same run: the delay from PLAY to the first sample at the null sink's monitor, and the
// CPU time of playing 44.1 kHz stereo for a while, both players at once.
// Usage: bench_mci_pulse [seconds] (default 60).
#include "bench_tone.h"
#include "mci/mci.h"
#include "sound_server.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  // the first after its start. The tap's own latency is in both figures alike.
  if (!send("OPEN \"" + shortTone + "\" ALIAS bench WAIT")) return 1;
  std::size_t mark = tap.frames();
  auto start = Clock::now();
  if (!send("PLAY bench WAIT")) return 1;
  const double firstPlay = delayOf(tap, mark, start);
  std::vector<double> ours, theirs;
  for (int run = 0; run < kDelayRuns; ++run) {
    std::this_thread::sleep_for(200ms);
    mark = tap.frames();
    start = Clock::now();
    if (!send("PLAY bench FROM 0 WAIT")) return 1;
    ours.push_back(delayOf(tap, mark, start));
    std::this_thread::sleep_for(200ms);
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
  std::printf("    ratio telva/paplay %.2f\n", a.median / b.median);
  std::printf("  cpu of %ld s of playback, both at once:\n", length);
  std::printf("    telva  %.3f s in %.3f s wall, %.2f%% of one core\n", cpu, wall, 100.0 * cpu / wall);
  std::printf("    paplay %.3f s in %.3f s wall, %.2f%% of one core\n", paplayCpu, paplayWall,
              100.0 * paplayCpu / paplayWall);
  std::printf("    ratio telva/paplay %.2f\n", cpu / paplayCpu);
  return 0;
}
