// The real back end through a sound server of the test's own: a private PulseAudio server whose
// null sink runs at the files' rate and format, so its monitor hears every sample the device
// plays, unchanged at full volume. Where no server can be started the tests say why and are
// skipped.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "backend.h"
#include "iop_env.h"
#include "mci_fixture.h"
#include "sound_server.h"

namespace mcitest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
// Silence that must follow each sound at the monitor: nothing of it is played twice.
constexpr std::size_t kQuietFrames = kRate / 10;

class RealSound : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (!server_.start({kChannels, kRate}))
      GTEST_SKIP() << "the real back end is not tried: no private sound server (" << server_.reason() << ")";
    server_.useFromThisProcess();
    env_.set("TELVA_AUDIO", "pulse");
    ASSERT_STREQ(mci::backendName(), "pulse") << "the server answers, but the device does not use it";
    ASSERT_TRUE(tap_.start(server_)) << "the monitor of the server's sink cannot be heard";
    mark_ = tap_.frames();
  }

  void TearDown() override {
    for (const char* alias : {"a", "r"}) send(std::string("CLOSE ") + alias + " WAIT");
    tap_.stop();
    server_.stop();
  }

  // The next sound the monitor hears: `frames` frames from its first sample that is not zero,
  // once they and a stretch of silence after them have come. `quiet` tells whether that
  // stretch was silent.
  std::vector<std::int16_t> nextSound(std::size_t frames, bool* quiet = nullptr) {
    const std::size_t from = mark_;
    tap_.waitUntil(
        [&](const std::vector<std::int16_t>& s) {
          const auto first = soundserver::firstSoundIn(s, kChannels, from);
          return first && s.size() / kChannels >= *first + frames + kQuietFrames;
        },
        20s);
    const auto s = tap_.samples();
    const auto first = soundserver::firstSoundIn(s, kChannels, from);
    if (!first) return {};
    const std::size_t begin = *first * kChannels;
    const std::size_t end = std::min(s.size(), begin + frames * kChannels);
    const std::size_t quietEnd = std::min(s.size(), end + kQuietFrames * kChannels);
    if (quiet) *quiet = std::all_of(s.begin() + static_cast<long>(end), s.begin() + static_cast<long>(quietEnd),
                                    [](std::int16_t v) { return v == 0; });
    mark_ = quietEnd / kChannels;
    return {s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end)};
  }

  // Streams of the device on the server (the monitor's own listener is no stream of the device).
  int streams(const char* list) const {
    const int n = server_.count(list);
    return std::string_view(list) == "source-outputs" && n > 0 ? n - 1 : n;
  }
  // Waits until the server has `n` streams of the device in `list`: it learns of a stream's end
  // when the connection closes, a moment after the device let it go.
  bool streamsBecome(const char* list, int n) const {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (streams(list) != n) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void openWave(const std::vector<std::int16_t>& samples) {
    const std::string file = path("in.wav");
    writeWav(file, samples, kChannels, kRate);
    ASSERT_EQ(send("OPEN " + quoted(file) + " ALIAS a WAIT"), 0u);
  }

  soundserver::PrivateServer server_;
  soundserver::MonitorTap tap_;
  std::size_t mark_ = 0;  // frames of the monitor already looked at
};

// Where two sample sequences first differ, for the failure message.
std::string difference(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& played) {
  const auto [h, p] = std::mismatch(heard.begin(), heard.end(), played.begin(), played.end());
  if (h == heard.end() && p == played.end()) return "none";
  return "heard " + std::to_string(heard.size()) + " samples of " + std::to_string(played.size()) +
         "; first difference at sample " + std::to_string(h - heard.begin());
}

// A short sound is shorter than what the server buffers before it starts a stream; it must be
// heard whole all the same.
TEST_F(RealSound, AHeaderlessFileReadWithTheSwapSettingArrivesSampleExact) {
  ASSERT_TRUE(ioProcedureBuilt()) << "the I/O procedure or mmregister is not built";
  iopenv::World world(binDir(), libDir());
  ASSERT_TRUE(world.registered());
  world.set("ECV_SWAP", 1);
  for (const std::size_t frames : {kRate / 20, kRate}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const auto samples = pattern(frames, kChannels);
    const std::string file = path("swapped.pcm");
    iopenv::writeFileBytes(file, bigEndianBytesOf(samples));
    ASSERT_TRUE(openHeaderless(file, "a"));
    ASSERT_EQ(send("PLAY a WAIT"), 0u);
    bool quiet = false;
    const auto heard = nextSound(frames, &quiet);
    EXPECT_TRUE(heard == samples) << difference(heard, samples);
    EXPECT_TRUE(quiet) << "sound after the end of the file";
    ASSERT_EQ(send("CLOSE a WAIT"), 0u);
  }
}

