// telva convert's sample-format changes beside sndfile-convert and `sox -D` (no dither, so that
// both do the same arithmetic), on the same inputs, on tmpfs (/dev/shm) and on the project's disk:
// width down and up, byte order, signedness and width, integer to float and back, mu-law out and
// A-law in; then resampling beside SoX's rate effect at its default quality and at -v. The
// programs take turns for several rounds so that the shared machine's noise falls on all alike;
// medians are compared. Targets: sndfile-convert at least 1.5 x and sox 2 x telva's time, peak
// memory under 32 MiB; resampling at least as fast as sox's default. Then WAVE to FLAC beside
// ffmpeg and sndfile-convert (target: no slower than either), with the sizes written and
// telva's file decoded by flac -t and ffmpeg. A peer that is not installed (or cannot do a case)
// is reported and skipped.
//
// Size: TELVA_BENCH_MIB (1024) of input per format change, TELVA_BENCH_RATE_MIB (128) for
// resampling; rounds: TELVA_BENCH_ROUNDS (3); the disk's directory: TELVA_BENCH_DIR (the build
// directory); TELVA_BENCH_ONLY: only the cases whose title holds that text, TELVA_BENCH_PLACES:
// tmpfs or disk alone; TELVA_BENCH_FLAC_MIB (1024) for FLAC; TELVA_BENCH_BEFORE: the bin
// directory of another build, whose telva takes its turn in the same rounds of the format changes
// (the figures before and after a change side by side, with after / before). Every file is made in
// a private directory and removed when its case is done.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "telva_world.h"
#include "testsupport/scratch_dir.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using benchrun::envNumber;
using benchrun::loadAverage;

enum class Kind { Wave16, Wave24, WaveFloat, RawFloat, RawALaw, WaveALaw };

void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string waveHeader(std::uint16_t tag, std::uint16_t bits, std::uint32_t bytes) {
  std::string h = "RIFF";
  putLe(h, 36 + bytes, 4);
  h += "WAVEfmt ";
  const std::uint16_t align = static_cast<std::uint16_t>(2 * bits / 8);
  for (const auto& [v, n] : {std::pair<std::uint32_t, int>{16, 4},
                             {tag, 2},
                             {2, 2},
                             {48000, 4},
                             {48000u * align, 4},
                             {align, 2},
                             {bits, 2}}) {
    putLe(h, v, n);
  }
  h += "data";
  putLe(h, bytes, 4);
  return h;
}

// Two tones and a little noise at -3 dB, stereo at 48 kHz: no silence, no clipping, and
// nothing a coder could take a short cut on.
std::vector<double> signal(std::size_t frames) {
  std::vector<double> s(frames * 2);
  std::uint32_t noise = 1;
  for (std::size_t f = 0; f < frames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(f) / 48000;
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
    s[2 * f] = 0.35 * std::sin(2 * M_PI * 440 * t) + 0.35 * std::sin(2 * M_PI * 1234.5 * t) + n;
    s[2 * f + 1] = 0.7 * std::sin(2 * M_PI * 660 * t) - n;
  }
  return s;
}

std::uint8_t aLaw(double v) {
  int s = static_cast<int>(std::lrint(v * 4095));
  int mask = 0xD5;
  if (s < 0) {
    mask = 0x55;
    s = -s - 1;
  }
  int seg = 0;
  while (seg < 8 && s > (0x1F << seg)) ++seg;
  if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  const int a = (seg << 4) | (seg < 2 ? (s >> 1) & 0x0F : (s >> seg) & 0x0F);
  return static_cast<std::uint8_t>(a ^ mask);
}

