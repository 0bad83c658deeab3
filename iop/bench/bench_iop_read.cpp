// How fast a headerless 16-bit file reads through the file services and the I/O procedure, with
// and without the byte swap, beside cat and SoX reading the same file; on tmpfs (/dev/shm) and on
// the project's disk, each file warm in the page cache. The readers take turns for several rounds
// (each round starting with another one) and the medians are compared, min and max beside them.
// The noise of the machine is shown by reading twice with the swap off and running cat twice in
// every round.
//
// Beside them, plain loops on the same file without the file services say where the floor of the
// swap lies: a 64 KiB pread alone and followed by the swap in place, the same bytes read in
// smaller pieces each swapped while it is in the first-level cache, read into a buffer of our own
// and swap-copied into the caller's, and swap-copied straight out of a mapping of the file. Then
// one pass timing each pread and each swap apart, and the swap alone on a hot 64 KiB block.
//
//   bench_iop_read [MiB] [rounds]      default 1024 MiB, 9 rounds (SoX 3)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "iop_env.h"
#include "mmio/mmio.h"
#include "testsupport/scratch_dir.h"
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
// Twice the block, for the loop that reads cat's 128 KiB at a time.
struct alignas(4096) Buffer {
  char bytes[2 * kBlock + 64];
};

void swapInPlace(char* p, std::size_t n) {
  TranslateSamples(std::span<BYTE>(reinterpret_cast<BYTE*>(p), n), 16, false, false, true, false);
}

// The fused form the procedure does not have: each vector loaded from the source, shuffled and
// stored into the destination, so the swap takes the place of a copy.
using Lanes = std::uint8_t __attribute__((vector_size(32)));
__attribute__((target("avx2"))) Lanes swapped(const char* p) {
  Lanes x;
  std::memcpy(&x, p, sizeof x);
  return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16,
                                 19, 18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30);
}
__attribute__((target("avx2"))) void swapCopy(char* to, const char* from, std::size_t n) {
  for (std::size_t i = 0; i + 128 <= n; i += 128) {
    const Lanes a = swapped(from + i), b = swapped(from + i + 32), c = swapped(from + i + 64),
                d = swapped(from + i + 96);
    std::memcpy(to + i, &a, sizeof a);
    std::memcpy(to + i + 32, &b, sizeof b);
    std::memcpy(to + i + 64, &c, sizeof c);
    std::memcpy(to + i + 96, &d, sizeof d);
  }
}

// Seconds for one pass over the file in kBlock steps, the step given the descriptor, the offset
// and the caller's buffer; negative when a read came back short.
double plainLoop(const std::string& path, std::size_t bytes,
                 const std::function<bool(int, off_t)>& step) {
  const Clock::time_point t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes; at += kBlock) ok = step(fd, static_cast<off_t>(at));
  ::close(fd);
  return ok ? seconds(t0) : -1;
}

bool preadAll(int fd, char* p, std::size_t n, off_t at) {
  return ::pread(fd, p, n, at) == static_cast<ssize_t>(n);
}

// A mapping of the whole file made for each pass, as an open would make it.
double mappedSwapCopy(const std::string& path, std::size_t bytes, char* buf) {
  const Clock::time_point t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  void* m = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return -1;
  const auto* from = static_cast<const char*>(m);
  for (std::size_t at = 0; at < bytes; at += kBlock) swapCopy(buf, from + at, kBlock);
  ::munmap(m, bytes);
  return seconds(t0);
}

struct Reader {
  const char* name;
  std::function<double()> run;
  bool fewRounds = false;  // SoX and the misplaced buffer: slow, far behind, or only an effect
  std::vector<double> seconds{};
};

void printRate(const Reader& r, double mb, double baseline) {
  const auto [lo, hi] = std::minmax_element(r.seconds.begin(), r.seconds.end());
  const double m = median(r.seconds);
  std::printf("  %-40s %7.0f %7.0f %7.0f %+7.1f%%\n", r.name, mb / m, mb / *hi, mb / *lo,
              (m / baseline - 1) * 100);
}

void printTarget(const char* what, double value, const char* unit, const char* bound, double limit,
                 bool met) {
  std::printf("    %-36s %7.2f%-2s target %s %g%s  %s\n", what, value, unit, bound, limit, unit,
              met ? "MET" : "MISSED");
}

