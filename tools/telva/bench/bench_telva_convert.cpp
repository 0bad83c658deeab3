// telva convert of a raw 16-bit big-endian stereo file (byte swap on) to WAVE, beside SoX doing
// the same conversion and cp copying the file, in one run on the same input. Prints the times,
// the ratios and telva's peak memory. Size: TELVA_BENCH_MIB (default 1024); directory:
// TELVA_BENCH_DIR (default: the build directory); rounds: TELVA_BENCH_ROUNDS (default 2, the
// best of each is kept, the three taking turns so that the machine's noise falls on all alike).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "telva_world.h"

namespace {

struct Timing {
  double seconds = 0;
  long maxRssKiB = 0;
  int exitCode = -1;
};

Timing timed(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Timing t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.maxRssKiB = ru.ru_maxrss;
  t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// A waveform that is not silence and does not start with a header block's lead word.
void makeInput(const std::filesystem::path& path, long mib) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    const auto v = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
    block[i] = static_cast<char>(v >> 8);  // big-endian
    block[i + 1] = static_cast<char>(v & 0xFF);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Offset of the samples of a wave file, or -1.
long dataOffset(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0) return -1;
  long at = 12;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return -1;
    const unsigned long size = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<unsigned long>(head[7]) << 24);
    if (std::memcmp(head, "data", 4) == 0) return at + 8;
    at += 8 + static_cast<long>(size + (size & 1));
    in.seekg(at);
  }
}

bool sameSamples(const std::filesystem::path& a, const std::filesystem::path& b) {
  const long oa = dataOffset(a), ob = dataOffset(b);
  if (oa < 0 || ob < 0) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  fa.seekg(oa);
  fb.seekg(ob);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
  }
}

}  // namespace

int main() {
  const long mib = envNumber("TELVA_BENCH_MIB", 1024);
  const long rounds = std::max(1L, envNumber("TELVA_BENCH_ROUNDS", 2));
  const char* dirEnv = std::getenv("TELVA_BENCH_DIR");
  const std::filesystem::path base = dirEnv != nullptr ? dirEnv : telvatest::binDir().parent_path();
  telvatest::World world(base);
  if (world.dir().empty() || !world.pcmRegistered()) {
    std::printf("bench_telva_convert: the PCM I/O procedure could not be registered; skipped\n");
    return 0;
  }
  world.set("ECV_SWAP", "1");
  const auto in = world.file("in.pcm");
  const auto telvaOut = world.file("telva.wav");
  const auto soxOut = world.file("sox.wav");
  const auto cpOut = world.file("copy.pcm");
  std::printf("bench_telva_convert: %ld MiB raw 16-bit big-endian stereo, swap on, %ld round(s)\n",
              mib, rounds);
  makeInput(in, mib);
  timed({"cat", in.string(), "/dev/null"});  // the same warm cache for all three

  const std::string telva = (telvatest::binDir() / "telva").string();
  const bool haveSox = timed({"sox", "--version"}).exitCode == 0;
  Timing best[3];
  for (auto& b : best) b.seconds = 1e30;
  bool identical = false;
  for (long r = 0; r < rounds; ++r) {
    const Timing c = timed({"cp", in.string(), cpOut.string()});
    std::filesystem::remove(cpOut);
    const Timing t = timed({telva, "convert", in.string(), telvaOut.string()});
    Timing s;
    if (haveSox) {
      s = timed({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-B",
                 in.string(), soxOut.string()});
      if (r + 1 == rounds) identical = sameSamples(telvaOut, soxOut);
      std::filesystem::remove(soxOut);
    }
    if (t.exitCode != 0) {
      std::printf("bench_telva_convert: telva convert failed (exit %d)\n", t.exitCode);
      return 1;
    }
    std::filesystem::remove(telvaOut);
    for (auto [slot, timing] : {std::pair{0, c}, std::pair{1, t}, std::pair{2, s}}) {
      if (timing.exitCode == 0 && timing.seconds < best[slot].seconds) best[slot] = timing;
    }
    best[1].maxRssKiB = std::max(best[1].maxRssKiB, t.maxRssKiB);
  }
  std::filesystem::remove(in);

  const double cp = best[0].seconds, tv = best[1].seconds, sx = best[2].seconds;
  std::printf("  cp               %8.3f s\n", cp);
  std::printf("  telva convert    %8.3f s   peak memory %.1f MiB\n", tv, best[1].maxRssKiB / 1024.0);
  if (haveSox) {
    std::printf("  sox              %8.3f s   samples identical to telva's: %s\n", sx,
                identical ? "yes" : "NO");
    std::printf("  sox / telva      %8.2f x   (target: at least 3)    %s\n", sx / tv,
                sx / tv >= 3 ? "met" : "MISSED");
  } else {
    std::printf("  sox              not installed\n");
  }
  std::printf("  telva / cp       %8.2f x   (target: at most 1.5)   %s\n", tv / cp,
              tv / cp <= 1.5 ? "met" : "MISSED");
  std::printf("  peak memory      %8.1f MiB (target: under 32)    %s\n", best[1].maxRssKiB / 1024.0,
              best[1].maxRssKiB < 32 * 1024 ? "met" : "MISSED");
  return 0;
}
