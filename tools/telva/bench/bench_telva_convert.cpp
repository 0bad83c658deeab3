// telva convert beside the programs that bound it, in one run on the same inputs: cp and
// `dd bs=1M` (two copies through the kernel, the floor), SoX and ffmpeg (when installed) doing the
// same conversion. Three conversions: raw 16-bit big-endian stereo with the byte swap to WAVE, raw
// 8-bit unsigned to WAVE, and WAVE to .PCM (a write with a header block); each on tmpfs
// (/dev/shm) and on the project's disk. The programs take turns for several rounds, so that the
// shared machine's noise falls on all alike; the medians are compared, with min and max beside.
// A write floor runs with them: a loop that writes as many bytes as telva's output in 256 KiB
// pwrite calls from one hot buffer into a new file, with the room reserved first where telva's
// copy reserves it: telva's writer alone, with nothing read or converted.
//
// Size: TELVA_BENCH_MIB (default 512); rounds: TELVA_BENCH_ROUNDS (default 5); the disk's
// directory: TELVA_BENCH_DIR (default: the build directory). Every file is made in a private
// directory and removed at the end.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "telva_world.h"
#include "testsupport/scratch_dir.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;

using benchrun::envNumber;
using benchrun::loadAverage;
using benchrun::timed;
using benchrun::Timing;

bool installed(const char* program, const char* versionFlag) {
  return timed({program, versionFlag}).exitCode == 0;
}

// A waveform that is not silence and does not start with a header block's lead word.
std::vector<char> pattern() {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    const auto v = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
    block[i] = static_cast<char>(v >> 8);
    block[i + 1] = static_cast<char>(v & 0xFF);
  }
  return block;
}

void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The input, written out to the disk so that write-back does not fall into the measurements.
// A wave input gets the canonical 44-byte header of 16-bit stereo at 44100 Hz.
bool makeInput(const fs::path& path, long mib, bool wave) {
  const auto bytes = static_cast<std::uint32_t>(mib) << 20;
  std::string header;
  if (wave) {
    header = "RIFF";
    putLe(header, 36 + bytes, 4);
    header += "WAVEfmt ";
    for (const auto& [v, n] : {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {44100u, 4}, {176400u, 4},
                              {4u, 2}, {16u, 2}}) {
      putLe(header, v, n);
    }
    header += "data";
    putLe(header, bytes, 4);
  }
  const std::vector<char> block = pattern();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) return false;
  }
  return benchrun::writtenOut(path.string());
}

// Offset of the samples of a wave file, or -1.
long waveDataOffset(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0) return -1;
  long at = 12;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return -1;
    const unsigned long size = head[4] | (head[5] << 8) | (head[6] << 16) |
                               (static_cast<unsigned long>(head[7]) << 24);
    if (std::memcmp(head, "data", 4) == 0) return at + 8;
    at += 8 + static_cast<long>(size + (size & 1));
    in.seekg(at);
  }
}

// Whether two files hold the same bytes from the given offsets to their ends.
bool sameFrom(const fs::path& a, long atA, const fs::path& b, long atB) {
  if (atA < 0 || atB < 0) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  fa.seekg(atA);
  fb.seekg(atB);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
  }
}

struct Conversion {
  const char* title;
  const char* bits;  // the settings the headerless side is read with
  const char* swap;
  bool waveInput;
  const char* output;  // telva's output
  std::vector<std::string> sox;     // sox's arguments before the input
  std::vector<std::string> soxOut;  // and before its output
  std::vector<std::string> ffmpegIn, ffmpegOut;
  long telvaDataAt;  // where the samples of telva's output begin (-1: a wave file)
  long peerDataAt;
};