// An input of about mib MiB, written to the disk so that write-back falls outside the timings.
bool makeInput(const fs::path& path, Kind kind, long mib) {
  const std::size_t sampleBytes = kind == Kind::Wave24                              ? 3
                                  : kind == Kind::Wave16                            ? 2
                                  : kind == Kind::RawALaw || kind == Kind::WaveALaw ? 1
                                                                                    : 4;
  const std::size_t blockFrames = 1 << 16;
  const std::vector<double> block = signal(blockFrames);
  std::vector<char> bytes(block.size() * sampleBytes);
  for (std::size_t i = 0; i < block.size(); ++i) {
    char* p = &bytes[i * sampleBytes];
    if (kind == Kind::WaveFloat || kind == Kind::RawFloat) {
      const float f = static_cast<float>(block[i]);
      std::memcpy(p, &f, 4);
    } else if (sampleBytes == 1) {
      p[0] = static_cast<char>(aLaw(block[i]));
    } else {
      const auto v = static_cast<std::uint32_t>(
          std::lrint(block[i] * std::ldexp(1.0, 8 * static_cast<int>(sampleBytes) - 1)));
      for (std::size_t b = 0; b < sampleBytes; ++b) p[b] = static_cast<char>(v >> (8 * b));
    }
  }
  const std::uint64_t total = static_cast<std::uint64_t>(mib) << 20;
  const std::uint64_t blocks = std::max<std::uint64_t>(1, total / bytes.size());
  const auto data = static_cast<std::uint32_t>(blocks * bytes.size());
  std::string header;
  if (kind == Kind::Wave16) header = waveHeader(1, 16, data);
  if (kind == Kind::Wave24) header = waveHeader(1, 24, data);
  if (kind == Kind::WaveFloat) header = waveHeader(3, 32, data);
  if (kind == Kind::WaveALaw) header = waveHeader(6, 8, data);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (std::uint64_t i = 0; i < blocks; ++i)
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return benchrun::writtenOut(path.string());
}

// A program's command for one case, with IN and OUT standing for the files.
struct Command {
  const char* name;
  Args args;  // empty: the peer cannot do this case
  Kind input;
  const char* output;  // the output's name (its extension chooses the file type)
};

struct Case {
  const char* what;
  Command telva;
  Command sndfile;
  Command sox;
  // Of TELVA_BENCH_MIB: a case whose output doubles the input takes half, so that the output
  // stays within the 2 GiB the file services address.
  double share = 1.0;
};

const char* kIn = "IN";
const char* kOut = "OUT";