TEST_F(RealSound, ARecordingFromTheMonitorHoldsWhatWasPlayedIntoTheSink) {
  // Played by the server's own player, so that the recording is checked on its own.
  const auto samples = pattern(kRate / 2, kChannels);
  const std::string played = path("played.wav");
  writeWav(played, samples, kChannels, kRate);
  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r WAIT"), 0u);
  ASSERT_EQ(send("SET r BITSPERSAMPLE 16 CHANNELS 2 SAMPLESPERSEC 44100 TIME FORMAT MS WAIT"), 0u);
  ASSERT_EQ(send("RECORD r TO 3000"), 0u);
  ASSERT_EQ(reply("STATUS r MODE WAIT"), "recording");
  ASSERT_TRUE(server_.run({"paplay", "--device=" + std::string(soundserver::kSink), played}));
  ASSERT_TRUE(waitForMode("r", "stopped", 10000));
  const std::string saved = path("recorded.wav");
  ASSERT_EQ(send("SAVE r " + quoted(saved) + " WAIT"), 0u);

  const WavContent rec = readWav(saved);
  EXPECT_EQ(rec.samples.size(), std::size_t{3 * kRate * kChannels});
  const auto first = soundserver::firstSoundIn(rec.samples, kChannels);
  ASSERT_TRUE(first) << "the recording is silent";
  const auto begin = rec.samples.begin() + static_cast<long>(*first * kChannels);
  const std::vector<std::int16_t> heard(begin, begin + std::min<long>(static_cast<long>(samples.size()),
                                                                       rec.samples.end() - begin));
  EXPECT_TRUE(heard == samples) << difference(heard, samples);
  EXPECT_TRUE(std::all_of(begin + static_cast<long>(heard.size()), rec.samples.end(),
                          [](std::int16_t v) { return v == 0; }));
}

// However a run ends, the device's stream is gone from the server afterwards.
TEST_F(RealSound, StopAndCloseLeaveNoStreamOnTheServer) {
  struct Case {
    const char* name;
    bool record;
    const char* end;
  };
  constexpr Case kCases[] = {
      {"STOP a playback", false, "STOP a WAIT"},
      {"CLOSE a playback", false, "CLOSE a WAIT"},
      {"STOP a recording", true, "STOP a WAIT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* list = c.record ? "source-outputs" : "sink-inputs";
    if (c.record) {
      ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS a WAIT"), 0u);
      ASSERT_EQ(send("RECORD a"), 0u);
    } else {
      openWave(pattern(kRate * 5, kChannels));
      ASSERT_EQ(send("PLAY a"), 0u);
    }
    ASSERT_TRUE(streamsBecome(list, 1)) << "the run's stream never showed on the server";
    ASSERT_EQ(send(c.end), 0u);
    EXPECT_EQ(mci::liveStreams(), 0);
    EXPECT_TRUE(streamsBecome(list, 0)) << streams(list) << " streams left";
    send("CLOSE a WAIT");
  }
}

// The index of the server's newest client; indices only grow, and the pactl that asks is one.
long newestClient(const soundserver::PrivateServer& server) {
  const auto out = server.run({"pactl", "list", "short", "clients"});
  long newest = -1;
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) newest = std::max(newest, std::strtol(line.c_str(), nullptr, 10));
  return newest;
}

// A server with no sink cannot play: the choice passes it over rather than taking a back end
// whose every stream would fail. The choice is made once per process, so it is made in a
// process of its own (the death test's, started afresh), against a server of its own.
TEST(PulseChoice, AServerWithoutASinkIsPassedOver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  soundserver::PrivateServer server;
  if (!server.start({kChannels, kRate}))
    GTEST_SKIP() << "no private sound server (" << server.reason() << ")";
  ASSERT_TRUE(server.run({"pactl", "unload-module", "module-null-sink"}));
  ASSERT_EQ(server.count("sinks"), 0);
  testsupport::EnvGuard env;
  server.useFromThisProcess();
  env.set("TELVA_AUDIO", "pulse");
  EXPECT_EXIT(std::exit(std::string_view(mci::backendName()) == "null" ? 0 : 1),
              testing::ExitedWithCode(0), "no sound device found");
}

