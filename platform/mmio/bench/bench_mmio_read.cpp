// Reading a large wave file through the file services, beside libsndfile reading it directly and
// `cat` of the same file, in one run. The file services may cost at most 10% over libsndfile.
//
//   bench_mmio_read [MiB]     (512 by default; the file is made in a private temporary directory
//                              and removed afterwards)
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mmio/mmio.h"
#include "testsupport/scratch_dir.h"

extern char** environ;

namespace {

// Bytes per call, shared by the writer and both in-process readers so that they make requests of
// equal size: 65536 bytes are 32768 samples or 16384 stereo frames.
constexpr LONG kBlock = 64 * 1024;
constexpr int kRounds = 3;

// Writes whole blocks until at least `bytes` of sample data are out. The ramp wraps around in 16
// bits: sample 1057 is 32767 and sample 1058 is -32738. A short write ends the loop, and the file
// is still closed because sf_close stands first in the result; a failing close counts as failure
// too.
bool makeWave(const std::string& file, long long bytes) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
  if (sf == nullptr) return false;
  std::vector<short> block(kBlock / 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<short>(i * 31);
  bool ok = true;
  for (long long done = 0; ok && done < bytes; done += kBlock)
    ok = sf_writef_short(sf, block.data(), kBlock / 4) == kBlock / 4;
  return sf_close(sf) == 0 && ok;
}

// Bytes delivered, or -1.
long long viaCat(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output goes to /dev/null, so no pipe or disk write is timed with the reading.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The argument array needs writable char pointers, hence a string of its own for the program
  // name.
  std::string prog = "cat";
  std::vector<char*> argv{prog.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Nothing counts what cat delivers: a clean exit is taken as the whole file. This size includes
  // the wave header, so it is a little above the sample bytes the other readers report.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0
             ? static_cast<long long>(std::filesystem::file_size(file))
             : -1;
}

long long viaLibsndfile(const std::string& file) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
  if (sf == nullptr) return -1;
  std::vector<short> block(kBlock / 2);
  // Valid only after sf_open has filled in the channel count. For stereo it is 65536 / 4 = 16384
  // frames, which just fills the block.
  const sf_count_t frames = kBlock / (2 * info.channels);
  long long total = 0;
  for (sf_count_t got; (got = sf_readf_short(sf, block.data(), frames)) > 0;)
    total += got * 2 * info.channels;
  sf_close(sf);
  return total;
}

long long viaFileServices(const std::string& file) {
  MMIOINFO info{};
  // Asks for translated data, so the reads go through the wave format's procedure and deliver
  // samples, comparable with libsndfile's.
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  const HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ | MMIO_DENYNONE);
  if (h == NULLHANDLE) return -1;
  std::vector<char> block(kBlock);
  long long total = 0;
  for (LONG got; (got = mmioRead(h, block.data(), kBlock)) > 0;) total += got;
  mmioClose(h, 0);
  return total;
}

// One row of the result table. `best` starts far above any real time, so the first round replaces
// it; a negative `bytes` marks a failed read.
struct Runner {
  const char* name;
  std::function<long long(const std::string&)> read;
  double best = 1e30;  // seconds
  long long bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 here and is turned away with the negative sizes. Wrong
  // usage exits with 2, a failure at run time with 1.
  const long long mib = argc > 1 ? std::atoll(argv[1]) : 512;
  if (mib <= 0) {
    std::fprintf(stderr, "bench_mmio_read: the size is a positive number of MiB\n");
    return 2;
  }
  // Has to stay in scope until the last read, since the wave file lives inside it.
  const testsupport::ScratchDir dir(std::filesystem::temp_directory_path(), "bench-mmio");
  if (dir.path().empty()) {
    std::fprintf(stderr, "bench_mmio_read: no temporary directory\n");
    return 1;
  }
  const std::string file = dir.file("bench.wav").string();
  std::printf("bench_mmio_read: writing a %lld MiB wave file (44100 Hz, 16-bit stereo)\n", mib);
  if (!makeWave(file, mib * 1024 * 1024)) {
    std::fprintf(stderr, "bench_mmio_read: cannot write %s\n", file.c_str());
    return 1;
  }
  // The ratios at the end pick the readers by index, so this order must stay: 0 is cat, 1
  // libsndfile, 2 mmioRead.
  std::vector<Runner> runners{{"cat", viaCat}, {"libsndfile", viaLibsndfile}, {"mmioRead", viaFileServices}};
  viaCat(file);  // into the page cache, so every reader reads from memory
  for (int round = 0; round < kRounds; ++round) {
    // The readers take turns within a round, so a slow spell of the machine does not fall on one
    // of them alone, and the best round of each is kept.
    for (Runner& r : runners) {
      const auto t0 = std::chrono::steady_clock::now();
      r.bytes = r.read(file);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (r.bytes < 0) {
        std::fprintf(stderr, "bench_mmio_read: %s failed\n", r.name);
        return 1;
      }
      r.best = std::min(r.best, s);
    }
  }
  std::printf("%-12s %12s %10s %10s\n", "reader", "bytes", "best s", "MB/s");
  // MB here means a million bytes: 512 MiB are 536870912 bytes, which in 0.1 s make 5368.7 MB/s.
  for (const Runner& r : runners)
    std::printf("%-12s %12lld %10.3f %10.1f\n", r.name, r.bytes, r.best, r.bytes / r.best / 1e6);
  // A ratio of 1.08 prints as +8.0%. The limit is only printed beside it; the exit code stays 0
  // whatever the ratio.
  const double overLibsndfile = runners[2].best / runners[1].best;
  const double overCat = runners[2].best / runners[0].best;
  std::printf("mmioRead / libsndfile time: %.3f (%+.1f%%; limit +10%%)\n", overLibsndfile,
              (overLibsndfile - 1) * 100);
  std::printf("mmioRead / cat time:        %.3f\n", overCat);
  return 0;
}