const Case kCases[] = {
    {"WAVE 24 to 16-bit",
     {"telva", {"convert", "-q", "-y", kIn, "-b", "16", kOut}, Kind::Wave24, "t.wav"},
     {"sndfile-convert", {"-pcm16", kIn, kOut}, Kind::Wave24, "s.wav"},
     {"sox -D", {"-D", kIn, "-b", "16", kOut}, Kind::Wave24, "x.wav"}},
    {"WAVE 16 to 24-bit",
     {"telva", {"convert", "-q", "-y", kIn, "-b", "24", kOut}, Kind::Wave16, "t.wav"},
     {"sndfile-convert", {"-pcm24", kIn, kOut}, Kind::Wave16, "s.wav"},
     {"sox -D", {"-D", kIn, "-b", "24", kOut}, Kind::Wave16, "x.wav"}},
    {"WAVE 16 to raw big-endian",
     {"telva", {"convert", "-q", "-y", kIn, "-B", kOut}, Kind::Wave16, "t.raw"},
     {"sndfile-convert", {"-pcm16", "-endian=big", kIn, kOut}, Kind::Wave16, "s.raw"},
     {"sox -D", {"-D", kIn, "-t", "raw", "-B", kOut}, Kind::Wave16, "x.raw"}},
    {"WAVE 16 to raw unsigned 8-bit",
     {"telva",
      {"convert", "-q", "-y", kIn, "-b", "8", "-e", "unsigned", kOut},
      Kind::Wave16,
      "t.raw"},
     {"sndfile-convert", {"-pcmu8", kIn, kOut}, Kind::Wave16, "s.raw"},
     {"sox -D",
      {"-D", kIn, "-t", "raw", "-b", "8", "-e", "unsigned", kOut},
      Kind::Wave16,
      "x.raw"}},
    {"WAVE 16 to raw float",
     {"telva", {"convert", "-q", "-y", kIn, "-e", "float", kOut}, Kind::Wave16, "t.raw"},
     {"sndfile-convert", {"-float32", kIn, kOut}, Kind::Wave16, "s.raw"},
     {"sox -D",
      {"-D", kIn, "-t", "raw", "-e", "floating-point", "-b", "32", kOut},
      Kind::Wave16,
      "x.raw"},
     0.5},
    // sndfile-convert reads no raw layout it is not told of: it gets the same samples in WAVE.
    {"raw float to WAVE 16",
     {"telva",
      {"convert", "-q", "-y", "-e", "float", "-r", "48000", "-c", "2", kIn, "-b", "16", kOut},
      Kind::RawFloat,
      "t.wav"},
     {"sndfile-convert", {"-pcm16", kIn, kOut}, Kind::WaveFloat, "s.wav"},
     {"sox -D",
      {"-D", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "48000", "-c", "2", kIn, "-b",
       "16", kOut},
      Kind::RawFloat,
      "x.wav"}},
    {"WAVE 16 to raw mu-law",
     {"telva", {"convert", "-q", "-y", kIn, "-e", "mu-law", kOut}, Kind::Wave16, "t.raw"},
     {"sndfile-convert", {"-ulaw", kIn, kOut}, Kind::Wave16, "s.raw"},
     {"sox -D", {"-D", kIn, "-t", "raw", "-e", "mu-law", kOut}, Kind::Wave16, "x.raw"}},
    {"raw A-law to WAVE 16",
     {"telva",
      {"convert", "-q", "-y", "-e", "a-law", "-r", "48000", "-c", "2", kIn, "-b", "16", kOut},
      Kind::RawALaw,
      "t.wav"},
     {"sndfile-convert", {"-pcm16", kIn, kOut}, Kind::WaveALaw, "s.wav"},
     {"sox -D",
      {"-D", "-t", "raw", "-e", "a-law", "-r", "48000", "-c", "2", kIn, "-b", "16", kOut},
      Kind::RawALaw,
      "x.wav"}},
};

const char* extensionOf(Kind k) {
  switch (k) {
    case Kind::RawFloat:
      return ".f32";
    case Kind::RawALaw:
      return ".al";
    default:
      return ".wav";
  }
}

bool installed(const std::string& program, const char* flag) {
  return benchrun::timed({program, flag}).exitCode != 127;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void printTarget(const char* what, double ratio, double target, bool met) {
  std::printf("    %-28s %6.2f   (target at least %.1f) %s\n", what, ratio, target,
              met ? "MET" : "MISSED");
}

struct Runner {
  std::string program;
  Args args;
  fs::path out;
  std::vector<double> seconds;
  long maxRssKiB = 0;
  bool failed = false;
};

Args substituted(const Args& args, const fs::path& in, const fs::path& out) {
  Args a;
  for (const auto& s : args) a.push_back(s == kIn ? in.string() : s == kOut ? out.string() : s);
  return a;
}

// keepLast: the outputs of the last round stay, for the caller to look at and remove.
bool runRounds(std::vector<Runner>& runners, long rounds, bool keepLast = false) {
  bool ok = true;
  for (long r = 0; r < rounds; ++r) {
    // Each round starts one program later and every other one goes backwards, so that no
    // program always follows the same one: what a program leaves behind (pages freed by its
    // output's removal, the file system's work on them) falls on each in turn.
    const std::size_t count = runners.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t step = r % 2 == 0 ? k : count - 1 - k;
      Runner& run = runners[(step + static_cast<std::size_t>(r)) % count];
      Args argv{run.program};
      argv.insert(argv.end(), run.args.begin(), run.args.end());
      const benchrun::Timing t = benchrun::timed(argv);
      std::error_code ec;
      if (!keepLast || r + 1 < rounds) fs::remove(run.out, ec);
      if (t.exitCode != 0) {
        run.failed = true;
        ok = false;
      }
      run.seconds.push_back(t.seconds);
      run.maxRssKiB = std::max(run.maxRssKiB, t.maxRssKiB);
    }
  }
  return ok;
}

