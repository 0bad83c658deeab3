// How fast a headerless 16-bit file reads through the file services and the I/O procedure, with
// and without the byte swap, beside cat and SoX reading the same file. Every figure comes from
// the same run on the same warm file; the ratios are what to compare.
//
//   bench_iop_read [MiB]      default 1024
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "iop_env.h"
#include "mmio/mmio.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONG kBlock = 64 * 1024;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool makeFile(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<unsigned char> chunk(1 << 20);
  unsigned x = 12345;
  for (auto& b : chunk) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  chunk[0] = 1;  // no header block lead word
  for (std::size_t done = 0; done < bytes; done += chunk.size()) {
    out.write(reinterpret_cast<const char*>(chunk.data()),
              static_cast<std::streamsize>(std::min(chunk.size(), bytes - done)));
  }
  return static_cast<bool>(out);
}

// Seconds to read the file to its end through mmioRead, or a negative value on failure.
double readThroughFileServices(const std::string& path, std::size_t expect, std::vector<char>& buf) {
  const Clock::time_point t0 = Clock::now();
  const HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
  if (h == NULLHANDLE) return -1;
  std::size_t total = 0;
  for (;;) {
    const LONG got = mmioRead(h, buf.data(), kBlock);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  mmioClose(h, 0);
  const double s = seconds(t0);
  return total == expect ? s : -1;
}

double timeProgram(const std::vector<std::string>& argv) {
  const Clock::time_point t0 = Clock::now();
  if (iopenv::runProgram(argv, "/dev/null") != 0) return -1;
  return seconds(t0);
}

// The swap must really happen, or its figure means nothing.
bool swapIsApplied(const iopenv::World& world, const std::string& path) {
  std::vector<char> plain(kBlock), swapped(kBlock);
  for (auto [flag, buf] : {std::pair{0L, &plain}, std::pair{1L, &swapped}}) {
    world.set("ECV_SWAP", flag);
    const HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (h == NULLHANDLE || mmioRead(h, buf->data(), kBlock) != kBlock) return false;
    mmioClose(h, 0);
  }
  for (LONG i = 0; i < kBlock; i += 2)
    if (plain[i] != swapped[i + 1] || plain[i + 1] != swapped[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::size_t bytes = mib << 20;
  const auto bindir = iopenv::programDirectory();
  iopenv::World world(bindir, bindir.parent_path() / "lib" / "telva");
  if (!world.registered()) {
    std::fprintf(stderr, "bench_iop_read: could not register the I/O procedure\n");
    return 1;
  }
  const std::string path = world.file("bench.PCM").string();
  if (!makeFile(path, bytes)) {
    std::fprintf(stderr, "bench_iop_read: cannot write %s\n", path.c_str());
    return 1;
  }
  world.set("BITS", 16L);
  if (!swapIsApplied(world, path)) {
    std::fprintf(stderr, "bench_iop_read: the swap is not applied; figures would be meaningless\n");
    return 1;
  }
  const bool haveSox = iopenv::runProgram({"sox", "--version"}, "/dev/null") == 0;
  const std::vector<std::string> cat{"cat", path};
  const std::vector<std::string> sox{"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16",
                                     "-c", "2", "-B", path, "-t", "raw", "/dev/null"};
  std::vector<char> buf(kBlock);
  timeProgram(cat);  // warm the page cache

  // Rounds interleave the readers so that a noisy moment hurts all of them alike; the best round of
  // each counts. SoX is slow and far behind, so fewer of its rounds suffice.
  constexpr int kRounds = 7;
  constexpr int kSoxRounds = 3;
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  for (int r = 0; r < kRounds; ++r) {
    for (int swap = 0; swap < 2; ++swap) {
      world.set("ECV_SWAP", static_cast<long>(swap));
      const double s = readThroughFileServices(path, bytes, buf);
      if (s < 0) {
        std::fprintf(stderr, "bench_iop_read: reading through the file services failed\n");
        return 1;
      }
      best[swap] = std::min(best[swap], s);
    }
    best[2] = std::min(best[2], timeProgram(cat));
    if (haveSox && r < kSoxRounds) best[3] = std::min(best[3], timeProgram(sox));
  }

  const double mb = static_cast<double>(bytes) / 1e6;
  const double noSwap = mb / best[0], withSwap = mb / best[1], catRate = mb / best[2];
  std::printf("bench_iop_read: %zu MiB headerless 16-bit, %ld KiB blocks, best of %d rounds (SoX %d)\n", mib,
              static_cast<long>(kBlock / 1024), kRounds, kSoxRounds);
  std::printf("  mmioRead, ECV_SWAP off   %9.1f MB/s\n", noSwap);
  std::printf("  mmioRead, ECV_SWAP on    %9.1f MB/s\n", withSwap);
  std::printf("  cat                      %9.1f MB/s\n", catRate);
  if (haveSox) std::printf("  sox raw to /dev/null     %9.1f MB/s\n", mb / best[3]);
  std::printf("  swap cost over no swap   %8.1f %%   (target < 15 %%)\n", (best[1] / best[0] - 1) * 100);
  std::printf("  swap on / cat            %8.2f     (target >= 0.70)\n", withSwap / catRate);
  std::printf("  swap off / cat           %8.2f\n", noSwap / catRate);
  if (haveSox) std::printf("  swap on / sox            %8.2f     (target > 1)\n", withSwap / (mb / best[3]));
  else std::printf("  sox not installed: no SoX figure\n");
  return 0;
}
