// telva as a user runs it: exit codes, one-line errors naming the file, --json lines, and the
// files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "shared/catalogue.h"
#include "shared/headerblock.h"
#include "telva_world.h"

namespace fs = std::filesystem;
using telvatest::RunResult;
using telvatest::telva;

namespace {

using Bytes = std::vector<std::uint8_t>;

class Telva : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(world_.dir().empty());
    ASSERT_TRUE(world_.pcmRegistered()) << "mmregister could not register the PCM procedure";
  }
  std::string path(const std::string& name) const { return world_.file(name).string(); }
  void write(const std::string& name, const Bytes& bytes) const {
    telvatest::writeBytes(world_.file(name), bytes);
  }
  Bytes bytes(const std::string& name) const { return telvatest::readBytes(world_.file(name)); }
  // Files telva left in the world's directory under a temporary name.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(world_.dir())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".telva-", 0) == 0) found.push_back(name);
    }
    return found;
  }

  telvatest::World world_;
};

// 16-bit samples as little- or big-endian bytes.
Bytes samples16(const std::vector<std::int16_t>& s, bool bigEndian) {
  Bytes b;
  for (std::int16_t v : s) {
    const auto u = static_cast<std::uint16_t>(v);
    const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
    if (bigEndian) {
      b.push_back(hi);
      b.push_back(lo);
    } else {
      b.push_back(lo);
      b.push_back(hi);
    }
  }
  return b;
}

std::vector<std::int16_t> ramp(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i * 37 - 5000);
  return s;
}