bool measureCase(const Case& c, const fs::path& dir, const char* place, long mib, long rounds,
                 bool haveSndfile, bool haveSox) {
  std::printf("\n%s, %s, %ld MiB\n", c.what, place, mib);
  std::vector<Runner> runners;
  std::vector<fs::path> inputs;
  const auto add = [&](const Command& cmd, const std::string& program) {
    const fs::path in = dir / (std::string("in-") + std::to_string(static_cast<int>(cmd.input)) +
                               extensionOf(cmd.input));
    if (std::find(inputs.begin(), inputs.end(), in) == inputs.end()) {
      if (!makeInput(in, cmd.input, mib)) return false;
      inputs.push_back(in);
    }
    const fs::path out = dir / cmd.output;
    runners.push_back({program, substituted(cmd.args, in, out), out, {}, 0, false});
    return true;
  };
  bool ok = add(c.telva, (telvatest::binDir() / "telva").string());
  if (haveSndfile) ok = add(c.sndfile, "sndfile-convert") && ok;
  if (haveSox) ok = add(c.sox, "sox") && ok;
  const char* before = std::getenv("TELVA_BENCH_BEFORE");
  if (before != nullptr && *before != '\0') {
    // of the same file type: the output's extension chooses it
    const std::string output = "b" + fs::path(c.telva.output).extension().string();
    Command earlier = c.telva;
    earlier.output = output.c_str();
    ok = add(earlier, (fs::path(before) / "telva").string()) && ok;
  }
  if (!ok) {
    std::printf("  the inputs could not be made\n");
    return false;
  }
  ok = runRounds(runners, rounds);
  for (const auto& in : inputs) fs::remove(in);
  for (std::size_t i = 0; i < runners.size(); ++i) {
    const Runner& r = runners[i];
    const std::string name = i > 0 && fs::path(r.program).filename() == "telva" ? "telva before"
                             : r.program == "sox"                               ? "sox -D"
                                                  : fs::path(r.program).filename().string();
    std::printf("  %-16s median %6.3f s  min %6.3f  max %6.3f  peak %5.1f MiB%s\n", name.c_str(),
                median(r.seconds), *std::min_element(r.seconds.begin(), r.seconds.end()),
                *std::max_element(r.seconds.begin(), r.seconds.end()), r.maxRssKiB / 1024.0,
                r.failed ? "  FAILED" : "");
  }
  const double tv = median(runners[0].seconds);
  std::size_t at = 1;
  if (haveSndfile) {
    const double ratio = median(runners[at].seconds) / tv;
    printTarget("sndfile-convert / telva", ratio, 1.5, ratio >= 1.5);
    ++at;
  }
  if (haveSox) {
    const double ratio = median(runners[at].seconds) / tv;
    printTarget("sox -D / telva", ratio, 2.0, ratio >= 2.0);
    ++at;
  }
  if (at < runners.size()) {
    std::printf("    %-28s %6.2f\n", "telva before / telva", median(runners[at].seconds) / tv);
  }
  const double peak = runners[0].maxRssKiB / 1024.0;
  std::printf("    %-28s %6.1f MiB (target under 32) %s\n", "telva's peak memory", peak,
              peak < 32 ? "MET" : "MISSED");
  return ok;
}

