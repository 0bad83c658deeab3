// telva as SoX users write it: the format of a headerless file given per command (and read as
// SoX reads it, with the profile left alone), output options that convert, many files, -n,
// ranges in time and bytes, and telva guess. SoX makes the fixtures and is the reference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "telva_world.h"

namespace fs = std::filesystem;
using telvatest::RunResult;
using telvatest::telva;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;

// Runs sox from PATH in a child and waits for it. True only for a normal exit with status 0, so a
// missing program (127 from the child), a crash and a refused command line all read as false.
bool runSox(const Args& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The pointers borrow the strings in args. That holds because the child has its own copy of
    // the memory and either execs or exits here. The list must end in a null pointer for execvp.
    std::vector<char*> argv{const_cast<char*>("sox")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Keeps SoX's messages out of the test log. The child leaves by _exit, never by return, or a
    // second copy of the test program would run on with the parent's buffered output.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(127);
    ::execvp("sox", argv.data());
    ::_exit(127);
  }
  int status = 0;
  // The test of pid comes first: after a failed fork pid is -1, and waitpid(-1) would wait for
  // whatever child there is.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Takes its first list by value and returns it, so calls nest to build a command line from left to
// right. The order matters, since options belong to the file name that follows them.
Args joined(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What `soxi FILE` prints on the line that starts with `field`, after its colon.
std::string soxiField(const std::string& file, const std::string& field) {
  const std::string command = "soxi '" + file + "' 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string found;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    const std::string text(line);
    if (text.rfind(field, 0) != 0) continue;
    const auto colon = text.find(": ");
    found = text.substr(colon + 2, text.find_last_not_of("\n") - colon - 1);
  }
  ::pclose(p);
  return found;
}

// A JSON line's value of key, as text (strings without their quotes).
std::string jsonValue(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  std::size_t from = at + key.size() + 3;
  if (line[from] == '"') return line.substr(from + 1, line.find('"', from + 1) - from - 1);
  return line.substr(from, line.find_first_of(",}", from) - from);
}

// Counts where part starts, overlaps included. The tests pass "\n", so the result is the number of
// finished lines: "a\nb" gives 1.
std::size_t countLines(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives each test a world of its own with the procedure registered, a misleading profile and a
// copy of that profile's bytes to compare with later.
class TelvaSox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.pcmRegistered());
    // A tiny synthesis shows whether sox can run at all. Skipping here, in SetUp, keeps the test
    // body from running.
    if (!runSox({"-n", path("probe.wav"), "synth", "0.01", "sine", "440"})) {
      GTEST_SKIP() << "sox is not installed";
    }
    // A profile that reads every dump wrongly: only the command line can get them right.
    for (const auto& [key, value] : {std::pair{"FREQUENCY", "11025"}, {"BITS", "8"},
                                     {"CHANNELS", "1"}, {"ECV_SWAP", "1"}, {"ECV_INVERT2", "1"}}) {
      world_.set(key, value);
    }
    // Taken after the settings above are written, so that expectProfileUnchanged compares with the
    // profile as the test body finds it.
    profile_ = telvatest::readBytes(world_.profile());
  }
  std::string path(const std::string& name) const { return world_.file(name).string(); }
  // A plucked chord, different in each channel, as a real recording would be.
  void sound(const std::string& name, const Args& format) const {
    // The format goes between -n and the file name because SoX applies options to the next file
    // named. ASSERT_TRUE leaves only this helper: when sox fails, the failure is recorded but the
    // calling test goes on.
    ASSERT_TRUE(runSox(joined(joined({"-n"}, format),
                              {path(name), "synth", "0.4", "pluck", "C3", "pluck", "G3", "fade",
                               "0", "0.4", "0.1"})));
  }
  void expectProfileUnchanged(const std::string& what) const {
    // Compares the whole file byte by byte, so even a value written and then put back in another
    // place would show up.
    EXPECT_EQ(telvatest::readBytes(world_.profile()), profile_) << what;
  }

  telvatest::World world_;
  Bytes profile_;
};

// One dump, with its layout spelled twice: once for SoX and once for telva. The telva list may use
// long names, joined values such as -r48000, or a preset, and must still mean the same.
struct ReadCase {
  const char* name;
  Args soxFormat;    // how the dump is written, and how SoX reads it back
  Args telvaFormat;  // what a SoX user gives telva for the same file
};

