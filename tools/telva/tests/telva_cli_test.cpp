// telva as a user runs it: exit codes, one-line errors naming the file, --json lines, and the
// files it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "headerblock.h"
#include "shared/catalogue.h"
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
    if (line.rfind("telva: ", 0) == 0 && line.rfind("telva: audio ", 0) != 0 &&
        line.rfind("telva: no sound device", 0) != 0) {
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
        "\"rate\":44100", "\"bits\":16", "\"channels\":2", "\"data_bytes\":400",
        "\"header_block\":null"}},
      {"16-bit block: the block gives the format",
       withBlock(BuildHeaderBlock(16, 22050, 1, 3, 2, 0x40, 0x180), data),
       {"\"rate\":22050", "\"bits\":16", "\"channels\":1",
        "\"header_block\":{\"variant\":16,\"rate\":22050,\"bits\":16,\"channels\":1,\"flags\":3,"
        "\"loop_count\":2,\"loop_start\":64,\"loop_end\":384}"}},
      {"8-bit block",
       withBlock(BuildHeaderBlock(8, 11025, 2, 1, 0, 0, 0), data),
       {"\"rate\":11025", "\"bits\":8", "\"channels\":2",
        "\"header_block\":{\"variant\":8,\"rate\":11025,\"bits\":8,\"channels\":2,\"flags\":1,"
        "\"loop_count\":0,\"loop_start\":0,\"loop_end\":0}"}},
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
    EXPECT_EQ(r.err, "");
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
      {2, 3, 1, nullptr}, {1, 2, 0, nullptr}, {3, 2, 7, nullptr}, {2, 2, 5, "4004"}};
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
      {{"--from", "400", "--to", "800"}, 44100, 2, 400, 800},
      {{"--from=1996"}, 44100, 2, 1996, 2000},
      {{"--to", "0"}, 44100, 2, 0, 0},
      // relabelled, not resampled
      {{"--rate", "22050", "--channels", "1"}, 22050, 1, 0, 2000},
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
      {{"convert", in, path("out.wav"), "--to", "101"}, 2, "in.wav"},
      {{"convert", in, path("out.wav"), "--from", "60", "--to", "40"}, 2, "in.wav"},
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
      {"FREQUENCY", "1999", 0, "1999", "reads 44100 instead"},
      {"FREQUENCY", "129000", 0, "129000", nullptr},
      {"BITS", "65552", 0, "65552", "low 16 bits: 16"},
      {"CHANNELS", "0", 0, "0", "reads 2 instead"},
      {"READ_HEADER", "off", 0, "0", nullptr},
      {"LOOPENABLE", "Yes", 0, "1", nullptr},
      {"EXT", "s32", 0, "s32", "upper case"},
      {"EXT", ".S32", 0, ".S32", "without its dot"},
      {"WRITE_LOOP_TIMES", "256", 0, "256", "low 8 bits"},
      {"FREQUENCY", "44k", 2, std::nullopt, nullptr},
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
  const PlayCase cases[] = {{{}, 0, data.size()}, {{"--from", "1000", "--to", "3000"}, 1000, 3000}};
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