bool measureResampling(const fs::path& dir, const char* place, long mib, long rounds,
                       bool haveSox) {
  std::printf("\nWAVE 16 48000 to 44100 Hz, %s, %ld MiB\n", place, mib);
  if (!haveSox) {
    std::printf("  sox is not installed: skipped\n");
    return true;
  }
  const fs::path in = dir / "rate-in.wav";
  if (!makeInput(in, Kind::Wave16, mib)) return false;
  std::vector<Runner> runners{
      {(telvatest::binDir() / "telva").string(),
       {"convert", "-q", "-y", in.string(), "-r", "44100", (dir / "t.wav").string()},
       dir / "t.wav",
       {},
       0,
       false},
      {"sox",
       {"-D", in.string(), (dir / "x.wav").string(), "rate", "44100"},
       dir / "x.wav",
       {},
       0,
       false},
      {"sox",
       {"-D", in.string(), (dir / "v.wav").string(), "rate", "-v", "44100"},
       dir / "v.wav",
       {},
       0,
       false},
  };
  const bool ok = runRounds(runners, rounds);
  fs::remove(in);
  const char* names[] = {"telva", "sox rate", "sox rate -v"};
  for (std::size_t i = 0; i < runners.size(); ++i) {
    std::printf("  %-16s median %6.3f s  peak %5.1f MiB%s\n", names[i], median(runners[i].seconds),
                runners[i].maxRssKiB / 1024.0, runners[i].failed ? "  FAILED" : "");
  }
  const double tv = median(runners[0].seconds);
  printTarget("sox rate / telva", median(runners[1].seconds) / tv, 1.0,
              median(runners[1].seconds) / tv >= 1.0);
  std::printf("    %-28s %6.2f\n", "sox rate -v / telva", median(runners[2].seconds) / tv);
  return ok;
}

// WAVE 16-bit stereo to FLAC at each program's default (flac's own level 5 for telva and
// sndfile-convert, both on libFLAC; ffmpeg's encoder of its own at its level 5).
bool measureFlac(const fs::path& dir, const char* place, long mib, long rounds, bool haveSndfile) {
  std::printf("\nWAVE 16 to FLAC, %s, %ld MiB\n", place, mib);
  const bool haveFfmpeg = installed("ffmpeg", "-version");
  const bool haveFlac = installed("flac", "--version");
  if (!haveFfmpeg) std::printf("  ffmpeg is not installed: skipped\n");
  if (!haveSndfile) std::printf("  sndfile-convert is not installed: skipped\n");
  const fs::path in = dir / "flac-in.wav";
  if (!makeInput(in, Kind::Wave16, mib)) return false;
  std::vector<Runner> runners{{(telvatest::binDir() / "telva").string(),
                               {"convert", "-q", "-y", in.string(), (dir / "t.flac").string()},
                               dir / "t.flac",
                               {},
                               0,
                               false}};
  std::vector<const char*> names{"telva"};
  if (haveFfmpeg) {
    runners.push_back(
        {"ffmpeg",
         {"-v", "error", "-nostdin", "-y", "-i", in.string(), (dir / "f.flac").string()},
         dir / "f.flac",
         {},
         0,
         false});
    names.push_back("ffmpeg");
  }
  if (haveSndfile) {
    runners.push_back({"sndfile-convert",
                       {in.string(), (dir / "s.flac").string()},
                       dir / "s.flac",
                       {},
                       0,
                       false});
    names.push_back("sndfile-convert");
  }
  bool ok = runRounds(runners, rounds, true);
  const auto inBytes = static_cast<double>(fs::file_size(in));
  for (std::size_t i = 0; i < runners.size(); ++i) {
    std::error_code ec;
    const auto size = fs::file_size(runners[i].out, ec);
    std::printf(
        "  %-16s median %6.3f s  min %6.3f  max %6.3f  peak %5.1f MiB  %.1f MiB written (%.1f %% "
        "of the input)%s\n",
        names[i], median(runners[i].seconds),
        *std::min_element(runners[i].seconds.begin(), runners[i].seconds.end()),
        *std::max_element(runners[i].seconds.begin(), runners[i].seconds.end()),
        runners[i].maxRssKiB / 1024.0, ec ? 0.0 : static_cast<double>(size) / (1 << 20),
        ec ? 0.0 : 100.0 * static_cast<double>(size) / inBytes,
        runners[i].failed ? "  FAILED" : "");
  }
  // telva's file through other decoders: libFLAC's own test (frames, CRCs and the signature of
  // the samples) and ffmpeg's decoder.
  const std::string out = runners[0].out.string();
  if (haveFlac) {
    const bool good = benchrun::timed({"flac", "-t", "-s", out}).exitCode == 0;
    std::printf("    %-28s %s\n", "telva's file, flac -t", good ? "decodes" : "FAILED");
    ok = ok && good;
  }
  if (haveFfmpeg) {
    const bool good = benchrun::timed({"ffmpeg", "-v", "error", "-nostdin", "-xerror", "-i", out,
                                       "-f", "null", "-"})
                          .exitCode == 0;
    std::printf("    %-28s %s\n", "telva's file, ffmpeg", good ? "decodes" : "FAILED");
    ok = ok && good;
  }
  for (const Runner& r : runners) fs::remove(r.out);
  fs::remove(in);
  const double tv = median(runners[0].seconds);
  for (std::size_t i = 1; i < runners.size(); ++i) {
    const double ratio = median(runners[i].seconds) / tv;
    printTarget((std::string(names[i]) + " / telva").c_str(), ratio, 1.0, ratio >= 1.0);
  }
  const double peak = runners[0].maxRssKiB / 1024.0;
  std::printf("    %-28s %6.1f MiB (target under 32) %s\n", "telva's peak memory", peak,
              peak < 32 ? "MET" : "MISSED");
  return ok;
}

}  // namespace