void printFigure(const char* what, double value, const char* unit = "") {
  std::printf("    %-36s %7.2f%s\n", what, value, unit);
}

// The pread and the swap after it timed apart, block by block: medians in microseconds.
bool splitTimes(const std::string& path, std::size_t bytes, char* buf, double& readUs, double& swapUs) {
  std::vector<double> reads, swaps;
  const bool ok = plainLoop(path, bytes, [&](int fd, off_t at) {
                    const Clock::time_point t0 = Clock::now();
                    if (!preadAll(fd, buf, kBlock, at)) return false;
                    const Clock::time_point t1 = Clock::now();
                    swapInPlace(buf, kBlock);
                    reads.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    swaps.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t1).count());
                    return true;
                  }) >= 0;
  if (!ok || reads.empty()) return false;
  readUs = median(reads);
  swapUs = median(swaps);
  return true;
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
  char* buf = buffer.bytes;
  const auto throughFileServices = [&](long swap, char* into) {
    return [&world, &path, bytes, swap, into] {
      world.set("ECV_SWAP", swap);
      return readThroughFileServices(path, bytes, into);
    };
  };
  const auto loop = [&](const std::function<bool(int, off_t)>& step) {
    return [&path, bytes, step] { return plainLoop(path, bytes, step); };
  };
  const auto pieces = [&](std::size_t piece) {
    return loop([buf, piece](int fd, off_t at) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(kBlock); k += piece) {
        if (!preadAll(fd, buf + k, piece, at + static_cast<off_t>(k))) return false;
        swapInPlace(buf + k, piece);
      }
      return true;
    });
  };
  // Our own buffer, apart from the caller's and hot in the cache at every read.
  auto own = std::make_unique<Buffer>();
  char* staging = own->bytes;

  // The figures after the rounds pick readers by their place in this list.
  std::vector<Reader> readers{
      {"mmioRead, ECV_SWAP off", throughFileServices(0, buf)},
      {"mmioRead, ECV_SWAP on", throughFileServices(1, buf)},
      {"cat", [&] { return timeProgram(cat); }},
      {"mmioRead, ECV_SWAP off, again", throughFileServices(0, buf)},
      {"cat, again", [&] { return timeProgram(cat); }},
      {"mmioRead, swap on, buffer at +16", throughFileServices(1, buf + 16), true},
      {"plain: pread 64 KiB", loop([buf](int fd, off_t at) { return preadAll(fd, buf, kBlock, at); })},
      {"plain: pread 64 KiB, swap in place", loop([buf](int fd, off_t at) {
         if (!preadAll(fd, buf, kBlock, at)) return false;
         swapInPlace(buf, kBlock);
         return true;
       })},
      {"plain: 2 x pread 32 KiB, swap each", pieces(32 * 1024)},
      {"plain: 4 x pread 16 KiB, swap each", pieces(16 * 1024)},
      {"plain: pread to own buffer, swap-copy", loop([buf, staging](int fd, off_t at) {
         if (!preadAll(fd, staging, kBlock, at)) return false;
         swapCopy(buf, staging, kBlock);
         return true;
       })},
      {"plain: swap-copy from a mapping", [&] { return mappedSwapCopy(path, bytes, buf); }},
      {"plain: pread 128 KiB (cat's size)", [&] {
         return plainLoop(path, bytes, [buf](int fd, off_t at) {
           // Every other step reads both blocks at once.
           return at % (2 * kBlock) != 0 || preadAll(fd, buf, 2 * kBlock, at);
         });
       }}};
  if (haveSox) readers.push_back({"sox raw to /dev/null", [&] { return timeProgram(sox); }, true});
  const bool avx2 = __builtin_cpu_supports("avx2");
  const int fewRounds = std::min(rounds, 3);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < readers.size(); ++k) {
      Reader& reader = readers[(k + static_cast<std::size_t>(r)) % readers.size()];
      if (reader.fewRounds && r >= fewRounds) continue;
      if (!avx2 && std::strstr(reader.name, "swap-copy") != nullptr) continue;
      const double s = reader.run();
      if (s < 0) {
        std::printf("  %s failed\n", reader.name);
        return false;
      }
      reader.seconds.push_back(s);
    }
  }
  double readUs = 0, swapUs = 0;
  const bool split = splitTimes(path, bytes, buf, readUs, swapUs);
  std::vector<double> opens;
  for (int i = 0; i < 21; ++i) {
    const Clock::time_point t0 = Clock::now();
    const HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (h != NULLHANDLE) mmioClose(h, 0);
    opens.push_back(seconds(t0) * 1e3);
  }
  fs::remove(path);

  const double mb = static_cast<double>(bytes) / 1e6;
  const double off = median(readers[0].seconds), on = median(readers[1].seconds);
  const double catSeconds = median(readers[2].seconds);
  std::printf("  %-40s %7s %7s %7s %8s\n", "MB/s", "median", "min", "max", "time");
  std::printf("  %-40s %7s %7s %7s %8s\n", "", "", "", "", "vs off");
  for (const Reader& r : readers) {
    if (!r.seconds.empty()) printRate(r, mb, off);
  }
  if (!haveSox) std::printf("  sox not installed: no SoX figure\n");
  const double cost = (on / off - 1) * 100;
  noSwapRate = mb / off;
  printTarget("swap cost over no swap", cost, "%", "under", kSwapCostTarget, cost < kSwapCostTarget);
  printTarget("swap on / cat", catSeconds / on, "", "at least", kOverCatTarget,
              catSeconds / on >= kOverCatTarget);
  printFigure("swap off / cat", catSeconds / off);
  printFigure("noise: swap off / swap off again", median(readers[3].seconds) / off);
  printFigure("noise: cat / cat again", median(readers[4].seconds) / catSeconds);
  const double plain = median(readers[6].seconds);
  printFigure("plain loop: swap in place over pread", (median(readers[7].seconds) / plain - 1) * 100, " %");
  printFigure("plain loop: pread 64 KiB / cat", catSeconds / plain);
  printFigure("file services' layers over plain pread", (off / plain - 1) * 100, " %");
  printFigure("of which mmioOpen and mmioClose", median(opens), " ms");
  if (split) {
    std::printf("    per 64 KiB block, one pass timed apart: pread %.2f us, swap %.2f us (%.1f %%)\n",
                readUs, swapUs, swapUs / readUs * 100);
  }
  if (haveSox) printFigure("swap on / sox", median(readers.back().seconds) / on);
  return true;
}

