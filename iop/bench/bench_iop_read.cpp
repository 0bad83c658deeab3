// How fast a headerless 16-bit file reads through the file services and the I/O procedure, with
// and without the byte swap, beside cat and SoX reading the same file; on tmpfs (/dev/shm) and on
// the project's disk, each file warm in the page cache. The readers take turns for several rounds
// and the medians are compared, min and max beside them. The swap's own cost on a hot 64 KiB block
// is measured apart, as the floor of what it can cost in the read path.
//
//   bench_iop_read [MiB] [rounds]      default 1024 MiB, 7 rounds (SoX 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "iop_env.h"
#include "mmio/mmio.h"
#include "translate.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr LONG kBlock = 64 * 1024;
constexpr double kSwapCostTarget = 10;  // per cent over no swap
constexpr double kOverCatTarget = 0.9;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A private directory, removed with everything in it.
struct ScratchDir {
  fs::path path;
  explicit ScratchDir(const fs::path& parent) {
    std::string tmpl = (parent / "bench-iop-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Written in 1 MiB pieces, as a program saving a recording would.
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
double readThroughFileServices(const std::string& path, std::size_t expect, char* buf) {
  const Clock::time_point t0 = Clock::now();
  const HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
  if (h == NULLHANDLE) return -1;
  std::size_t total = 0;
  for (;;) {
    const LONG got = mmioRead(h, buf, kBlock);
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

// The caller's buffer: page-aligned, and also 16 bytes past a boundary (where a plain vector of
// 128 KiB or more lands), since the kernel's copy into it is much slower there on some processors.
struct alignas(4096) Buffer {
  char bytes[kBlock + 64];
};

struct Reader {
  const char* name;
  std::vector<double> seconds{};
};

void printRate(const Reader& r, double mb) {
  const auto [lo, hi] = std::minmax_element(r.seconds.begin(), r.seconds.end());
  std::printf("  %-34s %8.0f %8.0f %8.0f\n", r.name, mb / median(r.seconds), mb / *hi, mb / *lo);
}

void printTarget(const char* what, double value, const char* unit, const char* bound, double limit,
                 bool met) {
  std::printf("    %-32s %7.2f%-2s target %s %g%s  %s\n", what, value, unit, bound, limit, unit,
              met ? "MET" : "MISSED");
}

// noSwapRate gets the median MB/s of the read without the swap.
bool measure(const iopenv::World& world, const char* place, const fs::path& dir, std::size_t mib,
             int rounds, bool haveSox, Buffer& buffer, double& noSwapRate) {
  const std::size_t bytes = mib << 20;
  const std::string path = (dir / "bench.PCM").string();
  std::printf("\n%s (%s)\n", place, dir.c_str());
  if (!makeFile(path, bytes)) {
    std::printf("  cannot write %s\n", path.c_str());
    return false;
  }
  world.set("BITS", 16L);
  if (!swapIsApplied(world, path)) {
    std::printf("  the swap is not applied; figures would be meaningless\n");
    return false;
  }
  const std::vector<std::string> cat{"cat", path};
  const std::vector<std::string> sox{"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16",
                                     "-c", "2", "-B", path, "-t", "raw", "/dev/null"};
  timeProgram(cat);  // warm the page cache

  Reader readers[] = {{"mmioRead, ECV_SWAP off"}, {"mmioRead, ECV_SWAP on"}, {"cat"},
                      {"sox raw to /dev/null"}, {"mmioRead, swap on, buffer at +16"}};
  // SoX is slow and far behind, and the misplaced buffer only shows the effect: fewer rounds.
  const int fewRounds = std::min(rounds, 3);
  for (int r = 0; r < rounds; ++r) {
    for (int swap = 0; swap < 2; ++swap) {
      world.set("ECV_SWAP", static_cast<long>(swap));
      const double s = readThroughFileServices(path, bytes, buffer.bytes);
      if (s < 0) {
        std::printf("  reading through the file services failed\n");
        return false;
      }
      readers[swap].seconds.push_back(s);
    }
    readers[2].seconds.push_back(timeProgram(cat));
    if (haveSox && r < fewRounds) readers[3].seconds.push_back(timeProgram(sox));
    if (r < fewRounds) readers[4].seconds.push_back(readThroughFileServices(path, bytes, buffer.bytes + 16));
  }
  fs::remove(path);

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  %-34s %8s %8s %8s\n", "MB/s", "median", "min", "max");
  for (const Reader& r : readers) {
    if (!r.seconds.empty()) printRate(r, mb);
  }
  if (!haveSox) std::printf("  sox not installed: no SoX figure\n");
  const double off = median(readers[0].seconds), on = median(readers[1].seconds);
  const double catRate = mb / median(readers[2].seconds);
  const double cost = (on / off - 1) * 100;
  noSwapRate = mb / off;
  printTarget("swap cost over no swap", cost, "%", "under", kSwapCostTarget, cost < kSwapCostTarget);
  printTarget("swap on / cat", mb / on / catRate, "", "at least", kOverCatTarget,
              mb / on / catRate >= kOverCatTarget);
  std::printf("    %-32s %7.2f\n", "swap off / cat", mb / off / catRate);
  if (haveSox) std::printf("    %-32s %7.2f\n", "swap on / sox", median(readers[3].seconds) / on);
  return true;
}

// The swap alone on one 64 KiB block that stays in the cache, in GB/s: beside a read's rate, the
// least the swap can add to a read.
double hotBlockRate(Buffer& buffer) {
  auto block = std::span<BYTE>(reinterpret_cast<BYTE*>(buffer.bytes), kBlock);
  constexpr int kPasses = 20000;
  std::vector<double> rates;
  for (int r = 0; r < 5; ++r) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kPasses; ++i) TranslateSamples(block, 16, false, false, true, false);
    rates.push_back(static_cast<double>(kBlock) * kPasses / seconds(t0) / 1e9);
  }
  return median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 7);
  const auto bindir = iopenv::programDirectory();
  iopenv::World world(bindir, bindir.parent_path() / "lib" / "telva");
  if (!world.registered()) {
    std::fprintf(stderr, "bench_iop_read: could not register the I/O procedure\n");
    return 1;
  }
  const bool haveSox = iopenv::runProgram({"sox", "--version"}, "/dev/null") == 0;
  auto buffer = std::make_unique<Buffer>();
  std::printf("bench_iop_read: %zu MiB headerless 16-bit, %ld KiB blocks into a page-aligned "
              "buffer, %d rounds taking turns (SoX %d)\n",
              mib, static_cast<long>(kBlock / 1024), rounds, std::min(rounds, 3));
  ScratchDir shm("/dev/shm"), disk(bindir.parent_path());
  bool ok = true;
  double shmRate = 0, diskRate = 0;
  if (!shm.path.empty()) ok = measure(world, "tmpfs", shm.path, mib, rounds, haveSox, *buffer, shmRate) && ok;
  if (!disk.path.empty()) ok = measure(world, "disk", disk.path, mib, rounds, haveSox, *buffer, diskRate) && ok;
  const double swapRate = hotBlockRate(*buffer);
  std::printf("\nthe swap alone on a hot 64 KiB block: %.0f GB/s, so at least %.1f %% over a read at "
              "the tmpfs rate and %.1f %% at the disk's\n",
              swapRate, shmRate / 1e3 / swapRate * 100, diskRate / 1e3 / swapRate * 100);
  return ok ? 0 : 1;
}
