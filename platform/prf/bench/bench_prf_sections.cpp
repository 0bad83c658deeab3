// A query of a profile with many applications, which a reader parses whole, against reading the
// same file line by line with the standard library (the least any reader of it pays). Prints the
// cost at 10,000 to 80,000 applications, the ratio to the peer, and how the cost grows: a parser
// that looks up each application among the earlier ones grows fourfold per doubling.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "prf/prf.h"
#include "testsupport/scratch_dir.h"

namespace {

void writeProfile(const std::string& path, int sections, int round) {
  std::ofstream out(path, std::ios::trunc);
  for (int i = 0; i < sections; ++i) out << "[APP" << i << "]\nKEY=" << i << "\n\n";
  out << "[TELVAIOP]\nFREQUENCY=" << 22050 + round << "\n";  // new bytes: no cached parse
}

double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
  const testsupport::ScratchDir dir("/tmp", "bench_prf");
  if (dir.path().empty()) return 1;
  const std::string path = dir.file("MANY.INI").string();
  constexpr int kRounds = 3;
  double first = 0;
  for (int sections = 10000; sections <= 80000; sections *= 2) {
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      writeProfile(path, sections, round);
      const HINI h = PrfOpenProfile(NULLHANDLE, path.c_str());
      char value[32] = {};
      auto t0 = std::chrono::steady_clock::now();
      PrfQueryProfileString(h, "TELVAIOP", "FREQUENCY", "", value, sizeof value);
      ours = std::min(ours, millis(std::chrono::steady_clock::now() - t0));
      PrfCloseProfile(h);
      t0 = std::chrono::steady_clock::now();
      std::ifstream in(path);
      std::size_t lines = 0;
      for (std::string line; std::getline(in, line);) lines += line.empty() ? 0 : 1;
      peer = std::min(peer, millis(std::chrono::steady_clock::now() - t0));
      if (lines == 0 || value[0] == '\0') return 1;
    }
    if (first == 0) first = ours;
    std::printf("bench_prf_sections: %5d applications: query %.1f ms, getline over the file %.1f ms, "
                "ratio %.1f, %.1fx the cost at 10000\n",
                sections, ours, peer, ours / peer, ours / first);
  }
  return 0;
}
