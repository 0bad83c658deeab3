// telva convert -j N of many raw 16-bit big-endian stereo files to WAVE, beside
// `xargs -P N sox` doing the same and beside telva converting them one at a time (-j 1), in one
// run on the same files. Prints the times and the ratios. Files: TELVA_BENCH_FILES (default
// 200) of TELVA_BENCH_FILE_MIB (default 5); workers: TELVA_BENCH_JOBS (default: the cores, at
// most 8 on a shared machine); directory: TELVA_BENCH_DIR (default /dev/shm, so the disk is not
// what is measured). Everything it made is deleted at the end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "telva_world.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;

using benchrun::envNumber;
using benchrun::timed;
using benchrun::Timing;

// One block of 1 MiB is computed and written mib times, so a 5 MiB file repeats it five times. The
// seed shifts the sequence, which gives files with different seeds different samples.
void makeInput(const fs::path& path, long mib, unsigned seed) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    // The multiplication scatters neighbouring values and the cast keeps 16 bits of the product:
    // with seed 0, i = 2 gives 5308871522, shifted 41475558, cut to 0xDDE6 and stored as DD, E6.
    const auto v = static_cast<std::uint16_t>(((i + seed) * 2654435761u) >> 7);
    block[i] = static_cast<char>(v >> 8);  // big-endian
    block[i + 1] = static_cast<char>(v & 0xFF);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Gives each timed run an empty target, so that none meets the files of the run before.
void emptyDirectory(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directory(dir);
}

}  // namespace

int main() {
  const long files = std::max(1L, envNumber("TELVA_BENCH_FILES", 200));
  const long mib = std::max(1L, envNumber("TELVA_BENCH_FILE_MIB", 5));
  const long cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
  // Only the default is capped: 32 cores give 8 workers and 4 cores give 4, while TELVA_BENCH_JOBS
  // may ask for more.
  const long jobs = std::max(1L, envNumber("TELVA_BENCH_JOBS", std::min(cores, 8L)));
  const char* dirEnv = std::getenv("TELVA_BENCH_DIR");
  telvatest::World world(dirEnv != nullptr ? dirEnv : "/dev/shm");
  if (world.dir().empty() || !world.pcmRegistered()) {
    std::printf("bench_telva_batch: the PCM I/O procedure could not be registered; skipped\n");
    return 0;
  }
  std::printf("bench_telva_batch: %ld files of %ld MiB, raw 16-bit big-endian stereo to WAVE, "
              "%ld workers, in %s\n",
              files, mib, jobs, world.dir().c_str());
  const fs::path in = world.file("in");
  const fs::path out = world.file("out");
  fs::create_directory(in);
  std::vector<std::string> names;
  for (long i = 0; i < files; ++i) {
    const std::string name = "dump" + std::to_string(i) + ".raw";
    makeInput(in / name, mib, static_cast<unsigned>(i));
    names.push_back((in / name).string());
  }

  const std::string telva = (telvatest::binDir() / "telva").string();
  std::vector<std::string> line{telva, "convert", "-q", "-r", "44100", "-b", "16", "-c", "2", "-B"};
  line.insert(line.end(), names.begin(), names.end());
  // The trailing slash makes isBatch take the last name as a directory even when there is a single
  // input, where two plain names would mean IN and OUT.
  line.push_back(out.string() + "/");
  auto parallel = line;
  parallel.insert(parallel.end(), {"-j", std::to_string(jobs)});
  auto sequential = line;
  sequential.insert(sequential.end(), {"-j", "1"});
  // xargs starts one sox per name and puts the name in place of {}, so dump0.raw becomes
  // dump0.raw.wav.
  const std::string soxLine =
      "cd '" + in.string() + "' && ls | xargs -P " + std::to_string(jobs) +
      " -I{} sox -t raw -r 44100 -e signed -b 16 -c 2 -B {} '" + out.string() + "/{}.wav'";
  const bool haveSox = timed({"sox", "--version"}).exitCode == 0;

  emptyDirectory(out);
  const Timing tj = timed(parallel);
  emptyDirectory(out);
  Timing sx;
  if (haveSox) {
    sx = timed({"sh", "-c", soxLine});
    emptyDirectory(out);
  }
  const Timing t1 = timed(sequential);
  // The files are deleted before the exit codes are examined, so a failed run does not keep them
  // either.
  fs::remove_all(out);
  fs::remove_all(in);
  if (tj.exitCode != 0 || t1.exitCode != 0) {
    std::printf("bench_telva_batch: telva convert failed (exit %d, %d)\n", tj.exitCode, t1.exitCode);
    return 1;
  }
  // Throughput counts input only: 200 files of 5 MiB are 1000 MiB, so a run of 2 s prints 500
  // MiB/s.
  const double total = static_cast<double>(files * mib);
  std::printf("  telva convert -j %-3ld   %8.3f s   %7.0f MiB/s\n", jobs, tj.seconds, total / tj.seconds);
  if (haveSox) {
    std::printf("  xargs -P %-3ld sox       %8.3f s   %7.0f MiB/s\n", jobs, sx.seconds, total / sx.seconds);
  } else {
    std::printf("  xargs -P %ld sox         not run: sox is not installed\n", jobs);
  }
  std::printf("  telva convert -j 1     %8.3f s   %7.0f MiB/s\n", t1.seconds, total / t1.seconds);
  if (haveSox) {
    // Above 1 means telva was faster: 3 s for sox against 2 s prints 1.50 and "met". A missed
    // target is only printed and leaves the exit code at 0.
    std::printf("  sox / telva -j         %8.2f x   (target: at least 1)   %s\n", sx.seconds / tj.seconds,
                sx.seconds >= tj.seconds ? "met" : "MISSED");
  }
  // The gain from running in parallel: 8 s with one worker against 2 s prints 4.00, to be held
  // against the number of workers.
  std::printf("  sequential / -j        %8.2f x   (ideal: %ld)\n", t1.seconds / tj.seconds, jobs);
  return 0;
}
