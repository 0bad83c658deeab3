// pathSplit against std::filesystem::path taking a name apart, on the names the I/O procedure
// is asked to identify. Prints the cost per name and the ratio.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os2/dos.h"
#include "shared/pathsplit.h"

namespace {

const std::vector<std::string> kNames = {
    "/home/user/music/collection/2024/GAME.S32",
    "/run/user/1000/telva/TEMPTELV.WAV",
    "take.pcm",
    "/media/archive/samples/drums/kick_and_snare_very_long_file_name_01.raw",
};

template <typename F>
double nsPerName(F&& f, int rounds) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& n : kNames) f(n);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (rounds * static_cast<double>(kNames.size()));
}

}  // namespace

int main() {
  constexpr int kRounds = 50000;
  std::array<char, kPathPartSize> d{}, p{}, n{}, e{};
  std::size_t sink = 0;
  auto ours = [&](const std::string& s) {
    pathSplit(s.c_str(), d.data(), p.data(), n.data(), e.data());
    sink += e[1];
  };
  auto peer = [&](const std::string& s) {
    const std::filesystem::path fp(s);
    sink += fp.extension().native().size() + fp.stem().native().size() + fp.parent_path().native().size();
  };
  // The same scan giving up its time slice after every character, as a cooperative system would.
  auto yielding = [&](const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) DosSleep(0);
    pathSplit(s.c_str(), d.data(), p.data(), n.data(), e.data());
    sink += e[1];
  };
  ours(kNames[0]);
  peer(kNames[0]);
  const double a = nsPerName(ours, kRounds);
  const double b = nsPerName(peer, kRounds);
  const double c = nsPerName(yielding, kRounds / 50);
  std::printf("bench_pathsplit: pathSplit %.0f ns/name, std::filesystem::path %.0f ns/name, ratio %.2f\n", a, b,
              a / b);
  std::printf("bench_pathsplit: with a zero sleep per character %.0f ns/name, %.1fx pathSplit\n", c, c / a);
  return sink == 42 ? 1 : 0;
}