const Conversion kConversions[] = {
    {"raw 16-bit big-endian stereo, swap on, to WAVE", "16", "1", false, "out.wav",
     {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-B"}, {},
     {"-f", "s16be", "-ar", "44100", "-ac", "2"}, {}, -1, -1},
    {"raw 8-bit unsigned stereo to WAVE", "8", "0", false, "out.wav",
     {"-t", "raw", "-r", "44100", "-e", "unsigned", "-b", "8", "-c", "2"}, {},
     {"-f", "u8", "-ar", "44100", "-ac", "2"}, {}, -1, -1},
    // The peers write the samples headerless; telva's .PCM has its 32-byte header block.
    {"WAVE 16-bit stereo to .PCM with a header block", "16", "0", true, "out.pcm", {},
     {"-t", "raw"}, {}, {"-f", "s16le"}, 32, 0},
};

// Seconds to write a new file of the given size from one buffer that stays in the cache, as
// telva's writer does, without reading or converting anything; negative on failure.
double writeFloor(const fs::path& path, std::uint64_t bytes) {
  alignas(4096) static std::array<char, 256 * 1024> block{};
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0 && fs.f_type != TMPFS_MAGIC) {
    static_cast<void>(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)));
  }
  bool ok = true;
  for (std::uint64_t at = 0; ok && at < bytes; at += block.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - at));
    ok = ::pwrite(fd, block.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? s : -1;
}

double median(std::vector<double> s) {
  std::sort(s.begin(), s.end());
  const std::size_t n = s.size();
  return n == 0 ? 0 : n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

void printTarget(const char* what, double value, const char* bound, double limit, bool met) {
  std::printf("    %-22s %7.2f    target %s %-5g %s\n", what, value, bound, limit,
              met ? "MET" : "MISSED");
}

struct Place {
  const char* name;
  fs::path dir;
  const char* floorName;  // the program telva is held against here
  double floorLimit;
};

// One conversion in one place: false when telva failed or its samples differ from a peer's.
bool measure(const telvatest::World& world, const Conversion& c, const Place& place, long mib,
             long rounds, bool haveSox, bool haveFfmpeg) {
  world.set("BITS", c.bits);
  world.set("ECV_SWAP", c.swap);
  const fs::path in = place.dir / (c.waveInput ? "in.wav" : "in.pcm");
  const fs::path out = place.dir / c.output;
  const char* peerExt = c.waveInput ? ".raw" : ".wav";
  std::printf("\n%s, %s (%s)\n", c.title, place.name, place.dir.c_str());
  if (!makeInput(in, mib, c.waveInput)) {
    std::printf("  cannot write %s\n", in.c_str());
    return false;
  }
  struct Program {
    const char* name;
    std::vector<std::string> argv;
    fs::path output;
    std::vector<double> seconds{};
    long maxRssKiB = 0;
    std::function<double()> inProcess{};  // run here instead of argv
  };
  const fs::path copy = place.dir / "copy";
  const fs::path floorFile = place.dir / "floor";
  // telva's output holds the input's samples behind a header of at most 44 bytes.
  const std::uint64_t outBytes = (static_cast<std::uint64_t>(mib) << 20) + 44;
  // The peers come after the first four.
  std::vector<Program> programs{
      {"cp", {"cp", in.string(), copy.string()}, copy},
      {"dd bs=1M", {"dd", "if=" + in.string(), "of=" + copy.string(), "bs=1M", "status=none"}, copy},
      {"telva convert", {(telvatest::binDir() / "telva").string(), "convert", in.string(), out.string()}, out},
      {"write floor", {}, floorFile, {}, 0, [&] { return writeFloor(floorFile, outBytes); }}};
  constexpr std::size_t kFloor = 3, kFirstPeer = 4;
  if (haveSox) {
    const fs::path o = place.dir / (std::string("sox") + peerExt);
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), c.sox.begin(), c.sox.end());
    argv.push_back(in.string());
    argv.insert(argv.end(), c.soxOut.begin(), c.soxOut.end());
    argv.push_back(o.string());
    programs.push_back({"sox", argv, o});
  }
  if (haveFfmpeg) {
    const fs::path o = place.dir / (std::string("ffmpeg") + peerExt);
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), c.ffmpegIn.begin(), c.ffmpegIn.end());
    argv.insert(argv.end(), {"-i", in.string()});
    argv.insert(argv.end(), c.ffmpegOut.begin(), c.ffmpegOut.end());
    argv.push_back(o.string());
    programs.push_back({"ffmpeg", argv, o});
  }
  timed({"cat", in.string()});  // the same warm cache for all

  bool ok = true;
  for (long r = 0; r < rounds; ++r) {
    const bool last = r + 1 == rounds;
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[(k + static_cast<std::size_t>(r)) % programs.size()];
      Timing t;
      if (p.inProcess) {
        t.seconds = p.inProcess();
        t.exitCode = t.seconds < 0 ? 1 : 0;
      } else {
        t = timed(p.argv);
      }
      if (t.exitCode != 0) {
        std::printf("  %s failed (exit %d)\n", p.name, t.exitCode);
        ok = false;
      }
      p.seconds.push_back(t.seconds);
      p.maxRssKiB = std::max(p.maxRssKiB, t.maxRssKiB);
      // The outputs of the last round stay until the samples are compared.
      if (!last || p.output == copy || p.output == floorFile) fs::remove(p.output);
    }
  }
  std::vector<std::string> differing;
  const long at = c.telvaDataAt < 0 ? waveDataOffset(out) : c.telvaDataAt;
  for (std::size_t k = kFirstPeer; k < programs.size(); ++k) {
    const fs::path& o = programs[k].output;
    if (!sameFrom(out, at, o, c.peerDataAt < 0 ? waveDataOffset(o) : c.peerDataAt)) {
      differing.push_back(programs[k].name);
    }
    fs::remove(o);
  }
  fs::remove(out);
  fs::remove(in);
  if (!ok) return false;

  std::printf("  %-14s %8s %8s %8s\n", "seconds", "median", "min", "max");
  for (const Program& p : programs) {
    const auto [lo, hi] = std::minmax_element(p.seconds.begin(), p.seconds.end());
    std::printf("  %-14s %8.3f %8.3f %8.3f", p.name, median(p.seconds), *lo, *hi);
    if (&p == &programs[2]) std::printf("   peak memory %.1f MiB", p.maxRssKiB / 1024.0);
    std::printf("\n");
  }
  if (!haveSox) std::printf("  %-14s not installed\n", "sox");
  if (!haveFfmpeg) std::printf("  %-14s not installed\n", "ffmpeg");
  for (const auto& name : differing) std::printf("  samples of %s differ from telva's\n", name.c_str());

  const double tv = median(programs[2].seconds);
  const double floor = median(programs[std::string(place.floorName) == "cp" ? 0 : 1].seconds);
  const std::string floorWhat = std::string("telva / ") + place.floorName;
  printTarget(floorWhat.c_str(), tv / floor, "at most", place.floorLimit, tv / floor <= place.floorLimit);
  const double wf = median(programs[kFloor].seconds);
  std::printf("    %-22s %7.2f\n", "telva / write floor", tv / wf);
  if (haveSox) {
    const double sx = median(programs[kFirstPeer].seconds);
    printTarget("sox / telva", sx / tv, "at least", 4, sx / tv >= 4);
    std::printf("    %-22s %7.2f    (the most telva's writer could reach)\n",
                "sox / write floor", sx / wf);
  }
  if (haveFfmpeg) {
    const double ff = median(programs.back().seconds);
    std::printf("    %-22s %7.2f\n", "ffmpeg / telva", ff / tv);
  }
  const double mem = programs[2].maxRssKiB / 1024.0;
  printTarget("peak memory, MiB", mem, "under", 32, mem < 32);
  return differing.empty();
}

}  // namespace