// Playbacks are streams on the back end's one connection: the server of this test is new, so
// the first may connect once; no playback connects more, and none connects again.
TEST_F(RealSound, PlaybacksShareOneConnectionToTheServer) {
  openWave(pattern(kRate / 20, kChannels));
  const long before = newestClient(server_);
  ASSERT_GE(before, 0);
  for (int run = 0; run < 3; ++run) ASSERT_EQ(send("PLAY a FROM 0 WAIT"), 0u);
  const long after = newestClient(server_);
  EXPECT_LE(after - before - 1, 1) << "connections made by three playbacks";
}

// A server that goes away in the middle of a playback ends the run; it does not play forever.
TEST_F(RealSound, APlaybackEndsWhenTheServerGoesAway) {
  openWave(pattern(kRate * 30, kChannels));
  ASSERT_EQ(send("PLAY a"), 0u);
  ASSERT_TRUE(streamsBecome("sink-inputs", 1)) << "the run's stream never showed on the server";
  tap_.stop();
  server_.stop();
  EXPECT_TRUE(waitForMode("a", "stopped", 20000)) << "a 30-second playback still runs";
}

struct KillContext {
  std::atomic<bool> returned{false};
};

void playAndWait(ULONG_PTR param) {
  mciSendString("PLAY a WAIT", nullptr, 0, 0, 0);
  reinterpret_cast<KillContext*>(param)->returned = true;
}

TEST_F(RealSound, AKillDuringPlayWaitLeavesNoStreamOnTheServer) {
  openWave(pattern(kRate * 5, kChannels));
  KillContext k;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, &playAndWait, reinterpret_cast<ULONG_PTR>(&k), CREATE_READY, 65536), 0u);
  ASSERT_TRUE(streamsBecome("sink-inputs", 1));
  ASSERT_EQ(DosKillThread(tid), 0u);
  DosWaitThread(&tid, DCWW_WAIT);
  EXPECT_FALSE(k.returned.load());
  // The run goes on without its waiter until the killer stops it.
  EXPECT_EQ(reply("STATUS a MODE WAIT"), "playing");
  EXPECT_EQ(streams("sink-inputs"), 1);
  ASSERT_EQ(send("STOP a WAIT"), 0u);
  EXPECT_TRUE(streamsBecome("sink-inputs", 0)) << streams("sink-inputs") << " streams left";
  ASSERT_EQ(send("CLOSE a WAIT"), 0u);
}

// The mixer acts on what the server hears: each channel at its own level.
TEST_F(RealSound, VolumeAndChannelCommandsChangeWhatTheMonitorHears) {
  struct Case {
    const char* set;
    double left;
    double right;
  };
  constexpr Case kCases[] = {
      {"AUDIO RIGHT OFF", 1.0, 0.0},
      {"AUDIO LEFT OFF", 0.0, 1.0},
      {"AUDIO VOLUME 50", 0.5, 0.5},
  };
  const auto samples = pattern(kRate / 5, kChannels);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.set);
    openWave(samples);
    char mixer[41] = {};
    ASSERT_EQ(mciSendString("CONNECTION a QUERY TYPE WAVE STREAM WAIT", mixer, sizeof mixer, 0, 0), 0u);
    ASSERT_EQ(send("SET " + std::string(mixer) + " " + c.set + " WAIT"), 0u);
    ASSERT_EQ(send("PLAY a WAIT"), 0u);
    const auto heard = nextSound(samples.size() / kChannels);
    ASSERT_EQ(heard.size(), samples.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
      // Half a sample may round either way.
      const double want = samples[i] * (i % 2 == 0 ? c.left : c.right);
      ASSERT_LE(std::abs(heard[i] - want), 1.0) << "sample " << i << " heard " << heard[i];
    }
    ASSERT_EQ(send("CLOSE a WAIT"), 0u);
  }
}

}  // namespace
}  // namespace mcitest