// The swap alone on one 64 KiB block that stays in the cache, in GB/s: beside a read's rate, the
// least the swap can add to a read.
double hotBlockRate(Buffer& buffer) {
  constexpr int kPasses = 20000;
  std::vector<double> rates;
  for (int r = 0; r < 5; ++r) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kPasses; ++i) swapInPlace(buffer.bytes, kBlock);
    rates.push_back(static_cast<double>(kBlock) * kPasses / seconds(t0) / 1e9);
  }
  return median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 9);
  const auto bindir = iopenv::programDirectory();
  iopenv::World world(bindir, bindir.parent_path() / "lib" / "telva");
  if (!world.registered()) {
    std::fprintf(stderr, "bench_iop_read: could not register the I/O procedure\n");
    return 1;
  }
  const bool haveSox = iopenv::runProgram({"sox", "--version"}, "/dev/null") == 0;
  auto buffer = std::make_unique<Buffer>();
  std::printf("bench_iop_read: %zu MiB headerless 16-bit, %ld KiB blocks into a page-aligned "
              "buffer, %d rounds taking turns (SoX and the buffer at +16: %d)\n",
              mib, static_cast<long>(kBlock / 1024), rounds, std::min(rounds, 3));
  const testsupport::ScratchDir shm("/dev/shm", "bench-iop"), disk(bindir.parent_path(), "bench-iop");
  bool ok = true;
  double shmRate = 0, diskRate = 0;
  if (!shm.path().empty()) ok = measure(world, "tmpfs", shm.path(), mib, rounds, haveSox, *buffer, shmRate) && ok;
  if (!disk.path().empty()) ok = measure(world, "disk", disk.path(), mib, rounds, haveSox, *buffer, diskRate) && ok;
  const double swapRate = hotBlockRate(*buffer);
  std::printf("\nthe swap alone on a hot 64 KiB block: %.0f GB/s, so at least %.1f %% over a read at "
              "the tmpfs rate and %.1f %% at the disk's\n",
              swapRate, shmRate / 1e3 / swapRate * 100, diskRate / 1e3 / swapRate * 100);
  return ok ? 0 : 1;
}