Bytes withBlock(const HeaderBlockBytes& block, const Bytes& data) {
  Bytes b(block.begin(), block.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// telva's own lines; the platform libraries may add log lines of theirs (the device layer names
// its back end, the file services log a failing write).
std::vector<std::string> telvaLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Whether the settings' format was assumed is a test of its own.
    const bool assumedNote = line.rfind("telva: note: ", 0) == 0 &&
                             line.find("the format assumed from the settings") != std::string::npos;
    if (line.rfind("telva: ", 0) == 0 && line.rfind("telva: audio ", 0) != 0 &&
        line.rfind("telva: no sound device", 0) != 0 && !assumedNote) {
      lines.push_back(line);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool oneErrorLineNaming(const RunResult& r, const std::string& name) {
  const auto lines = telvaLines(r.err);
  return lines.size() == 1 && lines.front().rfind("telva: " + name + ": ", 0) == 0;
}

// ---- info -------------------------------------------------------------------------------------

TEST_F(Telva, InfoOfAWaveFile) {
  write("tone.wav", telvatest::waveFile(22050, 16, 1, Bytes(400, 0x10)));
  const RunResult r = telva({"info", "--json", path("tone.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(telvatest::lineCount(r.out), 1u);
  for (const char* part : {"\"fourcc\":\"WAVE\"", "\"rate\":22050", "\"bits\":16",
                           "\"channels\":1", "\"data_bytes\":400", "\"header_block\":null}"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  }
}

struct PcmInfoCase {
  const char* what;
  Bytes file;
  std::vector<std::string> expected;  // parts of the JSON line
};

TEST_F(Telva, InfoOfPcmFilesWithAndWithoutHeaderBlock) {
  const Bytes data(400, 0x22);
  const PcmInfoCase cases[] = {
      {"no block: the settings give the format",
       data,
       {"\"fourcc\":\"TELV\"", "\"format\":\"Pulse Code Modulation [PCM,RAW]\"",
        "\"capabilities\":[\"SEEK UNTRANSLATED\",\"SEEK TRANSLATED\",\"READ UNTRANSLATED\","
        "\"READ TRANSLATED\",\"READWRITE UNTRANSLATED\",\"READWRITE TRANSLATED\","
        "\"WRITE UNTRANSLATED\",\"WRITE TRANSLATED\"]",
        "\"rate\":44100", "\"bits\":16", "\"channels\":2", "\"assumed\":true",
        "\"translations\":[]", "\"data_bytes\":400", "\"header_block\":null"}},
      {"16-bit block: the block gives the format",
       withBlock(BuildHeaderBlock(16, 22050, 1, 3, 2, 0x40, 0x180), data),
       {"\"rate\":22050", "\"bits\":16", "\"channels\":1",
        "\"header_block\":{\"variant\":16,\"rate\":22050,\"bits\":16,\"channels\":1,\"flags\":3,"
        "\"loop_count\":2,\"loop_start\":64,\"loop_end\":384,\"accepted\":true}",
        "\"assumed\":false"}},
      {"8-bit block",
       withBlock(BuildHeaderBlock(8, 11025, 2, 1, 0, 0, 0), data),
       {"\"rate\":11025", "\"bits\":8", "\"channels\":2",
        "\"header_block\":{\"variant\":8,\"rate\":11025,\"bits\":8,\"channels\":2,\"flags\":1,"
        "\"loop_count\":0,\"loop_start\":0,\"loop_end\":0,\"accepted\":true}"}},
  };
  for (const auto& c : cases) {
    write("game.pcm", c.file);
    const RunResult r = telva({"info", "--json", path("game.pcm")});
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    for (const auto& part : c.expected) {
      EXPECT_NE(r.out.find(part), std::string::npos) << c.what << ": " << part << " in " << r.out;
    }
  }
  // The same in words.
  const RunResult text = telva({"info", path("game.pcm")});
  EXPECT_NE(text.out.find("TELV  Pulse Code Modulation [PCM,RAW]"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("header block  8-bit variant: 11025 Hz"), std::string::npos) << text.out;
}

TEST_F(Telva, InfoReportsAFileThatCannotBeOpenedAndGoesOn) {
  write("good.wav", telvatest::waveFile(8000, 8, 1, Bytes(10, 0x80)));
  const RunResult r = telva({"info", "--json", path("missing.pcm"), path("good.wav")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(telvatest::lineCount(r.out), 2u) << r.out;
  EXPECT_EQ(r.out.rfind("{\"file\":\"" + path("missing.pcm") + "\",\"error\":\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"fourcc\":\"WAVE\""), std::string::npos);
  EXPECT_TRUE(oneErrorLineNaming(r, path("missing.pcm"))) << r.err;

  // With both streams in one place the error stands between the reports it came between, though
  // the reports are written in blocks.
  const auto errToOut = [] { ::dup2(STDOUT_FILENO, STDERR_FILENO); };
  const RunResult both =
      telva({"info", path("good.wav"), path("missing.pcm"), path("good.wav")}, {}, errToOut);
  EXPECT_EQ(both.exitCode, 1);
  const auto firstReport = both.out.find(path("good.wav") + "\n");
  const auto error = both.out.find("telva: " + path("missing.pcm") + ": ");
  const auto secondReport = both.out.rfind(path("good.wav") + "\n");
  ASSERT_NE(error, std::string::npos) << both.out;
  EXPECT_LT(firstReport, error) << both.out;
  EXPECT_LT(error, secondReport) << both.out;
}

// A report that could not be written (stdout on a full disk) is a failure, not an empty success.
TEST_F(Telva, OutputLostOnAFullDiskIsAFailure) {
  write("good.wav", telvatest::waveFile(8000, 8, 1, Bytes(10, 0x80)));
  const auto toFullDisk = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
  };
  const std::vector<std::string> commands[] = {
      {"info", path("good.wav")},
      {"info", "--json", path("good.wav")},
      {"settings", "list"},
      {"settings", "get", "BITS"},
      {"settings", "presets"},
  };
  for (const auto& args : commands) {
    const RunResult r = telva(args, {}, toFullDisk);
    EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("telva: standard output: write error"), std::string::npos) << r.err;
  }
}

// ---- convert ----------------------------------------------------------------------------------

struct SwapCase {
  const char* preset;  // nothing for the settings as they are
  bool bigEndianFile;
};

TEST_F(Telva, ConvertsRawPcmToWaveWithTheUsersTranslation) {
  const auto s = ramp(5000);
  const SwapCase cases[] = {{"16Bits H/L Swap", true}, {nullptr, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(telva({"settings", "reset"}).exitCode, 0);
    if (c.preset != nullptr) {
      ASSERT_EQ(telva({"settings", "preset", c.preset}).exitCode, 0);
    }
    write("in.pcm", samples16(s, c.bigEndianFile));
    const RunResult r = telva({"convert", path("in.pcm"), path("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "telva: note: " + path("in.pcm") +
                  ": read as 44100 Hz, 16 bits, 2 channels, "
                  "the format assumed from the settings (give -r -b -c before the file to read "
                  "it otherwise)\n");
    const auto w = telvatest::readWave(world_.file("out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.data, samples16(s, false)) << (c.preset ? c.preset : "no preset");
  }
  EXPECT_TRUE(leftovers().empty());
}

// Files of several copy blocks: the first read is cut short to put the writes on block boundaries
// of the target, so every block edge and the frame size must leave the samples whole.
constexpr std::size_t kCopyBlock = 256 * 1024;  // kCopyBlockBytes of copyloop.h

struct ManyBlocksCase {
  std::uint16_t channels;
  std::size_t blocks;  // the file's length in copy blocks, and extra frames
  std::size_t extraFrames;
  const char* from;  // --from, or nullptr
};

TEST_F(Telva, ConvertsFilesOfManyBlocksSampleForSample) {
  const ManyBlocksCase cases[] = {
      {2, 3, 1, nullptr}, {1, 2, 0, nullptr}, {3, 2, 7, nullptr}, {2, 2, 5, "4004b"}};
  for (const auto& c : cases) {
    const std::size_t frames = c.blocks * kCopyBlock / (2 * c.channels) + c.extraFrames;
    const std::string label = std::to_string(c.channels) + " channels, " + std::to_string(frames);
    ASSERT_EQ(telva({"settings", "preset", "16Bits H/L Swap"}).exitCode, 0);
    ASSERT_EQ(telva({"settings", "set", "CHANNELS", std::to_string(c.channels)}).exitCode, 0);
    const auto s = ramp(frames * c.channels);
    write("in.pcm", samples16(s, true));
    std::vector<std::string> args{"convert", path("in.pcm"), path("out.wav")};
    if (c.from != nullptr) args.insert(args.end(), {"--from", c.from});
    const RunResult r = telva(args);
    ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
    Bytes expected = samples16(s, false);
    if (c.from != nullptr) expected.erase(expected.begin(), expected.begin() + std::stol(c.from));
    const auto w = telvatest::readWave(world_.file("out.wav"));
    ASSERT_TRUE(w.ok) << label;
    EXPECT_EQ(w.channels, c.channels) << label;
    EXPECT_TRUE(w.data == expected) << label;

    // And on into a file with a header block, and back.
    ASSERT_EQ(telva({"convert", path("out.wav"), path("out2.pcm")}).exitCode, 0) << label;
    const Bytes pcm = bytes("out2.pcm");
    ASSERT_GT(pcm.size(), 32u) << label;
    EXPECT_TRUE(Bytes(pcm.begin() + 32, pcm.end()) == expected) << label;
  }
  EXPECT_TRUE(leftovers().empty());
}

// The copy reserves room for as many bytes as it reads; a target that compresses writes far fewer,
// and what it did not fill must not stay allocated behind the end of the file.
// Two INs of one stem would both be written as DIR/STEM.wav: neither is, since the one that went
// first would replace the other's target, which is the other IN itself when DIR is its folder.
TEST_F(Telva, ABatchWritesNoneOfTheFilesThatShareATarget) {
  const Bytes original = telvatest::waveFile(8000, 16, 1, Bytes(400, 0x11));
  write("song.wav", original);
  write("song.pcm", Bytes(800, 0x22));
  write("other.pcm", Bytes(800, 0x33));
  const RunResult r = telva({"convert", "-r", "8000", "-b", "16", "-c", "1", path("song.pcm"),
                             path("song.wav"), path("other.pcm"), world_.dir().string() + "/"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(bytes("song.wav"), original);
  for (const char* in : {"song.pcm", "song.wav"}) {
    EXPECT_NE(r.err.find("telva: " + path(in) + ": would be written as"), std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("1 converted, 0 skipped, 2 failed (of 3)"), std::string::npos) << r.err;
  EXPECT_TRUE(telvatest::readWave(world_.file("other.wav")).ok);
}

TEST_F(Telva, ConvertToACompressingTargetKeepsNoRoomPastTheEnd) {
  write("silence.pcm", Bytes(4 * kCopyBlock, 0));
  ASSERT_EQ(telva({"convert", path("silence.pcm"), path("silence.flac")}).exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path("silence.flac").c_str(), &st), 0);
  EXPECT_LT(st.st_size, static_cast<off_t>(kCopyBlock));
  // Whole file-system blocks, and one more for the file system's own records.
  EXPECT_LE(st.st_blocks * 512, st.st_size + 2 * st.st_blksize) << st.st_blocks << " blocks";
}

struct RangeCase {
  std::vector<std::string> options;
  std::uint32_t rate;
  std::uint16_t channels;
  std::size_t from, to;
};

TEST_F(Telva, ConvertRangeAndHeaderReplacement) {
  const Bytes data = samples16(ramp(1000), false);  // 2000 bytes
  write("in.wav", telvatest::waveFile(44100, 16, 2, data));
  const RangeCase cases[] = {
      {{"--from", "400b", "--to", "800b"}, 44100, 2, 400, 800},
      {{"--from=1996b"}, 44100, 2, 1996, 2000},
      {{"--from", "100s", "--to", "0.004535"}, 44100, 2, 400, 800},
      {{"--to", "0"}, 44100, 2, 0, 0},
      // relabelled, not resampled
      {{"--relabel-rate", "22050"}, 22050, 2, 0, 2000},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = telva(args);
    ASSERT_EQ(r.exitCode, 0) << c.options.front() << ": " << r.err;
    const auto w = telvatest::readWave(world_.file("out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.data, Bytes(data.begin() + static_cast<long>(c.from), data.begin() + static_cast<long>(c.to)))
        << c.options.front();
  }
}

// A dump that ends inside a frame: its torn frame is left out with a note, whatever the target,
// rather than padded into an invented sample by one writer, kept by another, dropped by a third.
TEST_F(Telva, ATornLastFrameIsLeftOutWithANote) {
  write("dump.bin", Bytes(1001, 0x21));  // 250 frames of 16-bit stereo and one byte
  const std::vector<std::string> format{"-r", "8000", "-b", "16", "-c", "2"};
  struct Case {
    std::string out;
    std::vector<std::string> outFormat;
    std::size_t dataBytes;
  };
  const Case cases[] = {
      {"out.wav", {}, 1000},
      {"mono.wav", {"-c", "1"}, 500},
      {"out.raw", {}, 1000},
      {"out.pcm", {}, 1000 + kHeaderBlockSize},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(path("dump.bin"));
    args.insert(args.end(), c.outFormat.begin(), c.outFormat.end());
    args.push_back(path(c.out));
    const RunResult r = telva(args);
    ASSERT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
    EXPECT_NE(r.err.find("ends in 1 byte of an incomplete sample frame of 4 bytes"), std::string::npos)
        << c.out << ": " << r.err;
    const auto w = telvatest::readWave(world_.file(c.out));
    EXPECT_EQ(w.ok ? w.data.size() : bytes(c.out).size(), c.dataBytes) << c.out;
  }
  // A range that ends on a frame says nothing.
  const RunResult whole = telva({"convert", "-r", "8000", "-b", "16", "-c", "2", path("dump.bin"),
                                 "--to", "1000b", path("cut.wav")});
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.err, "");
}

TEST_F(Telva, ConvertsWaveToPcmWithAHeaderBlockAndBack) {
  const Bytes data = samples16(ramp(800), false);
  write("in.wav", telvatest::waveFile(22050, 16, 1, data));
  ASSERT_EQ(telva({"convert", path("in.wav"), path("out.pcm")}).exitCode, 0);
  const Bytes pcm = bytes("out.pcm");
  ASSERT_GE(pcm.size(), 32u);
  EXPECT_EQ(HeaderVariantOf(pcm), HeaderVariant::Bits16);
  const RunResult info = telva({"info", "--json", path("out.pcm")});
  EXPECT_NE(info.out.find("\"rate\":22050"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"header_block\":{\"variant\":16,\"rate\":22050"), std::string::npos);

  ASSERT_EQ(telva({"convert", path("out.pcm"), path("back.wav")}).exitCode, 0);
  const auto back = telvatest::readWave(world_.file("back.wav"));
  EXPECT_EQ(back.rate, 22050u);
  EXPECT_EQ(back.data, data);
}

TEST_F(Telva, RefusesToWriteOntoItsOwnInput) {
  const Bytes original = telvatest::waveFile(8000, 16, 1, Bytes(64, 0x33));
  write("in.wav", original);
  fs::create_hard_link(world_.file("in.wav"), world_.file("hard.wav"));
  fs::create_symlink(world_.file("in.wav"), world_.file("soft.wav"));
  const std::string dotted = (world_.dir() / "." / "in.wav").string();
  for (const std::string& target : {path("in.wav"), path("hard.wav"), path("soft.wav"), dotted}) {
    const RunResult r = telva({"convert", path("in.wav"), target});
    EXPECT_EQ(r.exitCode, 3) << target;
    EXPECT_TRUE(oneErrorLineNaming(r, target)) << r.err;
    EXPECT_EQ(bytes("in.wav"), original) << target;
  }
  EXPECT_TRUE(leftovers().empty());
}

struct BrokenRun {
  const char* what;
  int exitCode;
  const char* says;
};

// A conversion that is stopped from outside while it runs: by Ctrl-C, or by its source losing
// its data (a read that ends early). Either way no target and no partial file is left.
TEST_F(Telva, AConversionStoppedMidwayLeavesNoTarget) {
  const BrokenRun cases[] = {{"SIGINT", 130, "interrupted by SIGINT"},
                             {"source cut short", 1, "ended early"}};
  for (const auto& c : cases) {
    // A large sparse source, so that the conversion is still running when it is disturbed.
    {
      std::ofstream f(world_.file("big.pcm"), std::ios::binary | std::ios::trunc);
    }
    fs::resize_file(world_.file("big.pcm"), 1u << 30);
    const pid_t pid = telvatest::startTelva({"convert", path("big.pcm"), path("out.wav")},
                                            world_.file("stdout"), world_.file("stderr"));
    ASSERT_GT(pid, 0);
    bool started = false;  // the partial file exists and grows
    for (int i = 0; i < 5000 && !started; ++i) {
      for (const auto& name : leftovers()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(world_.dir() / name, ec)) {
          if (fs::file_size(e.path(), ec) > (1u << 20)) started = true;
        }
      }
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.exitCode == 130) {
      ::kill(pid, SIGINT);
    } else {
      fs::resize_file(world_.file("big.pcm"), 1u << 20);
    }
    const int code = telvatest::waitFor(pid);
    ASSERT_TRUE(started) << c.what << ": the conversion never got going";
    EXPECT_EQ(code, c.exitCode) << c.what;
    const std::string err = telvatest::readText(world_.file("stderr"));
    EXPECT_EQ(telvaLines(err).size(), 1u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("partial target removed"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(world_.file("out.wav"))) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
}

TEST_F(Telva, AFullDiskRemovesThePartialTargetAndKeepsTheOldOne) {
  write("in.pcm", Bytes(1u << 20, 0x44));
  write("out.wav", Bytes{'o', 'l', 'd'});
  // A file-size limit makes writes fail as a full disk would.
  const RunResult r = telva({"convert", path("in.pcm"), path("out.wav")}, {}, [] {
    struct rlimit lim {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(oneErrorLineNaming(r, path("out.wav"))) << r.err;
  EXPECT_NE(r.err.find("partial target removed"), std::string::npos) << r.err;
  EXPECT_EQ(bytes("out.wav"), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(leftovers().empty());
}

struct UsageCase {
  std::vector<std::string> args;
  int exitCode;
  const char* named;  // the file the error line names, or nullptr
};

TEST_F(Telva, ConvertUsageErrors) {
  write("in.wav", telvatest::waveFile(8000, 16, 1, Bytes(100, 0)));
  const std::string in = path("in.wav");
  const UsageCase cases[] = {
      {{"convert", in, path("out.xyz")}, 2, "out.xyz"},
      {{"convert", in, path("noext")}, 2, "noext"},
      {{"convert", in, path("out.wav"), "--format", "NOPE"}, 2, "out.wav"},
      {{"convert", in, path("out.wav"), "--bits", "3"}, 2, nullptr},
      {{"convert", in, path("out.wav"), "--to", "99b"}, 2, "in.wav"},  // inside a frame
      {{"convert", in, path("out.wav"), "--from", "60b", "--to", "40b"}, 2, "in.wav"},
      {{"convert", in}, 2, nullptr},
      {{"convert", in, path("out.wav"), "--speed", "2"}, 2, nullptr},
      {{"convert", path("none.wav"), path("out.wav")}, 1, "none.wav"},
  };
  for (const auto& c : cases) {
    const RunResult r = telva(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(telvaLines(r.err).size(), 1u) << r.err;
    if (c.named != nullptr) {
      EXPECT_TRUE(oneErrorLineNaming(r, path(c.named))) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(world_.file("out.wav")));
  EXPECT_TRUE(leftovers().empty());
}

// Each edge a user reported: the message says what is wrong with what was typed, the exit code
// is the help's, and nothing is left behind.
TEST_F(Telva, HardEdgesSayWhatIsWrongAndLeaveNothing) {
  write("in.wav", telvatest::waveFile(8000, 16, 1, Bytes(400, 0)));
  write("in.pcm", Bytes(400, 0x10));
  write("empty.wav", {});
  const std::string in = path("in.wav");
  const std::function<void()> emptyInput = [] {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
  };
  const std::function<void()> closedInput = [] { ::close(STDIN_FILENO); };
  struct Case {
    std::vector<std::string> args;
    std::function<void()> setup;
    int exitCode;
    std::string line;  // the start of the one line on stderr
  };
  const Case cases[] = {
      {{"convert", "-", path("out.wav")},
       emptyInput,
       1,
       "telva: -: standard input is empty: it held no audio data"},
      {{"convert", "-", path("out.wav")}, closedInput, 1, "telva: -: standard input is closed"},
      {{"info", path("empty.wav")},
       {},
       1,
       "telva: " + path("empty.wav") + ": cannot open: is empty: it holds no audio data"},
      {{"convert", in, path("in.pcm"), path("nodir") + "/"},
       {},
       2,
       "telva: " + path("nodir") + "/: does not exist"},
      {{"convert", in, "-B", path("out.wav")},
       {},
       2,
       "telva: " + path("out.wav") + ": -B (big-endian samples) describes raw output"},
      {{"convert", "-b", "7", path("in.pcm"), path("out.wav")},
       {},
       2,
       "telva: " + path("in.pcm") + ": holds samples of 7 bits"},
      {{"convert", in, "-r", "1", path("out.wav")},
       {},
       2,
       "telva: " + path("out.wav") + ": -r 1: 8000 Hz can be resampled to 32 to 2048000 Hz"},
      {{"convert", in, "-r", "8q", path("out.wav")},
       {},
       2,
       "telva: --rate 8q: not a rate from 1 to 4294967295 (8000, 8k, 44.1k)"},
      {{"guess", "-"}, {}, 1, "telva: -: cannot open: standard input is read by info, convert"},
      {{"convert", "-j", "0", in, path("out.wav")}, {}, 2, "telva: --jobs 0: not a whole number"},
      {{"convert", in, path("out.wav"), "--from", "3b"},
       {},
       2,
       "telva: " + in +
           ": --from 3b lies inside a sample frame of 2 bytes; give a multiple of 2 "
           "(such as 2b or 4b), or a time or a sample count (1s)"},
      {{"record", path("out.wav"), "--seconds", "x", "-q"}, {}, 2, "telva: "},
      {{"info", "-V9", in}, {}, 2, "telva: -V9: give a verbosity level from 0 to 6"},
  };
  for (const auto& c : cases) {
    const RunResult r = telva(c.args, {"TELVA_AUDIO=null"}, c.setup);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.line << ": " << r.err;
    const auto lines = telvaLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines.front().rfind(c.line, 0), 0u) << lines.front();
    EXPECT_FALSE(fs::exists(world_.file("out.wav"))) << c.line;
    EXPECT_TRUE(leftovers().empty()) << c.line;
  }
  // A closed standard output is not a success either.
  const RunResult closedOut = telva({"info", in}, {}, [] { ::close(STDOUT_FILENO); });
  EXPECT_EQ(closedOut.exitCode, 1);
  EXPECT_EQ(closedOut.err.rfind("telva: standard output: write error", 0), 0u) << closedOut.err;
  // The frame edge the message suggests is taken.
  EXPECT_EQ(telva({"convert", in, path("out.wav"), "--from", "2b"}).exitCode, 0);
}

// A WAV cut short converts what there is, with SoX's warning; whole, it converts silently.
TEST_F(Telva, ATruncatedWaveIsWarnedOf) {
  Bytes wave = telvatest::waveFile(8000, 16, 1, Bytes(1000, 7));
  write("whole.wav", wave);
  wave.resize(wave.size() - 300);
  write("cut.wav", wave);
  const RunResult whole = telva({"convert", path("whole.wav"), path("a.wav")});
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.err, "");
  const RunResult cut = telva({"convert", path("cut.wav"), path("b.wav")});
  EXPECT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.err, "telva: warning: " + path("cut.wav") +
                         ": ends early (premature end of "
                         "file): its header announces 1000 bytes of samples, the file holds 700; "
                         "what there is is read\n");
  EXPECT_EQ(telvatest::readWave(world_.file("b.wav")).data, Bytes(700, 7));
  EXPECT_EQ(telva({"info", "-q", path("cut.wav")}).err, "");
  // With a chunk before the samples that reaches past the start the file services read to
  // identify the file, the chunks are read from the file itself.
  Bytes padded = telvatest::waveFile(8000, 16, 1, Bytes(1000, 7));
  Bytes junk = {'J', 'U', 'N', 'K', 0x88, 0x13, 0, 0};  // 5000 bytes
  junk.resize(junk.size() + 5000, 0);
  padded.insert(padded.begin() + 36, junk.begin(), junk.end());
  padded.resize(padded.size() - 300);
  write("padded.wav", padded);
  const RunResult far = telva({"info", path("padded.wav")});
  EXPECT_EQ(far.exitCode, 0) << far.err;
  EXPECT_NE(far.err.find("its header announces 1000 bytes of samples, the file holds 700"),
            std::string::npos)
      << far.err;
}

// An RF64 file past 4 GiB (sparse: nothing is written but its header): info tells its length
// in samples and time, not the 32-bit fields' 4 GiB.
TEST_F(Telva, InfoTellsTheTrueLengthOfAFileLargerThan4GiB) {
  const std::uint64_t frames = 5ull * 1024 * 1024 * 1024 / 4 + 12345;  // 16-bit stereo
  const std::uint64_t data = frames * 4;
  std::string head;
  const auto put = [&head](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) head += static_cast<char>(v >> (8 * i));
  };
  const auto tag = [&head](const char* t) { head.append(t, 4); };
  tag("RF64");
  put(0xFFFFFFFF, 4);
  tag("WAVE");
  tag("ds64");
  put(28, 4);
  put(72 + data, 8);
  put(data, 8);
  put(frames, 8);
  put(0, 4);
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(48000, 4);
  put(192000, 4);
  put(4, 2);
  put(16, 2);
  tag("data");
  put(0xFFFFFFFF, 4);
  write("big.wav", Bytes(head.begin(), head.end()));
  fs::resize_file(world_.file("big.wav"), head.size() + data);
  const RunResult r = telva({"info", "--json", path("big.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"samples\":1342189625,\"duration\":\"07:46:02.28\","
                       "\"audio_length_bytes\":5368758500,\"audio_length_ms\":27962283"),
            std::string::npos)
      << r.out;
}

// The parent of a batch killed outright takes its conversions with it: each child is told
// (SIGTERM from the kernel) and removes its partial file.
TEST_F(Telva, ABatchKilledOutrightEndsItsConversions) {
  fs::create_directories(world_.file("out"));
  for (const char* name : {"a.pcm", "b.pcm"}) {
    std::ofstream(world_.file(name), std::ios::binary | std::ios::trunc).close();
    fs::resize_file(world_.file(name), 1u << 30);
  }
  const pid_t pid =
      telvatest::startTelva({"convert", "-j", "2", path("a.pcm"), path("b.pcm"), path("out") + "/"},
                            world_.file("stdout"), world_.file("stderr"));
  ASSERT_GT(pid, 0);
  const auto staging = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(world_.file("out"), ec)) {
      n += e.path().filename().string().rfind(".telva-", 0) == 0;
    }
    return n;
  };
  bool started = false;
  for (int i = 0; i < 10000 && !started; ++i) {
    started = staging() == 2;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  EXPECT_EQ(telvatest::waitFor(pid), 128 + SIGKILL);
  ASSERT_TRUE(started) << "the conversions never got going";
  for (int i = 0; i < 20000 && staging() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(staging(), 0u);
  EXPECT_FALSE(fs::exists(world_.file("out/a.wav")));
  EXPECT_FALSE(fs::exists(world_.file("out/b.wav")));
}

// The completion in a bash that has nothing else loaded (no bash-completion package): what it
// offers for the words typed so far.
TEST_F(Telva, BashCompletionWorksOnItsOwnAndCompletesPresetNames) {
  const char* src = std::getenv("TELVA_TEST_SRCDIR");
  if (src == nullptr || ::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "run it through ctest";
  write("tone.wav", telvatest::waveFile(8000, 16, 1, Bytes(16, 0)));
  const std::string script = std::string(src) + "/doc/telva.bash-completion";
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;  // among the offers, each a line
  };
  const Case cases[] = {
      {{"telva", "settings", "preset", "Mega"},
       {"MegaCD\\ \\[16Bits\\ Monoral\\ 16kHz\\]\\ \\(Swp\\)"}},
      {{"telva", "convert", "--preset", "\"gen"}, {"GenesisCD [16Bits Monoral 16kHz] (Swp)"}},
      {{"telva", "convert", "--preset", "5"}, {"5"}},
      {{"telva", "settings", "set", "freq"}, {"FREQUENCY"}},
      {{"telva", "record", "out.wav", "-"}, {"-q", "--seconds"}},
      {{"telva", "convert", "-t", "w"}, {"wav"}},
      {{"telva", "conv"}, {"convert"}},
      {{"telva", "info", path("to")}, {path("tone.wav")}},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " '" + w + "'";
    const std::string command =
        "env PATH='" + telvatest::binDir().string() + ":/usr/bin:/bin' " +
        "bash --norc --noprofile -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$(($# - 1)); _telva; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
        script + "'" + words + " 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    EXPECT_EQ(::pclose(p), 0) << out;
    for (const auto& offer : c.offered) {
      EXPECT_NE(("\n" + out).find("\n" + offer + "\n"), std::string::npos)
          << c.words.back() << ": " << offer << " not in\n"
          << out;
    }
  }
}

// ---- settings ---------------------------------------------------------------------------------

TEST_F(Telva, SettingsGetGivesTheReadersDefaultsOfAnEmptyProfile) {
  const std::pair<const char*, const char*> cases[] = {
      {"FREQUENCY", "44100"}, {"READ_ANALIZEP", "1"}, {"EXT", "S32"},
      {"EXTENDCONV", "NONE"}, {"RECORD_INPUTAMPMIXDEVICE", "LINE IN"}};
  for (const auto& [key, value] : cases) {
    const RunResult r = telva({"settings", "get", key});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(value) + "\n") << key;
  }
  const RunResult list = telva({"settings", "list", "--json"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(telvatest::lineCount(list.out), kSettingsCatalogue.size());
  EXPECT_NE(list.out.find("{\"key\":\"FREQUENCY\",\"stored\":null,\"value\":\"44100\"}"),
            std::string::npos);
}

struct SetCase {
  std::string key, value;
  int exitCode;
  std::optional<std::string> stored;
  const char* note;  // part of the note on stderr, or nullptr for none
};

TEST_F(Telva, SettingsSetStoresAndSaysWhenTheProcedureWouldNotUseTheValue) {
  const SetCase cases[] = {
      {"FREQUENCY", "22050", 0, "22050", nullptr},
      {"FREQUENCY", "1999", 2, std::nullopt,
       "out of range: the I/O procedure reads 2000 to 129000 (and 44100 for any other value)"},
      {"FREQUENCY", "300000", 2, std::nullopt, "2000 to 129000"},
      {"FREQUENCY", "129000", 0, "129000", nullptr},
      {"FREQUENCY", "44.1k", 0, "44100", nullptr},
      {"BITS", "65552", 2, std::nullopt, "4 to 32"},
      {"BITS", "17", 0, "17", nullptr},
      {"CHANNELS", "0", 2, std::nullopt, "1 to 32 (and 2 for any other value)"},
      {"READ_HEADER", "off", 0, "0", nullptr},
      {"LOOPENABLE", "Yes", 0, "1", nullptr},
      {"EXT", "s32", 0, "s32", "upper case"},
      {"EXT", ".S32", 0, ".S32", "without its dot"},
      {"WRITE_LOOP_TIMES", "256", 0, "256", "low 8 bits"},
      {"FREQUENCY", "44k", 0, "44000", nullptr},
      {"BITS", "16k", 2, std::nullopt, "not a whole decimal number"},
      {"READ_HEADER", "2", 2, std::nullopt, nullptr},
      {"NOSUCHKEY", "1", 2, std::nullopt, nullptr},
      {"TELVASCO_WINPOS", "1", 2, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(telva({"settings", "reset"}).exitCode, 0);
    const RunResult r = telva({"settings", "set", c.key, c.value});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.key << "=" << c.value;
    EXPECT_EQ(world_.get(c.key.c_str()), c.stored) << c.key << "=" << c.value;
    if (c.note != nullptr) {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << c.key << "=" << c.value << ": " << r.err;
      EXPECT_EQ(r.err.rfind(c.exitCode == 0 ? "telva: note: " : "telva: " + c.key + ": ", 0), 0u)
          << r.err;
    } else if (c.exitCode == 0) {
      EXPECT_EQ(r.err, "") << c.key << "=" << c.value;
    }
    EXPECT_LE(telvaLines(r.err).size(), 1u) << r.err;
  }
}

TEST_F(Telva, SettingsResetRemovesTheCataloguesKeysOnly) {
  world_.set("FREQUENCY", "22050");
  world_.set("BITS", "8");
  world_.set("NOT_OURS", "kept");
  ASSERT_EQ(telva({"settings", "reset", "BITS"}).exitCode, 0);
  EXPECT_EQ(world_.get("FREQUENCY"), "22050");
  EXPECT_EQ(world_.get("BITS"), std::nullopt);
  ASSERT_EQ(telva({"settings", "reset"}).exitCode, 0);
  EXPECT_EQ(world_.get("FREQUENCY"), std::nullopt);
  EXPECT_EQ(world_.get("NOT_OURS"), "kept");
  EXPECT_EQ(telva({"settings", "reset", "NOSUCHKEY"}).exitCode, 2);
}

struct PresetCase {
  std::string given;
  int exitCode;
  // Expected keys afterwards; FREQUENCY starts as "22050", BITS as "4", CHANNELS as "9".
  std::vector<std::pair<const char*, std::optional<std::string>>> keys;
};

TEST_F(Telva, SettingsPresetWritesWhatTheSettingsPageSaves) {
  const PresetCase cases[] = {
      {"dat",
       0,
       {{"EXTENDCONV", "DAT [16Bits Stereo 48kHz]"}, {"FREQUENCY", "48075"}, {"BITS", "16"},
        {"CHANNELS", "2"}, {"ECV_SWAP", "0"}, {"ECV_INVERT", "0"}, {"ECV_INVERT2", "0"},
        {"ECV_IGNORE2ND", "0"}}},
      {"4",
       0,
       {{"EXTENDCONV", "16Bits H/L Swap [16Bits] (SWP)"}, {"FREQUENCY", "22050"}, {"BITS", "16"},
        {"CHANNELS", "9"}, {"ECV_SWAP", "1"}}},
      {"MegaCD SD4 [8Bits Monoral 16kHz] (Iv2)",
       0,
       {{"FREQUENCY", "16025"}, {"BITS", "8"}, {"CHANNELS", "1"}, {"ECV_INVERT2", "1"},
        {"ECV_SWAP", "0"}}},
      {"monoral 8bits",
       0,
       {{"EXTENDCONV", "monoral 8bits"}, {"FREQUENCY", "22050"}, {"BITS", "8"}, {"CHANNELS", "1"},
        {"ECV_INVERT", "0"}}},
      {"mine (IG2)", 0, {{"EXTENDCONV", "mine (IG2)"}, {"ECV_IGNORE2ND", "1"}, {"BITS", "4"}}},
      {"MegaCD", 2, {{"EXTENDCONV", std::nullopt}, {"BITS", "4"}}},
      // The start of two labels holds the keyword 8Bits but is neither preset: refused, not
      // stored as 8 bits without the inversion meant.
      {"8Bits Invert", 2, {{"EXTENDCONV", std::nullopt}, {"BITS", "4"}, {"ECV_INVERT", std::nullopt}}},
      {"nonsense", 2, {{"EXTENDCONV", std::nullopt}, {"ECV_SWAP", std::nullopt}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(telva({"settings", "reset"}).exitCode, 0);
    world_.set("FREQUENCY", "22050");
    world_.set("BITS", "4");
    world_.set("CHANNELS", "9");
    const RunResult r = telva({"settings", "preset", c.given});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.given << ": " << r.err;
    for (const auto& [key, value] : c.keys) {
      EXPECT_EQ(world_.get(key), value) << c.given << ": " << key;
    }
  }
}

// ---- play and record (null back end) ----------------------------------------------------------

TEST_F(Telva, PlaysThroughTheDeviceLayer) {
  const Bytes data = samples16(ramp(2000), false);  // 0.25 s at 8000 Hz mono
  write("tone.wav", telvatest::waveFile(8000, 16, 1, data));
  struct PlayCase {
    std::vector<std::string> range;
    std::size_t from, to;
  };
  const PlayCase cases[] = {{{}, 0, data.size()},
                            {{"--from", "1000b", "--to", "3000b"}, 1000, 3000},
                            {{"--from", "0.0625", "--to", "1500s"}, 1000, 3000}};
  for (const auto& c : cases) {
    std::vector<std::string> args{"play", path("tone.wav")};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const RunResult r = telva(args, {"TELVA_NULL_OUT=" + path("played.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto played = telvatest::readWave(world_.file("played.wav"));
    ASSERT_TRUE(played.ok);
    EXPECT_EQ(played.data, Bytes(data.begin() + static_cast<long>(c.from), data.begin() + static_cast<long>(c.to)));
  }
  const RunResult missing = telva({"play", path("none.wav")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(oneErrorLineNaming(missing, path("none.wav"))) << missing.err;
}

// A file read as headerless only because of the format given (-t raw, a dump no procedure
// identifies) plays as info and convert read it, not as its header says, nor not at all.
TEST_F(Telva, PlaysAFileReadAsHeaderlessByTheFormatGiven) {
  const auto s = ramp(400);
  write("tone.wav", telvatest::waveFile(8000, 16, 1, samples16(s, false)));
  write("dump.bin", samples16(s, true));
  struct Case {
    std::vector<std::string> args;
    Bytes heard;  // 16-bit little-endian, as the null device writes it
  };
  const Case cases[] = {
      {{"-t", "raw", "-r", "11025", "-b", "16", "-c", "1", path("tone.wav")}, bytes("tone.wav")},
      {{"-r", "11025", "-b", "16", "-c", "1", "-B", path("dump.bin")}, samples16(s, false)},
      {{"-r", "11025", "-b", "16", "-c", "1", "-B", path("dump.bin"), "--from", "200b"},
       samples16(std::vector<std::int16_t>(s.begin() + 100, s.end()), false)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"play"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = telva(args, {"TELVA_NULL_OUT=" + path("played.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto played = telvatest::readWave(world_.file("played.wav"));
    ASSERT_TRUE(played.ok);
    EXPECT_EQ(played.rate, 11025u);
    EXPECT_EQ(played.data, c.heard) << c.args.back();
  }
}

TEST_F(Telva, TracesEveryStringCommandWithItsResultOnlyWhenAsked) {
  write("tone.wav", telvatest::waveFile(8000, 16, 1, samples16(ramp(800), false)));
  auto traceLines = [](const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("trace:", 0) == 0) lines.push_back(line);
    return lines;
  };
  const std::regex form(R"re(trace:mci:[0-9a-f]{4,} mciSendString\("(.*)"\) -> ([0-9]+) "(.*)")re");

  const RunResult quiet =
      telva({"play", path("tone.wav")}, {"TELVA_NULL_OUT=" + path("played.wav"), "TELVA_DEBUG="});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_TRUE(traceLines(quiet.err).empty()) << quiet.err;

  const RunResult r = telva({"play", path("tone.wav")},
                            {"TELVA_NULL_OUT=" + path("played.wav"), "TELVA_DEBUG=+mci"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = traceLines(r.err);
  ASSERT_GE(lines.size(), 4u) << r.err;
  std::vector<std::string> verbs;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    EXPECT_EQ(m[2], "0") << line;
    verbs.push_back(m[1].str().substr(0, m[1].str().find(' ')));
  }
  EXPECT_EQ(verbs.front(), "OPEN");
  EXPECT_NE(std::find(verbs.begin(), verbs.end(), "PLAY"), verbs.end());
  EXPECT_EQ(verbs.back(), "CLOSE");
  EXPECT_NE(r.err.find(" -> 0 \"1600\""), std::string::npos) << "the length in bytes";

  // A failing command shows its error number.
  const RunResult missing =
      telva({"play", path("none.wav")}, {"TELVA_DEBUG=+all,-prf,-mmio,-msg"});
  EXPECT_EQ(missing.exitCode, 1);
  const auto failed = traceLines(missing.err);
  ASSERT_FALSE(failed.empty()) << missing.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(failed.front(), m, form)) << failed.front();
  EXPECT_NE(m[2], "0");
}

TEST_F(Telva, RecordsIntoWaveAndIntoPcm) {
  const std::vector<std::string> format{"--seconds", "0.25", "--rate", "8000", "--bits", "16",
                                        "--channels", "1"};
  std::vector<std::string> args{"record", path("rec.wav")};
  args.insert(args.end(), format.begin(), format.end());
  RunResult r = telva(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto w = telvatest::readWave(world_.file("rec.wav"));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.rate, 8000u);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.data.size(), 4000u);

  args[1] = path("rec.pcm");
  r = telva(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes pcm = bytes("rec.pcm");
  EXPECT_EQ(pcm.size(), 32u + 4000u);
  EXPECT_EQ(HeaderVariantOf(pcm), HeaderVariant::Bits16);
  EXPECT_TRUE(leftovers().empty());

  EXPECT_EQ(telva({"record", path("x.wav")}).exitCode, 2);  // no --seconds
  EXPECT_EQ(telva({"record", path("x.wav"), "--seconds", "1", "--input", "TAPE"}).exitCode, 2);
}

// ---- what a file is made of, and what can go wrong with it -----------------------------------

// The bytes of a big-endian dump that happens to start with the samples 0 and -1: the lead word
// of a 16-bit block, followed by whatever the samples are (here: flags 1, bits 0).
Bytes dumpWithALeadWord() {
  Bytes b{0x00, 0x00, 0xFF, 0xFF, 0x12, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
  b.resize(400, 0x21);
  return b;
}

TEST_F(Telva, InfoSaysWhatIsAssumedAndWhatALeadWordChanged) {
  ASSERT_EQ(telva({"settings", "preset", "16Bits H/L Swap"}).exitCode, 0);
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> json;  // parts of the JSON line
    const char* text;               // part of the text form
  };
  const Case cases[] = {
      {"no block: the settings' format, their byte swap", Bytes(400, 0x11),
       {"\"assumed\":true", "\"translations\":[\"ECV_SWAP\"]", "\"header_block\":null"},
       "44100 Hz, 16 bits, 2 channels (assumed from the settings)"},
      {"a block: its format, not translated",
       withBlock(BuildHeaderBlock(16, 22050, 1, 1, 0, 0, 0), Bytes(400, 0x11)),
       {"\"assumed\":false", "\"translations\":[]", "\"accepted\":true"},
       "translations  none"},
      {"a block whose rate the procedure does not read: the settings' rate, so assumed",
       withBlock(BuildHeaderBlock(16, 192000, 1, 1, 0, 0, 0), Bytes(400, 0x11)),
       {"\"rate\":44100", "\"channels\":1", "\"assumed\":true", "\"accepted\":true"},
       "44100 Hz, 16 bits, 1 channel (assumed from the settings)"},
      {"a lead word that is no block: the settings' format, the swap switched off by its flag",
       dumpWithALeadWord(),
       {"\"assumed\":true", "\"translations\":[]", "\"data_bytes\":400", "\"accepted\":false"},
       "not accepted as a block"},
  };
  for (const auto& c : cases) {
    write("dump.pcm", c.file);
    const RunResult json = telva({"info", "--json", path("dump.pcm")});
    ASSERT_EQ(json.exitCode, 0) << c.what << ": " << json.err;
    for (const auto& part : c.json) {
      EXPECT_NE(json.out.find(part), std::string::npos) << c.what << ": " << part << " in " << json.out;
    }
    const RunResult text = telva({"info", path("dump.pcm")});
    EXPECT_NE(text.out.find(c.text), std::string::npos) << c.what << ": " << text.out;
  }
  // Convert and play say it in one warning line and go on.
  const RunResult convert = telva({"convert", path("dump.pcm"), path("dump.wav")});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  const auto lines = telvaLines(convert.err);
  ASSERT_EQ(lines.size(), 1u) << convert.err;
  EXPECT_EQ(lines.front().rfind("telva: warning: " + path("dump.pcm") + ": starts with the lead word", 0), 0u)
      << lines.front();
  EXPECT_NE(lines.front().find("no sample translation"), std::string::npos) << lines.front();
  const RunResult play = telva({"play", path("dump.pcm"), "--to", "40b"});
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.err.find("starts with the lead word"), std::string::npos) << play.err;
}

// Format options given for a file whose header block is read as one are not used: each command
// says so, rather than let them seem to have worked. Without a block they are used, silently.
TEST_F(Telva, FormatOptionsOverruledByAHeaderBlockAreSaidToBe) {
  write("block.pcm", withBlock(BuildHeaderBlock(16, 22050, 1, 1, 0, 0, 0), Bytes(400, 0x11)));
  write("bare.pcm", Bytes(400, 0x11));
  const std::vector<std::string> format{"-r", "8000", "-b", "8", "-c", "2"};
  const std::pair<std::vector<std::string>, std::vector<std::string>> commands[] = {
      {{"info"}, {}},
      {{"info", "--json"}, {}},
      {{"convert"}, {path("out.wav")}},
      {{"play"}, {"--to", "40b"}},
  };
  for (const auto& [file, rate] : {std::pair{"block.pcm", 22050u}, std::pair{"bare.pcm", 8000u}}) {
    for (const auto& [before, after] : commands) {
      std::vector<std::string> args = before;
      args.insert(args.end(), format.begin(), format.end());
      args.push_back(path(file));
      args.insert(args.end(), after.begin(), after.end());
      const RunResult r = telva(args);
      EXPECT_EQ(r.exitCode, 0) << before[0] << " " << file << ": " << r.err;
      const bool warned =
          r.err.find("telva: warning: " + path(file) + ": starts with a header block (22050 Hz, "
                     "16 bits, 1 channel)") != std::string::npos;
      EXPECT_EQ(warned, rate == 22050u) << before[0] << " " << file << ": " << r.err;
    }
    EXPECT_EQ(telvatest::readWave(world_.file("out.wav")).rate, rate) << file;
  }
}

// A looped .PCM keeps its loop region in another .PCM (moved by --from, scaled by a resampling)
// and in every file type that holds one; where it cannot be kept a note says so, rather than the
// writer silently putting none.
TEST_F(Telva, ALoopRegionIsCarriedOrSaidToBeLost) {
  // Mono 16-bit: bytes 132..332 are frames 50..150.
  write("loop.pcm", withBlock(BuildHeaderBlock(16, 22050, 1, 3, 2, 132, 332), Bytes(400, 0x11)));
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::optional<std::tuple<ULONG, ULONG, ULONG>> loop;  // count, start, end in OUT's block
    const char* note;                                     // nullptr: none
  };
  const Case cases[] = {
      {{}, "copy.pcm", std::tuple{2u, 132u, 332u}, nullptr},
      {{"--from", "100b", "--to", "320b"}, "part.pcm", std::tuple{2u, 32u, 232u}, nullptr},
      {{"--from", "200b"}, "late.pcm", std::nullopt, "it lies outside the part converted"},
      {{"--rate", "11025"}, "slow.pcm", std::tuple{2u, 82u, 182u}, nullptr},
      {{"--bits", "8"}, "narrow.pcm", std::tuple{2u, 82u, 182u}, nullptr},
      {{"--no-loop"}, "none.pcm", std::tuple{0u, 0u, 0u}, nullptr},
      {{}, "out.au", std::nullopt, "the file type AU holds none"},
      {{},
       "out.raw",
       std::nullopt,
       "the file is written without a header block, which alone holds one"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", path("loop.pcm"), path(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = telva(args);
    ASSERT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
    if (c.note == nullptr) {
      EXPECT_EQ(r.err, "") << c.out;
    } else {
      EXPECT_NE(
          r.err.find(
              "the loop region of " + path("loop.pcm") +
              " (frames 50 to 150 (0.002 to 0.007 s), 2 repeats) is not carried over: " + c.note),
          std::string::npos)
          << c.out << ": " << r.err;
    }
    if (c.loop) {
      const Bytes out = bytes(c.out);
      ASSERT_GE(out.size(), kHeaderBlockSize);
      const auto f = ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(out.data(), kHeaderBlockSize)).fields;
      EXPECT_EQ(std::tuple(f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd), *c.loop) << c.out;
    }
  }
  // A loop region of the settings is theirs to give: it is written as before, and IN's is said
  // not to be.
  world_.set("WRITE_LOOP_TIMES", "1");
  world_.set("WRITE_LOOP_STARTPOS", "40");
  world_.set("WRITE_LOOP_ENDPOS", "80");
  const RunResult r = telva({"convert", path("loop.pcm"), path("mine.pcm")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("is recorded instead"), std::string::npos) << r.err;
  const Bytes mine = bytes("mine.pcm");
  const auto f = ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(mine.data(), kHeaderBlockSize)).fields;
  EXPECT_EQ(std::tuple(f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd), std::tuple(1u, 40u, 80u));
}

// The loop as `info --json` tells it: start, end and count in frames, or null.
std::string loopJson(const RunResult& info) {
  const std::string key = "\"loop\":";
  const auto at = info.out.find(key);
  if (at == std::string::npos) return "missing: " + info.out + info.err;
  const auto from = at + key.size();
  return info.out.compare(from, 4, "null") == 0
             ? "null"
             : info.out.substr(from, info.out.find('}', from) + 1 - from);
}

std::string loopJson(ULONG start, ULONG end, ULONG count) {
  return "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) +
         ",\"count\":" + std::to_string(count) + "}";
}

// With loop play on, the PCM procedure replays the loop region while reading, as a player
// wants; a conversion copies the file instead: the stored samples, their whole tail, and the
// region as loop points. info's lengths are the stored ones too, and the profile is not touched.
TEST_F(Telva, AConversionCopiesTheStoredSamplesWhileLoopPlayIsOn) {
  // Mono 16-bit at 22050 Hz: bytes 132..332 are frames 50..150, played twice.
  const Bytes stored = samples16(ramp(400), false);
  write("looped.pcm", withBlock(BuildHeaderBlock(16, 22050, 1, 3, 2, 132, 332), stored));
  // READ_ANALIZEP off: loop play alone made the procedure read the block, whose format is then
  // taken (the settings' is 44100 Hz stereo), with a note.
  for (const bool readFormat : {true, false}) {
    SCOPED_TRACE(readFormat ? "READ_ANALIZEP on" : "READ_ANALIZEP off");
    world_.set("LOOPENABLE", "1");
    world_.set("READ_ANALIZEP", readFormat ? "1" : "0");
    const Bytes profile = telvatest::readBytes(world_.profile());
    for (const char* out : {"out.wav", "out.pcm", "out.flac"}) {
      SCOPED_TRACE(out);
      const RunResult r = telva({"convert", "-y", path("looped.pcm"), path(out)});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(
          r.err.find(
              "read as its header block says (22050 Hz, 16 bits, 1 channel), not as the settings "
              "say (44100 Hz, 16 bits, 2 channels; READ_ANALIZEP is off)") != std::string::npos,
          !readFormat)
          << r.err;
      if (std::string(out) != "out.pcm") {
        EXPECT_EQ(loopJson(telva({"info", "--json", path(out)})), loopJson(50, 150, 2));
      }
    }
    const auto wave = telvatest::readWave(world_.file("out.wav"));
    EXPECT_EQ(wave.rate, 22050u);
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.data, stored) << "the loop baked in, the tail cut";
    const Bytes pcm = bytes("out.pcm");
    ASSERT_GE(pcm.size(), kHeaderBlockSize);
    EXPECT_EQ(Bytes(pcm.begin() + kHeaderBlockSize, pcm.end()), stored);
    const auto f =
        ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(pcm.data(), kHeaderBlockSize))
            .fields;
    EXPECT_EQ(std::tuple(f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd), std::tuple(2u, 132u, 332u));
    const RunResult info = telva({"info", "--json", path("looped.pcm")});
    EXPECT_NE(info.out.find("\"audio_length_bytes\":800,"), std::string::npos) << info.out;
    EXPECT_EQ(telvatest::readBytes(world_.profile()), profile)
        << "the overlay is the process's alone";
  }
}

// Every file type that holds a loop into every other: the loop arrives in frames, with its count,
// and the samples of the lossless ones as they were.
TEST_F(Telva, TheLoopCrossesEveryPairOfFileTypes) {
  const std::vector<std::string> types{"pcm", "wav", "aif", "flac", "ogg"};
  struct Loop {
    ULONG start, end, count;
  };
  // One loop per source: the whole data without end, the last frame, an inner one, ...
  const std::vector<Loop> loops{
      {0, 3000, 0}, {2999, 3000, 254}, {123, 2345, 7}, {1, 2, 1}, {500, 2999, 0}};
  write("base.wav", telvatest::waveFile(22050, 16, 2, samples16(ramp(6000), false)));
  for (std::size_t s = 0; s < types.size(); ++s) {
    const std::string source = "src." + types[s];
    const Loop& l = loops[s];
    ASSERT_EQ(telva({"convert", path("base.wav"), path(source)}).exitCode, 0);
    const RunResult set =
        telva({"loop", path(source), "--start", std::to_string(l.start * 4) + "b", "--end",
               std::to_string(l.end * 4) + "b", "--count", std::to_string(l.count)});
    ASSERT_EQ(set.exitCode, 0) << source << ": " << set.err;
    EXPECT_EQ(loopJson(telva({"info", "--json", path(source)})), loopJson(l.start, l.end, l.count))
        << source;
    for (const std::string& target : types) {
      const std::string out = "from_" + types[s] + "." + target;
      const RunResult r = telva({"convert", path(source), path(out)});
      ASSERT_EQ(r.exitCode, 0) << out << ": " << r.err;
      EXPECT_EQ(r.err, "") << out;
      EXPECT_EQ(loopJson(telva({"info", "--json", path(out)})), loopJson(l.start, l.end, l.count))
          << out;
    }
  }
  // The round trip of the issue: .PCM, WAV, AIFF, FLAC, Ogg and back to .PCM.
  std::string from = "src.pcm";
  for (const char* step : {"r.wav", "r.aif", "r.flac", "r.ogg", "r.pcm"}) {
    ASSERT_EQ(telva({"convert", path(from), path(step)}).exitCode, 0) << step;
    from = step;
  }
  EXPECT_EQ(loopJson(telva({"info", "--json", path("r.pcm")})), loopJson(0, 3000, 0));
  const Bytes pcm = bytes("r.pcm");
  const auto f =
      ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(pcm.data(), kHeaderBlockSize))
          .fields;
  EXPECT_EQ(std::tuple(f.ulFlags, f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd),
            std::tuple(3u, 255u, 32u, 32u + 12000u));
}

TEST_F(Telva, LoopSetsShowsAndClearsInPlace) {
  write("tone.wav", telvatest::waveFile(8000, 16, 1, samples16(ramp(8000), false)));
  ASSERT_EQ(::chmod(path("tone.wav").c_str(), 0640), 0);
  const auto samples = telvatest::readWave(world_.file("tone.wav")).data;
  RunResult r = telva({"loop", path("tone.wav")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no loop region\n");
  r = telva({"loop", path("tone.wav"), "--start", "0.25", "--end", "6000b", "--count", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(loopJson(telva({"info", "--json", path("tone.wav")})), loopJson(2000, 3000, 2));
  EXPECT_EQ(telva({"loop", path("tone.wav")}).out,
            "frames 2000 to 3000 (0.250 to 0.375 s), 2 repeats\n");
  EXPECT_EQ(telvatest::readWave(world_.file("tone.wav")).data, samples);
  struct stat st {};
  ASSERT_EQ(::stat(path("tone.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Refused, the file as it was.
  const Bytes before = bytes("tone.wav");
  struct Refusal {
    std::vector<std::string> options;
    const char* says;
  } const refusals[] = {
      {{"--end", "3"}, "--end lies past the end of the data (8000 frames)"},
      {{"--start", "3b"}, "--start 3b lies inside a sample frame of 2 bytes"},
      {{"--start", "0.5", "--end", "0.25"}, "--start 0.5 lies after --end 0.25"},
      {{"--start", "100b", "--end", "100b"}, "the loop region must end after it starts"},
      {{"--clear", "--start", "0"}, "--clear removes the loop region"},
      {{"--count", "-1"}, "--count"},
  };
  for (const Refusal& c : refusals) {
    std::vector<std::string> args{"loop", path("tone.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    r = telva(args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(bytes("tone.wav"), before) << c.says;
  }

  ASSERT_EQ(telva({"loop", path("tone.wav"), "--clear"}).exitCode, 0);
  EXPECT_EQ(loopJson(telva({"info", "--json", path("tone.wav")})), "null");

  // A file type without loops keeps its file; a headerless .PCM gets a block to hold one.
  ASSERT_EQ(telva({"convert", path("tone.wav"), path("tone.au")}).exitCode, 0);
  const Bytes au = bytes("tone.au");
  r = telva({"loop", path("tone.au"), "--end", "100b"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(oneErrorLineNaming(r, path("tone.au"))) << r.err;
  EXPECT_NE(r.err.find("the loop region cannot be recorded: the file type AU holds none"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(bytes("tone.au"), au);
  EXPECT_TRUE(leftovers().empty());
  write("dump.pcm", samples16(ramp(400), false));  // 44100 Hz stereo by the settings: 100 frames
  ASSERT_EQ(telva({"loop", path("dump.pcm"), "--start", "4b", "--end", "40b"}).exitCode, 0);
  const Bytes dump = bytes("dump.pcm");
  ASSERT_EQ(dump.size(), 832u);
  const auto f =
      ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(dump.data(), kHeaderBlockSize))
          .fields;
  EXPECT_EQ(std::tuple(f.ulFlags, f.ulLoopCount, f.ulLoopStart, f.ulLoopEnd),
            std::tuple(3u, 255u, 36u, 72u));
  EXPECT_EQ(Bytes(dump.begin() + 32, dump.end()), samples16(ramp(400), false));
}

TEST_F(Telva, ConvertNotesWhatTheHeaderBlockCannotHold) {
  write("in.wav", telvatest::waveFile(8000, 16, 1, Bytes(64, 0)));
  struct Case {
    std::vector<std::string> options;
    const char* note;  // nullptr: none
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"--rate", "129000"}, nullptr},
      {{"--channels", "4"}, nullptr},
      {{"--rate", "1048575"}, "1048575 reads back as the settings' rate"},
      {{"--relabel-rate", "1999"}, "1999 reads back as the settings' rate"},
      {{"--rate", "1048576"}, "is recorded as 0"},
      {{"--bits", "8", "--rate", "96000"}, "96000 is recorded as 30464"},
      {{"--bits", "24"}, "no header block is written for 24-bit samples"},
      {{"--channels", "6"}, "6 read back as the settings' channels (give -c 6 when reading it)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"convert", path("in.wav"), path("out.pcm")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = telva(args);
    const std::string shown = c.options.empty() ? "as it is" : c.options.back();
    EXPECT_EQ(r.exitCode, 0) << shown << ": " << r.err;
    if (c.note == nullptr) {
      EXPECT_TRUE(telvaLines(r.err).empty()) << shown << ": " << r.err;
    } else {
      EXPECT_EQ(telvaLines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.note), std::string::npos) << shown << ": " << r.err;
    }
  }
}

// A .PCM written while the stored settings translate what is read holds its samples as they
// are, and would read back changed: said once. Not for another target, not for a width the
// translation leaves alone, and not where the translation was given for the input alone.
TEST_F(Telva, ConvertNotesTranslationsThatWouldChangeTheFileOnReadingBack) {
  write("in16.wav", telvatest::waveFile(8000, 16, 1, Bytes(64, 1)));
  write("in8.wav", telvatest::waveFile(8000, 8, 1, Bytes(64, 1)));
  write("in.raw", Bytes(64, 1));
  struct Case {
    const char* key;
    std::vector<std::string> args;
    const char* note;  // nullptr: none
  };
  const Case cases[] = {
      {"ECV_SWAP", {path("in16.wav"), path("out.pcm")}, "translate what is read (ECV_SWAP)"},
      {"ECV_INVERT", {path("in8.wav"), path("out.pcm")}, "translate what is read (ECV_INVERT)"},
      {"ECV_IGNORE2ND", {path("in8.wav"), path("out.pcm")}, "(ECV_IGNORE2ND)"},
      {"ECV_SWAP", {path("in8.wav"), path("out.pcm")}, nullptr},
      {"ECV_INVERT", {path("in16.wav"), path("out.pcm")}, nullptr},
      {"ECV_SWAP", {path("in16.wav"), path("out.wav")}, nullptr},
      {nullptr, {"-r", "8000", "-b", "16", "-c", "1", "-B", path("in.raw"), path("out.pcm")}, nullptr},
  };
  for (const auto& c : cases) {
    for (const char* key : {"ECV_SWAP", "ECV_INVERT", "ECV_INVERT2", "ECV_IGNORE2ND"})
      world_.set(key, c.key != nullptr && std::string_view(key) == c.key ? "1" : "0");
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = telva(args);
    const std::string shown = std::string(c.key ? c.key : "-B") + " " + c.args.back();
    EXPECT_EQ(r.exitCode, 0) << shown << ": " << r.err;
    if (c.note == nullptr) {
      EXPECT_TRUE(telvaLines(r.err).empty()) << shown << ": " << r.err;
    } else {
      EXPECT_EQ(telvaLines(r.err).size(), 1u) << shown << ": " << r.err;
      EXPECT_NE(r.err.find(c.note), std::string::npos) << shown << ": " << r.err;
    }
  }
}

TEST_F(Telva, OpenFailuresSayWhyInOneLine) {
  write("short.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  write("empty.wav", telvatest::waveFile(8000, 16, 1, {}));
  fs::create_directory(world_.file("folder.wav"));
  const std::string control = "bad\x1b[31m\nname.wav";
  struct Case {
    std::vector<std::string> args;
    std::string named;
    const char* says;
  };
  const Case cases[] = {
      {{"info", path("short.wav")}, path("short.wav"), "is damaged"},
      {{"info", path("missing.wav")}, path("missing.wav"), "No such file or directory"},
      {{"info", path("folder.wav")}, path("folder.wav"), "is a directory"},
      {{"info", "/dev/null"}, "/dev/null", "not a regular file"},
      {{"play", path("empty.wav")}, path("empty.wav"), "is empty"},
      {{"info", path(control)}, path("bad\\x1B[31m\\nname.wav"), "No such file"},
  };
  for (const auto& c : cases) {
    const RunResult r = telva(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.named;
    EXPECT_TRUE(oneErrorLineNaming(r, c.named)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  if (::geteuid() != 0) {
    write("locked.wav", telvatest::waveFile(8000, 16, 1, Bytes(8, 0)));
    ::chmod(world_.file("locked.wav").c_str(), 0);
    const RunResult r = telva({"info", path("locked.wav")});
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  }
}

struct TargetCase {
  const char* what;
  std::function<bool(const fs::path&)> make;  // false: cannot be made here
};

TEST_F(Telva, OnlyARegularFileIsReplacedAndItKeepsItsMode) {
  write("in.wav", telvatest::waveFile(8000, 16, 1, Bytes(64, 0x10)));
  const TargetCase refused[] = {
      {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a link to standard output",
       [](const fs::path& p) { return ::symlink("/proc/self/fd/1", p.c_str()) == 0; }},
      {"a device node",
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"a link that leads nowhere",
       [](const fs::path& p) { return ::symlink("nowhere.wav", p.c_str()) == 0; }},
      {"a directory", [](const fs::path& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
  };
  for (const auto& c : refused) {
    const fs::path target = world_.file("target.wav");
    if (!c.make(target)) {
      std::cout << "skipped: " << c.what << " cannot be made here\n";
      continue;
    }
    const auto before = fs::symlink_status(target).type();
    const RunResult r = telva({"convert", path("in.wav"), target.string()});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_TRUE(oneErrorLineNaming(r, target.string())) << c.what << ": " << r.err;
    EXPECT_EQ(fs::symlink_status(target).type(), before) << c.what << " was replaced";
    EXPECT_TRUE(leftovers().empty()) << c.what;
    fs::remove(target);
  }

  // A private file stays private, also when it is reached through a link.
  write("private.wav", Bytes{'o', 'l', 'd'});
  ::chmod(world_.file("private.wav").c_str(), 0600);
  fs::create_symlink(world_.file("private.wav"), world_.file("link.wav"));
  for (const char* name : {"private.wav", "link.wav"}) {
    ::umask(022);
    const RunResult r = telva({"convert", path("in.wav"), path(name)});
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(world_.file("private.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_TRUE(telvatest::readWave(world_.file("private.wav")).ok) << name;
  }
  EXPECT_TRUE(fs::is_symlink(world_.file("link.wav")));
}

// Standard input and output stand in for IN and OUT by "-", and a named pipe is read as a stream.
TEST_F(Telva, PipesAsSourceAndTarget) {
  const Bytes data = samples16(ramp(1000), false);
  write("in.wav", telvatest::waveFile(8000, 16, 1, data));
  write("raw.pcm", data);
  write("short.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const std::string work = "MMWORKPATH=" + path("work");
  const auto stdinFrom = [](const fs::path& file) {
    return [file] {
      const int fd = ::open(file.c_str(), O_RDONLY);
      ::dup2(fd, STDIN_FILENO);
    };
  };

  // Standard input: a wave file by its content, anything else headerless with the settings.
  for (const char* name : {"in.wav", "raw.pcm"}) {
    const RunResult r = telva({"convert", "-", path("out.wav")}, {work}, stdinFrom(world_.file(name)));
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    const auto w = telvatest::readWave(world_.file("out.wav"));
    EXPECT_EQ(w.data, data) << name;
    EXPECT_EQ(w.rate, std::string(name) == "in.wav" ? 8000u : 44100u) << name;
  }

  // Standard output: the whole file, or nothing when the conversion fails.
  RunResult r = telva({"convert", path("in.wav"), "-", "--format", "WAVE"}, {work});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  write("piped.wav", Bytes(r.out.begin(), r.out.end()));
  EXPECT_EQ(telvatest::readWave(world_.file("piped.wav")).data, data);
  r = telva({"convert", path("short.wav"), "-", "--format", "WAVE"}, {work});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(telva({"convert", path("in.wav"), "-"}, {work}).exitCode, 2);  // no --format

  // A named pipe keeps its name's extension for identification.
  ASSERT_EQ(::mkfifo(world_.file("stream.pcm").c_str(), 0600), 0);
  std::thread writer([&] { telvatest::writeBytes(world_.file("stream.pcm"), data); });
  r = telva({"info", "--json", path("stream.pcm")}, {work});
  writer.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"fourcc\":\"TELV\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"data_bytes\":2000"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(world_.file("work"))) << "the spooled copies are gone";
}

// A job killed outright cannot clean up: what it leaves must not pass for a finished file, and
// the next job in that folder removes it. Directories of live jobs, and what is not ours, stay.
TEST_F(Telva, PartialFilesOfKilledJobsAreNamedSoAndRemovedNextTime) {
  {
    std::ofstream f(world_.file("big.pcm"), std::ios::binary | std::ios::trunc);
  }
  fs::resize_file(world_.file("big.pcm"), 1u << 30);
  const pid_t pid = telvatest::startTelva({"convert", path("big.pcm"), path("out.wav")},
                                          world_.file("stdout"), world_.file("stderr"));
  ASSERT_GT(pid, 0);
  fs::path partial;
  for (int i = 0; i < 5000 && partial.empty(); ++i) {
    for (const auto& name : leftovers()) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(world_.dir() / name, ec)) {
        if (fs::file_size(e.path(), ec) > (1u << 20)) partial = e.path();
      }
    }
    if (partial.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  telvatest::waitFor(pid);
  ASSERT_FALSE(partial.empty()) << "the conversion never got going";
  EXPECT_EQ(partial.filename(), "out.wav.partial");

  // Beside it: a live job's directory (this test holds its lock), one of an older telva without
  // a lock (an hour old, and a fresh one), and one that only resembles ours.
  const auto makeDir = [&](const std::string& name) {
    fs::create_directory(world_.file(name));
    write(name + "/x.wav.partial", Bytes(10, 0));
    return world_.file(name);
  };
  const fs::path live = makeDir(".telva-LIVE01");
  write(".telva-LIVE01/lock", {});
  const int held = ::open((live / "lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const fs::path old = makeDir(".telva-OLD001");
  const fs::path fresh = makeDir(".telva-NEW001");
  const fs::path other = makeDir(".telva-notours");
  const struct utimbuf hourAgo {::time(nullptr) - 7200, ::time(nullptr) - 7200};
  ::utime(old.c_str(), &hourAgo);
  ::utime(other.c_str(), &hourAgo);

  write("small.wav", telvatest::waveFile(8000, 16, 1, Bytes(16, 0)));
  ASSERT_EQ(telva({"convert", path("small.wav"), path("out.wav")}).exitCode, 0);
  EXPECT_FALSE(fs::exists(partial.parent_path())) << "the killed job's directory";
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  ::close(held);
}

// A recording that cannot be stored is an error, found before recording where it can be.
TEST_F(Telva, RecordFailsLoudlyWhenTheTakeCannotBeStored) {
  const std::vector<std::string> second{"--seconds", "1", "--rate", "44100", "--bits", "16",
                                        "--channels", "2"};
  const auto record = [&](const std::string& out, const std::vector<std::string>& env,
                          const std::function<void()>& setup = {}) {
    std::vector<std::string> args{"record", out};
    args.insert(args.end(), second.begin(), second.end());
    return telva(args, env, setup);
  };
  struct Case {
    const char* what;
    std::string out;
    std::vector<std::string> env;
    std::function<void()> setup;
    const char* says;
  };
  std::vector<Case> cases{
      {"the work path fills up while recording", path("rec.wav"), {},
       [] {
         struct rlimit lim {64 * 1024, 64 * 1024};
         ::setrlimit(RLIMIT_FSIZE, &lim);
       },
       "could not store the take"},
      {"a work path that is not private", path("rec.wav"), {"MMWORKPATH=/tmp"}, {},
       "work path cannot be used"},
      {"a name too long for its folder", path(std::string(256, 'n') + ".wav"), {}, {},
       "longer than"},
      {"a target that is a FIFO", path("fifo.wav"), {}, {}, "pipe"},
  };
  ASSERT_EQ(::mkfifo(world_.file("fifo.wav").c_str(), 0600), 0);
  const fs::path small = world_.file("small");
  fs::create_directory(small);
  // Unmounted however the test ends, so that the world's directory can go.
  struct Mount {
    fs::path at;
    bool ok;
    ~Mount() {
      if (ok) ::umount(at.c_str());
    }
  } const mount{small, ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0};
  const bool mounted = mount.ok;
  const fs::path frozen = world_.file("frozen");
  fs::create_directory(frozen);
  const Mount readOnly{frozen, ::mount("tmpfs", frozen.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0};
  if (mounted) {
    // The take needs room twice: where the device keeps it and where it is saved.
    cases.push_back({"a disk without room for it", (small / "rec.wav").string(),
                     {"MMWORKPATH=" + (small / "work").string()}, {}, "not enough room"});
  } else {
    std::cout << "skipped: no small tmpfs can be mounted here for a full disk\n";
  }
  if (readOnly.ok) {
    cases.push_back({"a read-only folder", (frozen / "rec.wav").string(), {}, {},
                     "Read-only file system"});
  } else if (::geteuid() != 0) {
    ::chmod(frozen.c_str(), 0555);
    cases.push_back({"a read-only folder", (frozen / "rec.wav").string(), {}, {},
                     "Permission denied"});
  }
  for (const auto& c : cases) {
    const RunResult r = record(c.out, c.env, c.setup);
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    EXPECT_EQ(telvaLines(r.err).size(), 1u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(world_.file("rec.wav")));
  EXPECT_TRUE(leftovers().empty());
  if (mounted) {
    EXPECT_FALSE(fs::exists(small / "rec.wav"));
  }
}

// What the checks before recording cannot foresee (here: the staging directory vanishes while
// the device records) must not cost the take: it is saved into the work path and named.
TEST_F(Telva, ATakeThatCannotBeSavedWhereMeantGoesToTheWorkPath) {
  const fs::path work = world_.file("work");
  pid_t pid = 0;
  {
    const testsupport::EnvGuard workPath("MMWORKPATH", work.string());
    pid = telvatest::startTelva({"record", path("rec.wav"), "--seconds", "0.5", "--rate", "8000", "--channels", "1"},
                                world_.file("stdout"), world_.file("stderr"));
  }
  ASSERT_GT(pid, 0);
  bool removed = false;
  for (int i = 0; i < 3000 && !removed; ++i) {
    for (const auto& name : leftovers()) {
      // telva is still filling the folder (its lock is renamed into place meanwhile), so one
      // sweep may meet an entry that has just gone: sweep again until the folder itself is gone.
      const fs::path staging = world_.dir() / name;
      for (std::error_code ec; fs::exists(staging, ec);) fs::remove_all(staging, ec);
      removed = true;
    }
    if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(removed) << "the recording never staged";
  EXPECT_EQ(telvatest::waitFor(pid), 1);
  const std::string err = telvatest::readText(world_.file("stderr"));
  EXPECT_NE(err.find("instead"), std::string::npos) << err;
  std::vector<fs::path> takes;
  for (const auto& e : fs::directory_iterator(work)) {
    if (e.path().filename().string().rfind("take-", 0) == 0) takes.push_back(e.path());
  }
  ASSERT_EQ(takes.size(), 1u) << err;
  EXPECT_NE(err.find(takes.front().string()), std::string::npos) << err;
  EXPECT_EQ(telvatest::readWave(takes.front()).data.size(), 8000u);
  EXPECT_FALSE(fs::exists(world_.file("rec.wav")));
}

TEST_F(Telva, RecordsTheNullInputOnlyAtItsOwnRate) {
  const Bytes data = samples16(ramp(4000), false);  // 0.5 s at 8000 Hz mono
  write("input.wav", telvatest::waveFile(8000, 16, 1, data));
  const auto record = [&](const std::string& in, const char* rate) {
    return telva({"record", path("rec.wav"), "--seconds", "0.25", "--rate", rate, "--bits", "16",
                  "--channels", "1"},
                 {"TELVA_NULL_IN=" + in});
  };
  const RunResult good = record(path("input.wav"), "8000");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(telvatest::readWave(world_.file("rec.wav")).data, Bytes(data.begin(), data.begin() + 4000));
  fs::remove(world_.file("rec.wav"));
  for (const auto& [in, rate, says] :
       {std::tuple{path("missing.wav"), "8000", "No such file"},
        std::tuple{path("input.wav"), "44100", "8000 Hz and the recording at 44100 Hz"}}) {
    const RunResult r = record(in, rate);
    EXPECT_EQ(r.exitCode, 1) << in << " at " << rate;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(world_.file("rec.wav")));
  }
}

// Under ja_JP.UTF-8 the interface is Japanese, yet names are UTF-8: their extensions count, and
// the procedure's Japanese format name (code page 932) reaches the terminal as UTF-8. Only the
// locale's name is read, so the test needs no installed Japanese locale.
TEST_F(Telva, JapaneseNamesAreIdentifiedUnderAJapaneseLocale) {
  for (const char* name : {"あ.pcm", "テスト.pcm", "音声ファイル.PCM"}) {
    write(name, Bytes(400, 0x11));
    const RunResult r = telva({"info", "--json", path(name)}, {"LC_ALL=ja_JP.UTF-8"});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_NE(r.out.find("\"fourcc\":\"TELV\""), std::string::npos) << name << ": " << r.out;
    EXPECT_NE(r.out.find("\"format\":\"パルスコード変調\""), std::string::npos) << r.out;
  }
  const RunResult text = telva({"info", path("あ.pcm")}, {"LC_ALL=ja_JP.UTF-8"});
  EXPECT_NE(text.out.find("TELV  パルスコード変調"), std::string::npos) << text.out;
}

TEST_F(Telva, AReadOnlyProfileIsNotRewrittenAndAnUnreadableOneWarns) {
  ASSERT_EQ(telva({"settings", "set", "FREQUENCY", "22050"}).exitCode, 0);
  const std::string before = telvatest::readText(world_.profile());
  ::chmod(world_.profile().c_str(), 0444);
  const RunResult r = telva({"settings", "set", "FREQUENCY", "11025"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is read-only"), std::string::npos) << r.err;
  EXPECT_EQ(telvatest::readText(world_.profile()), before);
  ::chmod(world_.profile().c_str(), 0644);

  const RunResult unreadable =
      telva({"settings", "get", "FREQUENCY"}, {"USER_INI=" + world_.dir().string()});
  EXPECT_EQ(unreadable.exitCode, 0);
  EXPECT_EQ(unreadable.out, "44100\n");
  EXPECT_NE(unreadable.err.find("warning: " + world_.dir().string() + ": the user profile cannot be read"),
            std::string::npos)
      << unreadable.err;
}

TEST_F(Telva, HelpDocumentsEveryCommandAndTheExitCodes) {
  const RunResult top = telva({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_NE(top.out.find("Exit codes"), std::string::npos);
  for (const char* sub : {"info", "convert", "play", "record", "settings"}) {
    const RunResult r = telva({sub, "--help"});
    EXPECT_EQ(r.exitCode, 0) << sub;
    EXPECT_NE(r.out.find("usage: telva " + std::string(sub)), std::string::npos) << sub;
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << sub;
  }
  EXPECT_EQ(telva({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(telva({}).exitCode, 2);
}

}  // namespace