TEST_F(TelvaSox, HeaderlessFormatsGivenPerCommandReadAsSoxReadsThem) {
  const ReadCase cases[] = {
      {"u8.raw",
       {"-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1"},
       {"-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1"}},
      {"s8.raw",
       {"-r", "22050", "-e", "signed", "-b", "8", "-c", "2"},
       {"-r", "22050", "-e", "signed", "-b", "8", "-c", "2"}},
      // signed 8-bit "big-endian" is the same bytes as signed 8-bit
      {"s8be.raw",
       {"-r", "11025", "-e", "signed", "-b", "8", "-c", "1"},
       {"--rate", "11025", "--encoding", "signed", "--bits=8", "--endian", "big", "-c", "1"}},
      {"be16.raw",
       {"-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-B"},
       {"-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-B"}},
      {"le16.pcm",
       {"-r", "48000", "-e", "signed", "-b", "16", "-c", "1", "-L"},
       {"-r48000", "-b16", "-c1", "-L"}},
      // a name no procedure knows is read as headerless once its format is given
      {"dump.bin",
       {"-r", "16000", "-e", "signed", "-b", "16", "-c", "1", "-B"},
       {"-r", "16000", "-b", "16", "-c", "1", "-B"}},
      // the settings page's preset by name, completed by the options
      {"swp.raw",
       {"-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-B"},
       {"--preset", "16Bits H/L Swap", "-r", "44100", "-c", "2"}},
      {"pc98.raw", {"-r", "8800", "-e", "signed", "-b", "16", "-c", "1", "-B"}, {"--preset", "5"}},
      // SoX's spellings, given to both alike
      {"x16.raw",
       {"-r", "8k", "-e", "signed", "-b", "16", "-c", "1", "-x"},
       {"-r", "8k", "-e", "signed", "-b", "16", "-c", "1", "-x"}},
      {"k.raw",
       {"-r", "44.1k", "-e", "signed", "-b", "16", "-c", "2"},
       {"-r", "44.1k", "-e", "signed", "-b", "16", "-c", "2", "-D", "-V3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sound(c.name, joined({"-t", "raw"}, c.soxFormat));
    ASSERT_TRUE(runSox(joined(joined({"-t", "raw"}, c.soxFormat), {path(c.name), path("sox.wav")})));
    const RunResult r = telva(joined(joined({"convert"}, c.telvaFormat), {path(c.name), path("telva.wav")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto want = telvatest::readWave(world_.file("sox.wav"));
    const auto got = telvatest::readWave(world_.file("telva.wav"));
    ASSERT_TRUE(want.ok && got.ok);
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.data, want.data);
    expectProfileUnchanged(c.name);

    const RunResult info = telva(joined(joined({"info", "--json"}, c.telvaFormat), {path(c.name)}));
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\"rate\":" + std::to_string(want.rate)), std::string::npos) << info.out;
    expectProfileUnchanged(std::string("info ") + c.name);
  }
}

TEST_F(TelvaSox, LayoutsThatCannotBeReadAreRefused) {
  sound("in.raw", {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1"});
  const std::vector<std::pair<Args, const char*>> cases{
      {{"-r", "800000"}, "from 1 to 768000"},
      {{"--preset", "no such thing"}, "no such preset"},
      {{"-e", "float", "-b", "16"}, "float samples are of 32 or 64 bits"},
      {{"-e", "mu-law", "-b", "16"}, "of 8 bits"},
      {{"-e", "double"}, "give signed, unsigned, float, mu-law or a-law"},
      {{"-t", "wav"}, "is not of the type -t says (WAVE; TELV reads it)"},
  };
  for (const auto& [options, words] : cases) {
    SCOPED_TRACE(words);
    const RunResult r = telva(joined(joined({"convert"}, options), {path("in.raw"), path("out.wav")}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(countLines(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(world_.file("out.wav")));
    expectProfileUnchanged(words);
  }
  // The PCM procedure's readers do not reach them: info and play say that convert reads them.
  const RunResult info = telva({"info", "-e", "float", path("in.raw")});
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_NE(info.err.find("telva convert reads"), std::string::npos) << info.err;
}

// Every raw layout SoX reads and writes, as SoX gives its options.
struct RawLayoutCase {
  const char* name;
  Args options;
  const char* sourceBits;  // the depth of a WAVE file that holds the layout's samples exactly
  int tolerance;           // steps of 16 bits by which telva's reading may differ from SoX's
};

const RawLayoutCase kRawLayouts[] = {
    {"u8", {"-e", "unsigned", "-b", "8"}, "8", 0},
    {"s8", {"-e", "signed", "-b", "8"}, "8", 0},
    {"u16le", {"-e", "unsigned", "-b", "16", "-L"}, "16", 0},
    {"u16be", {"-e", "unsigned", "-b", "16", "-B"}, "16", 0},
    {"s16le", {"-e", "signed", "-b", "16", "-L"}, "16", 0},
    {"s16be", {"-e", "signed", "-b", "16", "-B"}, "16", 0},
    {"u24le", {"-e", "unsigned", "-b", "24", "-L"}, "24", 0},
    {"u24be", {"-e", "unsigned", "-b", "24", "-B"}, "24", 0},
    {"s24le", {"-e", "signed", "-b", "24", "-L"}, "24", 0},
    {"s24be", {"-e", "signed", "-b", "24", "-B"}, "24", 0},
    {"u32le", {"-e", "unsigned", "-b", "32", "-L"}, "32", 0},
    {"u32be", {"-e", "unsigned", "-b", "32", "-B"}, "32", 0},
    {"s32le", {"-e", "signed", "-b", "32", "-L"}, "32", 0},
    {"s32be", {"-e", "signed", "-b", "32", "-B"}, "32", 0},
    {"mu-law", {"-e", "mu-law"}, "16", 0},
    {"a-law", {"-e", "a-law"}, "16", 0},
    // float is read to 16 bits: SoX rounds halves up, telva to even
    {"f32le", {"-e", "floating-point", "-b", "32", "-L"}, "16", 1},
    {"f32be", {"-e", "floating-point", "-b", "32", "-B"}, "16", 1},
    {"f64le", {"-e", "floating-point", "-b", "64", "-L"}, "16", 1},
    {"f64be", {"-e", "floating-point", "-b", "64", "-B"}, "16", 1},
};

// Little-endian 16-bit samples of two WAVE files differ by at most tolerance steps.
void expectSamplesNear(const telvatest::WaveData& got, const telvatest::WaveData& want,
                       int tolerance) {
  ASSERT_EQ(got.data.size(), want.data.size());
  if (tolerance == 0) {
    EXPECT_EQ(got.data, want.data);
    return;
  }
  ASSERT_EQ(got.bits, 16);
  int worst = 0;
  for (std::size_t i = 0; i + 1 < got.data.size(); i += 2) {
    const int a = static_cast<std::int16_t>(got.data[i] | got.data[i + 1] << 8);
    const int b = static_cast<std::int16_t>(want.data[i] | want.data[i + 1] << 8);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, tolerance);
}

TEST_F(TelvaSox, EveryRawLayoutIsReadAsSoxReadsIt) {
  for (const RawLayoutCase& c : kRawLayouts) {
    SCOPED_TRACE(c.name);
    const Args rawFormat = joined({"-t", "raw", "-r", "8000", "-c", "2"}, c.options);
    sound("in.dump", rawFormat);
    // WAVE holds the integer samples as they are; companded and float ones as 16-bit integers.
    const bool integer = c.options[1] == "signed" || c.options[1] == "unsigned";
    const std::string bits = integer ? c.options[3] : "16";
    const Args wave{"-e", bits == "8" ? "unsigned" : "signed", "-b", bits};
    ASSERT_TRUE(runSox(joined(joined(joined({"-D"}, rawFormat), {path("in.dump")}),
                              joined(wave, {path("sox.wav")}))));
    const RunResult r = telva(
        joined(joined(joined({"convert", "-r", "8000", "-c", "2"}, c.options), {path("in.dump")}),
               {"-b", bits, path("telva.wav")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto want = telvatest::readWave(world_.file("sox.wav"));
    const auto got = telvatest::readWave(world_.file("telva.wav"));
    ASSERT_TRUE(want.ok && got.ok);
    EXPECT_EQ(got.rate, 8000u);
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.channels, 2);
    expectSamplesNear(got, want, c.tolerance);
    expectProfileUnchanged(c.name);
  }
}

TEST_F(TelvaSox, EveryRawLayoutIsWrittenAsSoxWritesIt) {
  for (const RawLayoutCase& c : kRawLayouts) {
    SCOPED_TRACE(c.name);
    const std::string bits = c.sourceBits;
    sound("in.wav",
          {"-r", "8000", "-c", "2", "-e", bits == "8" ? "unsigned" : "signed", "-b", bits});
    ASSERT_TRUE(
        runSox(joined(joined({"-D", path("in.wav"), "-t", "raw"}, c.options), {path("sox.raw")})));
    const RunResult r =
        telva(joined(joined({"convert", path("in.wav")}, c.options), {path("telva.raw")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes want = telvatest::readBytes(world_.file("sox.raw"));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(telvatest::readBytes(world_.file("telva.raw")), want);
  }
}

// The samples of a file as SoX decodes them, as doubles: both files through the same decoder,
// so equal values are equal samples.
std::vector<double> soxSamples(const std::string& file, const std::string& scratch) {
  if (!runSox({file, "-t", "f64", "-L", scratch})) return {};
  const Bytes bytes = telvatest::readBytes(scratch);
  std::vector<double> out(bytes.size() / 8);
  std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}

// A float source stays float where the target holds float (WAV, AIFF-C, AU, CAF, W64, raw),
// sample for sample what SoX writes; to integers as sox -D converts (within one step: SoX rounds
// halves up, telva to even); with one note into a file type of integers only.
TEST_F(TelvaSox, FloatStaysFloatWhereTheTargetHoldsIt) {
  struct Case {
    const char* source;  // f32.wav, f64.wav or s16.wav
    const char* out;
    Args options;          // after IN, as SoX spells them
    const char* encoding;  // soxi's of OUT; nullptr for raw, compared byte for byte
    int step;              // 0: the same samples; else the integer depth written, within a step
    bool note;             // the note that the samples are written as integers
  };
  const Case cases[] = {
      {"f32.wav", "out.wav", {}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out.au", {}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out.caf", {}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out.aiff", {}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out.w64", {}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out.raw", {}, nullptr, 0, false},
      {"f32.wav", "out64.wav", {"-b", "64"}, "64-bit Floating Point PCM", 0, false},
      {"f64.wav", "out.wav", {}, "64-bit Floating Point PCM", 0, false},
      {"f64.wav", "out.au", {}, "64-bit Floating Point PCM", 0, false},
      {"f64.wav", "out.raw", {}, nullptr, 0, false},
      {"f64.wav", "out32.caf", {"-b", "32"}, "32-bit Floating Point PCM", 0, false},
      {"s16.wav", "float.wav", {"-e", "floating-point"}, "32-bit Floating Point PCM", 0, false},
      {"f32.wav", "out16.wav", {"-b", "16"}, "16-bit Signed Integer PCM", 16, false},
      {"f64.wav", "out24.wav", {"-b", "24"}, "24-bit Signed Integer PCM", 24, false},
      {"f32.wav", "out.flac", {}, "24-bit FLAC", 24, true},
  };
  sound("f32.wav", {"-r", "8000", "-c", "2", "-e", "floating-point", "-b", "32"});
  sound("f64.wav", {"-r", "8000", "-c", "2", "-e", "floating-point", "-b", "64"});
  sound("s16.wav", {"-r", "8000", "-c", "2", "-b", "16"});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " to " << c.out);
    const std::string sox = path(std::string("sox.") + c.out);
    const std::string out = path(c.out);
    Args telvaOptions = c.options;
    if (telvaOptions == Args{"-e", "floating-point"}) telvaOptions = {"-e", "float"};
    ASSERT_TRUE(runSox(joined(joined({"-D", path(c.source)}, c.options), {sox})));
    const RunResult r = telva(joined(joined({"convert", path(c.source)}, telvaOptions), {out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("written as") != std::string::npos, c.note) << r.err;
    if (c.encoding == nullptr) {
      EXPECT_EQ(telvatest::readBytes(out), telvatest::readBytes(sox)) << "raw: SoX's bytes";
      continue;
    }
    EXPECT_EQ(soxiField(out, "Sample Encoding"), c.encoding);
    const auto want = soxSamples(sox, path("want.f64"));
    const auto got = soxSamples(out, path("got.f64"));
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    if (c.step == 0) {
      EXPECT_EQ(got, want);
      continue;
    }
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, std::ldexp(1.0, 1 - c.step) * 1.000001) << "more than one step";
  }
  // An integer source is written byte for byte as before: 16-bit WAV, as SoX writes it.
  ASSERT_TRUE(runSox({path("s16.wav"), path("sox.copy.wav")}));
  ASSERT_EQ(telva({"convert", path("s16.wav"), path("copy.wav")}).exitCode, 0);
  EXPECT_EQ(telvatest::readBytes(world_.file("copy.wav")),
            telvatest::readBytes(world_.file("sox.copy.wav")));
}

TEST_F(TelvaSox, ChannelsAreMixedAsSoxMixesThem) {
  struct Case {
    unsigned in;
    Args out;  // telva's options after IN
    Args soxEffect;
  };
  const Case cases[] = {
      {2, {"-c", "6"}, {"channels", "6"}},
      {6, {"-c", "2"}, {"channels", "2"}},
      {3, {"-c", "2"}, {"channels", "2"}},
      {6, {"-c", "4"}, {"channels", "4"}},
      {6, {"-c", "1"}, {"channels", "1"}},
      {1, {"-c", "3"}, {"channels", "3"}},
      {3, {"--remix", "3 1-2 0"}, {"remix", "3", "1-2", "0"}},
      {2, {"--remix", "2,1"}, {"remix", "2,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " " + c.out[0] + " " + c.out[1]);
    // Whole steps of 16 bits that no mean turns into a half: SoX and telva round halves apart.
    ASSERT_TRUE(
        runSox({"-n", "-r", "8000", "-c", std::to_string(c.in), "-b", "8", "-e", "unsigned",
                path("in8.wav"), "synth", "0.2", "pluck", "C3", "pluck", "G3", "pluck", "E4"}));
    ASSERT_TRUE(runSox({"-D", path("in8.wav"), "-b", "16", path("in.wav")}));
    ASSERT_TRUE(runSox(joined({"-D", path("in.wav"), path("sox.wav")}, c.soxEffect)));
    const RunResult r =
        telva(joined(joined({"convert", path("in.wav")}, c.out), {path("telva.wav")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto want = telvatest::readWave(world_.file("sox.wav"));
    const auto got = telvatest::readWave(world_.file("telva.wav"));
    ASSERT_TRUE(want.ok && got.ok);
    EXPECT_EQ(got.channels, want.channels);
    expectSamplesNear(got, want, 1);
  }
}

// Zero crossings per second of the first channel: what a resampler must keep.
double crossingsPerSecond(const telvatest::WaveData& w) {
  // Bytes per frame, for instance 16 / 8 * 2 = 4 for 16-bit stereo. The caller must pass a wave
  // that was read and has at least one frame, as both counts are used as divisors.
  const std::size_t frame = static_cast<std::size_t>(w.bits / 8) * w.channels;
  const std::size_t frames = w.data.size() / frame;
  int crossings = 0;
  double previous = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto* p = w.data.data() + f * frame;
    // 8-bit samples are unsigned around 128. 16-bit ones are put together low byte first, and the
    // cast brings back the sign: FF FF is 65535, then -1. Other widths are not handled.
    const double v = w.bits == 8 ? p[0] - 128.0 : static_cast<std::int16_t>(p[0] | p[1] << 8);
    // Zero counts as positive, so -3, 0, 5 is one crossing and not two. The first frame has
    // nothing before it to compare with.
    if (f > 0 && (v >= 0) != (previous >= 0)) ++crossings;
    previous = v;
  }
  // Crossings divided by the length in seconds, frames / rate. A sine crosses twice in a period,
  // so 441 Hz gives about 882.
  return crossings * static_cast<double>(w.rate) / static_cast<double>(frames);
}

// Options for the target and what its header must then say.
struct OutputCase {
  Args options;
  std::uint32_t rate;
  std::uint16_t bits;
  std::uint16_t channels;
  double secondsOfSound;  // what the header says the samples last: 0.5 unless relabelled
};

// The resampler at SoX's default quality: a sweep through the passband and past the new Nyquist
// frequency comes out as sox's rate effect makes it, up and down.
TEST_F(TelvaSox, ResamplingMatchesSoxRateOnASweep) {
  ASSERT_TRUE(runSox({"-n", "-r", "48000", "-b", "16", "-c", "1", path("sweep.wav"), "synth", "1",
                      "sine", "20-23000", "vol", "0.5"}));
  for (const char* rate : {"44100", "96000", "8000"}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(runSox({"-D", path("sweep.wav"), "-r", rate, path("sox.wav")}));
    const RunResult r = telva({"convert", path("sweep.wav"), "-r", rate, path("telva.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto want = telvatest::readWave(world_.file("sox.wav"));
    const auto got = telvatest::readWave(world_.file("telva.wav"));
    ASSERT_TRUE(want.ok && got.ok);
    ASSERT_EQ(got.data.size(), want.data.size());
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i + 1 < got.data.size(); i += 2) {
      const int d = static_cast<std::int16_t>(got.data[i] | got.data[i + 1] << 8) -
                    static_cast<std::int16_t>(want.data[i] | want.data[i + 1] << 8);
      worst = std::max(worst, std::abs(d));
      sum += static_cast<double>(d) * d;
    }
    EXPECT_LE(worst, 64);
    EXPECT_LE(std::sqrt(sum / static_cast<double>(got.data.size() / 2)), 4.0);
  }
}

// The first part checks that rate, width, channels and length agree with the samples after each
// conversion. The second takes 16-bit samples up to 24 bits and back, and compares them with the
// input.
TEST_F(TelvaSox, OutputOptionsConvertTheSamplesSoTheHeaderStaysTrue) {
  // At 44100 Hz a 441 Hz tone has exactly 100 frames to a period, and 0.5 s makes 22050 frames.
  // Both channels carry the same tone, so a mix to mono keeps it.
  ASSERT_TRUE(runSox({"-n", "-r", "44100", "-b", "16", "-c", "2", path("in.wav"), "synth", "0.5",
                      "sine", "441", "sine", "441"}));
  const auto in = telvatest::readWave(world_.file("in.wav"));
  const double pitch = crossingsPerSecond(in);
  const OutputCase cases[] = {
      {{"-r", "22050"}, 22050, 16, 2, 0.5},
      {{"-r", "48000", "-c", "1"}, 48000, 16, 1, 0.5},
      {{"-b", "8"}, 44100, 8, 2, 0.5},
      {{"--bits", "8", "--channels", "1", "--rate", "8000"}, 8000, 8, 1, 0.5},
      // the speed change asked for: the header says another rate over the same samples
      {{"--relabel-rate", "22050"}, 22050, 16, 2, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options[1]);
    // Here the options come after the input name, and so describe the target instead of the
    // source.
    const RunResult r = telva(joined({"convert", path("in.wav")}, joined(c.options, {path("out.wav")})));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto w = telvatest::readWave(world_.file("out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.channels, c.channels);
    // For 8000 Hz, 8-bit mono, 0.5 s is 4000 bytes of one-byte frames, and 4000 / 8000 gives 0.5
    // again. Relabelled to 22050 Hz, the untouched 22050 frames last 1.0 s, and the expected pitch
    // halves with them.
    const double frames = static_cast<double>(w.data.size()) / (w.bits / 8 * w.channels);
    // The 2 ms leave a resampler room for a few frames at the ends, 16 of them at 8000 Hz.
    EXPECT_NEAR(frames / w.rate, c.secondsOfSound, 0.002);
    // The tone keeps its pitch unless the header was relabelled on purpose.
    EXPECT_NEAR(crossingsPerSecond(w), pitch * 0.5 / c.secondsOfSound, pitch * 0.01);
  }
  // 16 to 24 bits and back is exact, raw and in a file type with a header; a type that cannot
  // hold 24 bits reduces them and says so.
  ASSERT_EQ(telva({"convert", path("in.wav"), "-b", "24", path("w24.raw")}).exitCode, 0);
  // Two bytes a sample become three: 88200 bytes are 44100 samples, so the raw file has 132300
  // bytes and no header.
  EXPECT_EQ(telvatest::readBytes(world_.file("w24.raw")).size(), in.data.size() / 2 * 3);
  // Both sides have options here. Those before w24.raw tell how to read a file without a header,
  // and the -b 16 after it sets the width of the target.
  const RunResult back = telva({"convert", "-r", "44100", "-b", "24", "-c", "2", path("w24.raw"),
                                "-b", "16", path("back.wav")});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(telvatest::readWave(world_.file("back.wav")).data, in.data);
  const RunResult wide = telva({"convert", path("in.wav"), "-b", "24", path("w24.wav")});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  EXPECT_EQ(telvatest::readWave(world_.file("w24.wav")).bits, 24);
  // No input format is needed this time, because w24.wav states its own.
  const RunResult back24 = telva({"convert", path("w24.wav"), "-b", "16", path("back24.wav")});
  ASSERT_EQ(back24.exitCode, 0) << back24.err;
  EXPECT_EQ(telvatest::readWave(world_.file("back24.wav")).data, in.data);
  // The reduction is not an error: the exit code stays 0 and only the message on stderr tells of
  // it.
  const RunResult reduced = telva({"convert", path("in.wav"), "-b", "24", path("w24.voc")});
  EXPECT_EQ(reduced.exitCode, 0) << reduced.err;
  EXPECT_NE(reduced.err.find("reduced to 16 bits"), std::string::npos) << reduced.err;
}

TEST_F(TelvaSox, RawOutputInTheLayoutOfTheMachineADumpCameFrom) {
  sound("in.wav", {"-r", "22050", "-b", "16", "-c", "2"});
  struct Case {
    Args telvaOut;
    Args soxOut;
    const char* out;
  };
  const Case cases[] = {
      {{}, {"-t", "raw"}, "le.raw"},
      {{"-B"}, {"-t", "raw", "-B"}, "be.raw"},
      {{"-t", "raw", "-B"}, {"-t", "raw", "-B"}, "be.bin"},
      {{"-x"}, {"-t", "raw", "-x"}, "x.raw"},
      {{"-b", "8", "-e", "signed", "-c", "1"},
       {"-t", "raw", "-e", "signed", "-b", "8", "-c", "1"},
       "s8.raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const RunResult r = telva(joined({"convert", path("in.wav")}, joined(c.telvaOut, {path(c.out)})));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(runSox(joined(joined({"-D", path("in.wav")}, c.soxOut), {path("sox.out")})));
    const Bytes got = telvatest::readBytes(world_.file(c.out));
    const Bytes want = telvatest::readBytes(world_.file("sox.out"));
    ASSERT_EQ(got.size(), want.size());
    // 16 to 8 bits: SoX and telva may round a sample half way differently.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      differing += got[i] != want[i] && std::abs(static_cast<int>(got[i]) - want[i]) > 1 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    if (c.telvaOut.empty() || c.telvaOut.front() != "-b") {
      EXPECT_EQ(got, want);
    }
  }
  // A file type with a layout of its own keeps it; options that ask for that layout are fine.
  for (const Args& options : {Args{"-B"}, Args{"-b", "8", "-e", "signed"}, Args{"-e", "unsigned"}}) {
    const RunResult r = telva(joined({"convert", path("in.wav")}, joined(options, {path("out.wav")})));
    EXPECT_EQ(r.exitCode, 2) << options.front();
    EXPECT_EQ(countLines(r.err, "\n"), 1u) << r.err;
  }
  EXPECT_EQ(telva({"convert", path("in.wav"), "-e", "signed", "-L", path("out.wav")}).exitCode, 0);
}

// A pipe has no name to tell its type by: -t says it, before - for IN and after it for OUT, as
// in SoX; a -t that the input is not is refused.
TEST_F(TelvaSox, FileTypesGivenWithDashTAsInPipes) {
  sound("in.wav", {"-r", "22050", "-b", "16", "-c", "2"});
  const std::string in = path("in.wav");
  const auto fromFile = [in] {
    const int fd = ::open(in.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
  };
  const RunResult wav = telva({"convert", "-t", "wav", "-", "-t", "wav", "-"}, {}, fromFile);
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  telvatest::writeBytes(world_.file("piped.wav"), Bytes(wav.out.begin(), wav.out.end()));
  EXPECT_EQ(telvatest::readWave(world_.file("piped.wav")).data, telvatest::readWave(in).data);
  // OUT's type by -t, whatever its name; SoX reads it back as AIFF.
  ASSERT_EQ(telva({"convert", in, "-t", "aiff", path("out.snd")}).exitCode, 0);
  ASSERT_TRUE(runSox({"-t", "aiff", path("out.snd"), path("back.wav")}));
  EXPECT_EQ(telvatest::readWave(world_.file("back.wav")).data, telvatest::readWave(in).data);
  const RunResult notWav = telva({"convert", "-t", "au", in, path("x.wav")});
  EXPECT_EQ(notWav.exitCode, 2);
  EXPECT_NE(notWav.err.find("is not of the type -t says (AU; WAVE reads it)"), std::string::npos)
      << notWav.err;
  EXPECT_FALSE(fs::exists(world_.file("x.wav")));
}

// One command line with three good dumps and a broken wave file, run first as it is and then again
// with -n.
TEST_F(TelvaSox, ABatchGoesOnPastADamagedFileAndSaysSo) {
  fs::create_directory(world_.file("out"));
  Args line{"convert", "-r", "8000", "-b", "16", "-c", "1", "-B"};
  for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
    sound(name, {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", "-B"});
    line.push_back(path(name));
  }
  // A RIFF header of type WAVE with no chunk after it: the size of 4 covers just the word WAVE.
  telvatest::writeBytes(world_.file("bad.wav"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  // Index 9 lies right after a.raw, as the command and its options fill 0 to 7 and a.raw is 8.
  // With the bad file second, b.raw and c.raw show that the batch went on. Changing the options
  // above moves this index.
  line.insert(line.begin() + 9, path("bad.wav"));
  line.push_back(path("out") + "/");
  line.insert(line.end(), {"-j", "2"});
  const RunResult r = telva(line);
  // One failure is enough for exit code 1, though the other three files were converted.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("telva: " + path("bad.wav") + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 converted, 0 skipped, 1 failed (of 4)"), std::string::npos) << r.err;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    EXPECT_EQ(telvatest::readWave(world_.file("out") / name).rate, 8000u) << name;
  }
  EXPECT_FALSE(fs::exists(world_.file("out/bad.wav")));
  expectProfileUnchanged("batch");

  // Again with -n: nothing is replaced, every good file counts as skipped.
  fs::last_write_time(world_.file("out/a.wav"), fs::file_time_type{});
  // The modification time was just set to the clock's epoch, which no fresh write would give, so
  // the check below notices a replaced file even if its content is the same.
  const RunResult again = telva(joined(line, {"-n"}));
  // Skipped files do not count as failures. The code is 1 again because bad.wav still cannot be
  // read.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("0 converted, 3 skipped, 1 failed (of 4)"), std::string::npos) << again.err;
  EXPECT_EQ(fs::last_write_time(world_.file("out/a.wav")), fs::file_time_type{});

  // The target directory by option, the file type by its code.
  const RunResult aiff = telva({"convert", "-q", "-r", "8000", "-b", "16", "-c", "1", "-B",
                                path("a.raw"), "--to-dir", path("out"), "--format", "AIFF"});
  // With -q a successful run has to leave stderr empty. The new name takes the extension aif from
  // the type code AIFF.
  EXPECT_EQ(aiff.exitCode, 0) << aiff.err;
  EXPECT_EQ(aiff.err, "");
  EXPECT_TRUE(fs::exists(world_.file("out/a.aif")));
}

TEST_F(TelvaSox, NoClobberKeepsAnExistingTarget) {
  sound("in.wav", {"-r", "8000", "-b", "16", "-c", "1"});
  // Three bytes that are no wave file, so keeping and replacing the target are easy to tell apart.
  telvatest::writeBytes(world_.file("out.wav"), Bytes{1, 2, 3});
  const RunResult r = telva({"convert", "-n", path("in.wav"), path("out.wav")});
  // For a single file too, keeping the target is a success with a message. With -y the same
  // command replaces it.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("kept"), std::string::npos) << r.err;
  EXPECT_EQ(telvatest::readBytes(world_.file("out.wav")), (Bytes{1, 2, 3}));
  EXPECT_EQ(telva({"convert", "-y", path("in.wav"), path("out.wav")}).exitCode, 0);
  EXPECT_TRUE(telvatest::readWave(world_.file("out.wav")).ok);
}

struct RangeCase {
  Args options;
  Args soxTrim;  // the same range as SoX's trim effect takes it; empty: the whole file
  int exitCode;
  const char* said;      // part of the one line on stderr, or null for none
};

TEST_F(TelvaSox, RangesAsSoxReadsThemAndNoWrapsPastTheEnd) {
  // 16-bit stereo at 8000 Hz: frames of 4 bytes, 0.5 s = 4000 frames.
  ASSERT_TRUE(runSox({"-n", "-r", "8000", "-b", "16", "-c", "2", path("in.wav"), "synth", "0.5",
                      "sine", "300", "sine", "500"}));
  ASSERT_EQ(telvatest::readWave(world_.file("in.wav")).data.size(), 16000u);
  const RangeCase cases[] = {
      {{"--from", "4b", "--to", "8b"}, {"1s", "=2s"}, 0, nullptr},
      {{"--from", "0.25", "--to", "00:00.375"}, {"0.25", "=00:00.375"}, 0, nullptr},
      {{"--from", "800s"}, {"800s"}, 0, nullptr},
      {{"--from", "0.1"}, {"0.1"}, 0, nullptr},
      {{"--from", "0", "--to", "0:0.2"}, {"0", "=0:0.2"}, 0, nullptr},
      {{"--to", "16000b"}, {}, 0, nullptr},
      {{"--to", "2"},
       {},
       0,
       "--to 2 lies past the end of the data; it stops at the end "
       "(00:00:00.50, 4000 samples, 16000 bytes)"},
      {{"--to", "99999999999999999999"}, {}, 0, "stops at the end"},
      {{"--from", "2b"}, {}, 2, "--from 2b lies inside a sample frame of 4 bytes"},
      {{"--to", "4001b"}, {}, 2, "(such as 4000b or 4004b), or a time or a sample count (1000s)"},
      {{"--from", "1"},
       {},
       2,
       "--from 1 lies past the end of the data (00:00:00.50, 4000 "
       "samples, 16000 bytes)"},
      {{"--from", "4001s"}, {}, 2, "--from 4001s lies past the end"},
      // A multiply of these by the frame, or a time cast to 64 bits, wraps into the file.
      {{"--from", "999999999999999s"}, {}, 2, "--from 999999999999999s lies past the end"},
      {{"--from", "209146758205324s"}, {}, 2, "lies past the end"},
      {{"--from", "4611686018427387904s"}, {}, 2, "lies past the end"},
      {{"--from", "0.3", "--to", "0.2"}, {}, 2, "--from 0.3 lies after --to 0.2"},
      {{"--from", "1:75"}, {}, 2, "--from 1:75: not a position"},
      {{"--from", "1.5s"}, {}, 2, "samples: 4000s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options[1]);
    fs::remove(world_.file("out.wav"));
    const RunResult r = telva(joined({"convert", path("in.wav"), path("out.wav")}, c.options));
    ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.said != nullptr) {
      EXPECT_EQ(countLines(r.err, "\n"), 1u) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    if (c.exitCode != 0) continue;
    Args sox = {path("in.wav"), path("sox.wav")};
    if (!c.soxTrim.empty()) sox = joined(joined(sox, {"trim"}), c.soxTrim);
    ASSERT_TRUE(runSox(sox));
    EXPECT_EQ(telvatest::readWave(world_.file("out.wav")).data,
              telvatest::readWave(world_.file("sox.wav")).data);
  }
}

// Encoding, samples and duration as soxi tells them, in the text and the JSON of info.
TEST_F(TelvaSox, InfoTellsEncodingSamplesAndDurationAsSoxiDoes) {
  const std::vector<std::pair<std::string, Args>> cases{
      {"s16.wav", {"-b", "16"}},
      {"u8.wav", {"-b", "8"}},
      {"f32.wav", {"-e", "floating-point", "-b", "32"}},
      {"f64.wav", {"-e", "floating-point", "-b", "64"}},
      {"ulaw.wav", {"-e", "u-law"}},
      {"alaw.wav", {"-e", "a-law"}},
      {"s24.aiff", {"-b", "24"}},
      {"s32.au", {"-b", "32"}},
      {"s16.w64", {"-b", "16"}},
      {"s24.caf", {"-b", "24"}},
      {"long.wav", {}},  // longer than an hour
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    if (name == "long.wav") {
      // SoX synthesises an hour slowly; it converts one quickly.
      std::ofstream(world_.file("zeros.raw"), std::ios::binary | std::ios::trunc).close();
      fs::resize_file(world_.file("zeros.raw"), 3723300);
      ASSERT_TRUE(runSox({"-t", "raw", "-r", "1000", "-b", "8", "-e", "unsigned", "-c", "1",
                          path("zeros.raw"), path(name)}));
    } else {
      ASSERT_TRUE(runSox(joined(joined({"-n", "-r", "22050", "-c", "2"}, format),
                                {path(name), "synth", "0.37", "sine", "300"})));
    }
    const RunResult json = telva({"info", "--json", path(name)});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(jsonValue(json.out, "encoding"), soxiField(path(name), "Sample Encoding"));
    const std::string soxiDuration =
        soxiField(path(name), "Duration");  // "00:00:00.37 = 8158 samples ~ ..."
    const std::string duration = soxiDuration.substr(0, soxiDuration.find(' '));
    const std::string samples = soxiDuration.substr(
        soxiDuration.find("= ") + 2, soxiDuration.find(" samples") - soxiDuration.find("= ") - 2);
    EXPECT_EQ(jsonValue(json.out, "duration"), duration);
    EXPECT_EQ(jsonValue(json.out, "samples"), samples);
    const RunResult text = telva({"info", path(name)});
    EXPECT_NE(text.out.find("  duration      " + duration + " = " + samples + " samples\n"),
              std::string::npos)
        << text.out;
  }
}

TEST_F(TelvaSox, GuessPicksTheLayoutOfDumpsOfRealSounds) {
  struct Case {
    Args soxFormat;
    const char* options;  // what guess must rank first
  };
  const Case cases[] = {
      {{"-e", "signed", "-b", "16", "-c", "2", "-B"}, "-b 16 -e signed -B -c 2"},
      {{"-e", "signed", "-b", "16", "-c", "1", "-L"}, "-b 16 -e signed -L -c 1"},
      {{"-e", "unsigned", "-b", "8", "-c", "1"}, "-b 8 -e unsigned -c 1"},
      {{"-e", "signed", "-b", "8", "-c", "2"}, "-b 8 -e signed -c 2"},
      {{"-e", "signed", "-b", "24", "-c", "2", "-L"}, "-b 24 -e signed -L -c 2"},
      // Layouts only convert decodes: telva's options all the same.
      {{"-e", "floating-point", "-b", "32", "-c", "2", "-B"}, "-b 32 -e float -B -c 2"},
      {{"-e", "unsigned", "-b", "16", "-c", "1", "-L"}, "-b 16 -e unsigned -L -c 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    sound("dump.raw", joined({"-t", "raw", "-r", "22050"}, c.soxFormat));
    const RunResult r = telva({"guess", "--json", "--top", "1", path("dump.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\"options\":\"") + c.options + "\""), std::string::npos) << r.out;
  }
  // convert --guess reads IN with the first answer, the same samples as SoX's reading.
  sound("dump.raw", {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "2", "-B"});
  ASSERT_TRUE(runSox({"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "2", "-B",
                      path("dump.raw"), path("sox.wav")}));
  const RunResult converted = telva({"convert", "--guess", path("dump.raw"), path("out.wav")});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_NE(converted.err.find("read as 16-bit signed big-endian, 2 channels"), std::string::npos)
      << converted.err;
  EXPECT_EQ(telvatest::readWave(world_.file("out.wav")).data,
            telvatest::readWave(world_.file("sox.wav")).data);
  // Also in a layout that only convert decodes (float, as telva's options spell it).
  sound("float.raw",
        {"-t", "raw", "-r", "22050", "-e", "floating-point", "-b", "32", "-c", "2", "-L"});
  ASSERT_TRUE(runSox({"-t", "raw", "-r", "22050", "-e", "floating-point", "-b", "32", "-c", "2",
                      "-L", path("float.raw"), "-b", "16", path("sox16.wav")}));
  const RunResult floats =
      telva({"convert", "--guess", path("float.raw"), "-b", "16", path("float.wav")});
  ASSERT_EQ(floats.exitCode, 0) << floats.err;
  EXPECT_NE(floats.err.find("read as 32-bit float little-endian, 2 channels"), std::string::npos)
      << floats.err;
  const auto fromFloat = telvatest::readWave(world_.file("float.wav"));
  EXPECT_EQ(fromFloat.channels, 2);
  EXPECT_EQ(fromFloat.data.size(), telvatest::readWave(world_.file("sox16.wav")).data.size());

  // Nothing fits: refused by guess and by convert --guess, exit 1.
  telvatest::writeBytes(world_.file("silence.raw"), Bytes(4096, 0));
  const RunResult silent = telva({"guess", path("silence.raw")});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_NE(silent.err.find("no layout fits (zeros)"), std::string::npos) << silent.err;
  const RunResult refused = telva({"convert", "--guess", path("silence.raw"), path("none.wav")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("no layout fits"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(world_.file("none.wav")));
  // A file with a header of its own is named, with the command that reads it.
  const RunResult wave = telva({"guess", path("sox.wav")});
  EXPECT_EQ(wave.exitCode, 0);
  EXPECT_NE(wave.out.find("WAV, not headerless: telva convert"), std::string::npos) << wave.out;
}

TEST_F(TelvaSox, TheUsualOptionsAndMessagesThatSayWhatToDo) {
  const RunResult version = telva({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the name.
  EXPECT_EQ(version.out.rfind("telva ", 0), 0u) << version.out;

  // Setting names as users type them; the profile keeps the procedure's spelling.
  EXPECT_EQ(telva({"settings", "set", "read_header", "off"}).exitCode, 0);
  // The name was typed in lower case and the value as off. The profile must have the upper-case
  // key and 0.
  EXPECT_EQ(world_.get("READ_HEADER"), "0");
  EXPECT_EQ(telva({"settings", "get", "Read_Header"}).out, "0\n");

  telvatest::writeBytes(world_.file("x.dat"), Bytes(64, 0x10));
  const RunResult unknown = telva({"info", path("x.dat")});
  EXPECT_EQ(unknown.exitCode, 1);
  // The message has to offer each way out: format options, -t raw, or a setting that makes the
  // extension known.
  for (const char* part : {".dat is not an extension", "-r 22050 -b 8 -c 1", "-t raw",
                           "settings set EXT DAT", "READ_ADDEXT 1"}) {
    EXPECT_NE(unknown.err.find(part), std::string::npos) << part << ": " << unknown.err;
  }
  EXPECT_EQ(telva({"info", "-t", "raw", path("x.dat")}).exitCode, 0);

  // The format options do not pretend to change a file that has a header.
  ASSERT_TRUE(runSox({"-n", "-r", "8000", path("tone.wav"), "synth", "0.1", "sine", "440"}));
  // The header wins over -r: the file is still reported at 8000 Hz with exit code 0, and a warning
  // tells that it has a header of its own.
  const RunResult header = telva({"info", "-r", "22050", path("tone.wav")});
  EXPECT_EQ(header.exitCode, 0);
  EXPECT_NE(header.out.find("8000 Hz"), std::string::npos) << header.out;
  EXPECT_NE(header.err.find("warning: " + path("tone.wav") + ": has a header of its own (WAVE)"),
            std::string::npos)
      << header.err;
}

}  // namespace

namespace {

void putLe32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// What a sampler or an editor leaves in a WAV file: a smpl chunk with one forward loop (its end
// inclusive, as the chunk counts it) appended after SoX's chunks, the RIFF size corrected.
void giveSmplChunk(const fs::path& file, std::uint32_t start, std::uint32_t last,
                   std::uint32_t plays) {
  Bytes wav = telvatest::readBytes(file);
  if (wav.size() % 2 != 0) wav.push_back(0);
  Bytes chunk{'s', 'm', 'p', 'l'};
  putLe32(chunk, 36 + 24);
  for (std::uint32_t v : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u}) putLe32(chunk, v);
  for (std::uint32_t v : {0u, 0u, start, last, 0u, plays}) putLe32(chunk, v);
  wav.insert(wav.end(), chunk.begin(), chunk.end());
  const auto riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  telvatest::writeBytes(file, wav);
}

// What `sox --i -a` shows of a file's comments.
std::string soxComments(const std::string& file) {
  int out[2];
  if (::pipe(out) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execlp("sox", "sox", "--i", "-a", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got = 0; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

std::string loopOfInfo(const RunResult& info) {
  const std::string key = "\"loop\":";
  const auto at = info.out.find(key);
  if (at == std::string::npos) return "missing: " + info.err;
  const auto from = at + key.size();
  return info.out.compare(from, 4, "null") == 0
             ? "null"
             : info.out.substr(from, info.out.find('}', from) + 1 - from);
}

std::string loopJson(std::uint32_t start, std::uint32_t end, std::uint32_t count) {
  return "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) +
         ",\"count\":" + std::to_string(count) + "}";
}

}  // namespace

// Files no one here wrote: SoX makes them, a small writer gives the WAV files a smpl chunk, and
// SoX's own comments give FLAC and Ogg files their LOOPSTART and LOOPLENGTH. telva reads each
// loop and carries it into every file type that holds one, where SoX sees it again.
TEST_F(TelvaSox, LoopsOfFilesMadeElsewhereAreReadAndCarried) {
  struct Case {
    const char* name;
    Args format;
    std::uint32_t start, end, count;
    bool smpl;
  } const cases[] = {
      {"stereo16.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 1000, 9000, 0, true},
      {"mono8.wav", {"-r", "11025", "-c", "1", "-b", "8"}, 17, 4000, 5, true},
      {"mono24.wav", {"-r", "48000", "-c", "1", "-b", "24"}, 0, 100, 1, true},
      {"tagged.flac",
       {"-r", "22050", "-c", "2", "-b", "16", "--comment", "LOOPSTART=300", "--add-comment",
        "LOOPLENGTH=700"},
       300,
       1000,
       0,
       false},
      {"tagged.ogg",
       {"-r", "22050", "-c", "1", "--comment", "LOOPSTART=5", "--add-comment", "LOOPLENGTH=8000"},
       5,
       8005,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound(c.name, c.format);
    if (c.smpl) giveSmplChunk(world_.file(c.name), c.start, c.end - 1, c.count);
    const std::string want = loopJson(c.start, c.end, c.count);
    ASSERT_EQ(loopOfInfo(telva({"info", "--json", path(c.name)})), want);
    for (const char* ext : {"pcm", "wav", "aif", "flac", "ogg"}) {
      const std::string out = std::string(c.name) + "." + ext;
      const RunResult r = telva({"convert", path(c.name), path(out)});
      ASSERT_EQ(r.exitCode, 0) << out << ": " << r.err;
      if (std::string_view(ext) == "pcm" && std::string_view(c.name) == "mono24.wav") {
        // No header block for 24-bit samples, so no loop: said, not silently lost.
        EXPECT_NE(r.err.find("is not carried over: the file is written without a header block"),
                  std::string::npos)
            << r.err;
        continue;
      }
      EXPECT_EQ(loopOfInfo(telva({"info", "--json", path(out)})), want) << out;
    }
    // SoX reads the comments telva wrote as its own.
    for (const char* ext : {"flac", "ogg"}) {
      const std::string comments = soxComments(path(std::string(c.name) + "." + ext));
      EXPECT_NE(comments.find("LOOPSTART=" + std::to_string(c.start) + "\n"), std::string::npos)
          << comments;
      EXPECT_NE(comments.find("LOOPLENGTH=" + std::to_string(c.end - c.start) + "\n"),
                std::string::npos)
          << comments;
    }
  }
}