int main() {
  const long mib = std::max(1L, envNumber("TELVA_BENCH_MIB", 512));
  const long rounds = std::max(1L, envNumber("TELVA_BENCH_ROUNDS", 5));
  const char* dirEnv = std::getenv("TELVA_BENCH_DIR");
  const fs::path diskBase = dirEnv != nullptr ? dirEnv : telvatest::binDir().parent_path();
  telvatest::World world(diskBase);
  if (world.dir().empty() || !world.pcmRegistered()) {
    std::printf("bench_telva_convert: the PCM I/O procedure could not be registered; skipped\n");
    return 0;
  }
  const testsupport::ScratchDir shm("/dev/shm", "bench-convert");
  std::vector<Place> places;
  if (!shm.path().empty()) places.push_back({"tmpfs", shm.path(), "dd bs=1M", 1.15});
  places.push_back({"disk", world.dir(), "cp", 1.25});

  const bool haveSox = installed("sox", "--version");
  const bool haveFfmpeg = installed("ffmpeg", "-version");
  std::printf("bench_telva_convert: %ld MiB, %ld rounds taking turns; load average %s\n", mib,
              rounds, loadAverage().c_str());
  bool ok = true;
  for (const Conversion& c : kConversions) {
    for (const Place& place : places) ok = measure(world, c, place, mib, rounds, haveSox, haveFfmpeg) && ok;
  }
  std::printf("\nload average at the end %s\n", loadAverage().c_str());
  return ok ? 0 : 1;
}
