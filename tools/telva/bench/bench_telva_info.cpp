// telva info beside soxi, interleaved in one run on the same files: one file, many files in one
// process, and many files one process each. Prints the median times and the ratios soxi / telva
// (above 1: telva is faster) with MET or MISSED against the target of at least 1. Files:
// TELVA_BENCH_FILES (default 1000) WAVE files of 0.1 s, 16-bit stereo; rounds:
// TELVA_BENCH_ROUNDS (default 5); directory: TELVA_BENCH_DIR (default /dev/shm). The world has
// the PCM I/O procedure registered, as an installation has, so every file is also offered to it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "telva_world.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;

using benchrun::timed;

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void writeWave(const fs::path& path, unsigned seed) {
  constexpr std::uint32_t kRate = 44100, kFrames = 4410, kBlock = 4;
  std::string s = "RIFF";
  put32(s, 36 + kFrames * kBlock);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 2);
  put32(s, kRate);
  put32(s, kRate * kBlock);
  put16(s, kBlock);
  put16(s, 16);
  s += "data";
  put32(s, kFrames * kBlock);
  for (std::uint32_t i = 0; i < kFrames * 2; ++i)
    put16(s, static_cast<std::uint16_t>((i + seed) * 2654435761u >> 9));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(s.data(), static_cast<std::streamsize>(s.size()));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of running `argv` (the file names appended) once; a failure is reported and ends the
// benchmark, so no figure stands for a program that did not do the work.
double once(std::vector<std::string> argv, const std::vector<std::string>& files) {
  argv.insert(argv.end(), files.begin(), files.end());
  const auto t = timed(argv);
  if (t.exitCode != 0) {
    std::fprintf(stderr, "bench_telva_info: %s failed (exit %d)\n", argv.front().c_str(),
                 t.exitCode);
    std::exit(1);
  }
  return t.seconds;
}

struct Row {
  const char* what;
  double telva, soxi;
};

}  // namespace

int main() {
  const long count = std::max(1L, envNumber("TELVA_BENCH_FILES", 1000));
  const long rounds = std::max(1L, envNumber("TELVA_BENCH_ROUNDS", 5));
  const char* dirEnv = std::getenv("TELVA_BENCH_DIR");
  if (timed({"soxi", "-V0", "--help"}).exitCode == 127) {
    std::printf("bench_telva_info: soxi is not installed (make deps installs sox); skipped\n");
    return 0;
  }
  telvatest::World world(dirEnv != nullptr ? dirEnv : "/dev/shm");
  if (world.dir().empty() || !world.pcmRegistered()) {
    std::printf("bench_telva_info: the PCM I/O procedure could not be registered; skipped\n");
    return 0;
  }
  std::vector<std::string> files;
  for (long i = 0; i < count; ++i) {
    const fs::path p = world.file("f" + std::to_string(i) + ".wav");
    writeWave(p, static_cast<unsigned>(i));
    files.push_back(p.string());
  }
  const std::vector<std::string> telva{(telvatest::binDir() / "telva").string(), "info"};
  const std::vector<std::string> soxi{"soxi"};
  const std::vector<std::string> one{files.front()};

  // One file: the median of many starts; then all files in one process; then each file in a
  // process of its own. The players alternate within each round.
  constexpr int kStarts = 41;
  std::vector<double> t1, s1, tn, sn, tp, sp;
  for (long r = 0; r < rounds; ++r) {
    for (int i = 0; i < kStarts; ++i) {
      t1.push_back(once(telva, one));
      s1.push_back(once(soxi, one));
    }
    tn.push_back(once(telva, files));
    sn.push_back(once(soxi, files));
    double tEach = 0, sEach = 0;
    for (const std::string& f : files) {
      tEach += once(telva, {f});
      sEach += once(soxi, {f});
    }
    tp.push_back(tEach);
    sp.push_back(sEach);
  }
  fs::remove_all(world.dir());

  std::printf(
      "bench_telva_info: %ld WAVE files (0.1 s, 16-bit stereo), %ld interleaved rounds, "
      "medians; ratio soxi / telva (target: at least 1)\n",
      count, rounds);
  const std::string many = std::to_string(count) + " files, one process";
  const std::string each = std::to_string(count) + " files, a process each";
  const Row rows[] = {{"1 file", median(t1), median(s1)},
                      {many.c_str(), median(tn), median(sn)},
                      {each.c_str(), median(tp), median(sp)}};
  for (const Row& r : rows) {
    const double ratio = r.soxi / r.telva;
    std::printf("  %-28s telva %9.3f ms   soxi %9.3f ms   ratio %5.2f   %s\n", r.what,
                r.telva * 1000, r.soxi * 1000, ratio, ratio >= 1 ? "MET" : "MISSED");
  }
  return 0;
}