int main() {
  const long mib = std::max(1L, envNumber("TELVA_BENCH_MIB", 1024));
  const long rateMib = std::max(1L, envNumber("TELVA_BENCH_RATE_MIB", 128));
  const long flacMib = std::max(1L, envNumber("TELVA_BENCH_FLAC_MIB", 1024));
  const long rounds = std::max(1L, envNumber("TELVA_BENCH_ROUNDS", 3));
  const char* dirEnv = std::getenv("TELVA_BENCH_DIR");
  const fs::path diskBase = dirEnv != nullptr ? dirEnv : telvatest::binDir().parent_path();
  telvatest::World world(diskBase);
  if (world.dir().empty()) {
    std::printf("bench_telva_samples: no private directory could be made; skipped\n");
    return 0;
  }
  const bool haveSndfile = installed("sndfile-convert", "--version");
  const bool haveSox = installed("sox", "--version");
  if (!haveSndfile)
    std::printf(
        "sndfile-convert is not installed (Debian: sndfile-programs): its cases are skipped\n");
  if (!haveSox) std::printf("sox is not installed: its cases are skipped\n");
  testsupport::ScratchDir shm("/dev/shm");
  std::vector<std::pair<const char*, fs::path>> places;
  if (!shm.path().empty()) places.push_back({"tmpfs", shm.path()});
  places.push_back({"disk", world.dir()});
  std::printf("bench_telva_samples: %ld rounds taking turns; load average %s\n", rounds,
              loadAverage().c_str());
  bool ok = true;
  for (const auto& [name, dir] : places) {
    const char* only = std::getenv("TELVA_BENCH_ONLY");
    const char* where = std::getenv("TELVA_BENCH_PLACES");
    if (where != nullptr && std::strcmp(where, name) != 0) continue;
    for (const Case& c : kCases) {
      if (only != nullptr && std::strstr(c.what, only) == nullptr) continue;
      const long size = std::max(1L, static_cast<long>(static_cast<double>(mib) * c.share));
      ok = measureCase(c, dir, name, size, rounds, haveSndfile, haveSox) && ok;
    }
    if (only == nullptr || std::strstr("resampling", only) != nullptr) {
      ok = measureResampling(dir, name, rateMib, rounds, haveSox) && ok;
    }
    if (only == nullptr || std::strstr("WAVE 16 to FLAC", only) != nullptr) {
      ok = measureFlac(dir, name, flacMib, rounds, haveSndfile) && ok;
    }
  }
  return ok ? 0 : 1;
}
