// The analyzer's playback and recording through the real audio back end: a private sound
// server whose null sink's monitor hears every sample the page plays and is what the page
// records from. Where no server can be started the tests say why and are skipped.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/analyzer_page.h"
#include "mci/mci.h"
#include "prf/prf.h"
#include "sound_server.h"
#include "tests/analyzer_fixture.h"
#include "tests/wave_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sink, the pattern and the WAV header share this rate and channel count. The comparisons are
// sample for sample, so a difference between them would force a conversion and break equality.
constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;

// A pattern no two neighbouring frames share, so that a lost or doubled frame shows.
std::vector<std::int16_t> pattern(std::size_t frames) {
  std::vector<std::int16_t> s(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    // Left runs from 1000 to 20999 and right from -1000 to -20999, so both fit 16 bits and neither
    // is ever zero: the sound starts at the pattern's very first frame. Frame 0 is (1000, -1000),
    // frame 1 is (1007, -1013).
    s[i * 2] = static_cast<std::int16_t>(1000 + (i * 7) % 20000);
    s[i * 2 + 1] = static_cast<std::int16_t>(-1000 - static_cast<int>((i * 13) % 20000));
  }
  return s;
}

std::vector<unsigned char> bytesOf(const std::vector<std::int16_t>& s) {
  std::vector<unsigned char> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> wavSamples(const fs::path& p) {
  const wavefiles::Bytes data = wavefiles::waveData(p);
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<std::int16_t> s(data.size() / 2);
  std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

class AnalyzerRealSound : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    if (!server_.start({kChannels, kRate}))
      GTEST_SKIP() << "the real back end is not tried: no private sound server (" << server_.reason() << ")";
    server_.useFromThisProcess();
    env_.set("TELVA_AUDIO", "pulse");
    ASSERT_STREQ(mci::backendName(), "pulse") << "the server answers, but the device does not use it";
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr);
    // Full volume: every sample reaches the sink as it is.
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "RECORD_PLAYVOLUME", "100");
    page = loadPage(MMSETUPPAGEDLGPROC3);
    WinShowWindow(page, TRUE);
    ASSERT_TRUE(pumpUntil([] { return sharedLoad(analyzerState()->tidFormats) == 0; }));
  }
  void TearDown() override {
    if (page != NULLHANDLE) WinDestroyWindow(page);
    page = NULLHANDLE;
    tap_.stop();
    server_.stop();
    env_.set("TELVA_AUDIO", "null");
    AnalyzerFixture::TearDown();
  }

  AnalyzerState* st() const { return analyzerState(); }
  MRESULT command(USHORT id) { return WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); }
  bool waitReady(ULONG ms = 20000) {
    return pumpUntil(
        [&] {
          return sharedLoad(st()->tidAnalyze) == 0 && sharedLoad(st()->tidPlay) == 0 &&
                 sharedLoad(st()->tidRecord) == 0 && text(IDC_AN_STATUS) == "READY";
        },
        ms);
  }
  void open(const fs::path& p) {
    const std::string s = p.string();
    WinSendMsg(page, UM_OPENFILE, MPFROMP(s.c_str()), nullptr);
    ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  }

  soundserver::PrivateServer server_;
  soundserver::MonitorTap tap_;
};

TEST_F(AnalyzerRealSound, PlayDeliversTheEditAreaToTheSinkSampleExact) {
  const std::vector<std::int16_t> samples = pattern(kRate / 2);
  const fs::path source = file("sound.pcm");
  iopenv::writeFileBytes(source, bytesOf(samples));
  open(source);
  ASSERT_TRUE(tap_.start(server_)) << "the monitor of the server's sink cannot be heard";
  // Whatever the monitor heard before Play lies below this mark and is left out of the search.
  const std::size_t mark = tap_.frames();

  command(IDC_AN_PLAY);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  const std::size_t frames = samples.size() / kChannels;
  // READY can come before the monitor has delivered the last frames. If sound starts at frame 500,
  // this waits for 500 + 22050 = 22550 frames. A timeout is not checked here; the comparison below
  // reports it.
  tap_.waitUntil(
      [&](const std::vector<std::int16_t>& s) {
        const auto first = soundserver::firstSoundIn(s, kChannels, mark);
        return first && s.size() / kChannels >= *first + frames;
      },
      20s);
  const std::vector<std::int16_t> heard = tap_.samples();
  const auto first = soundserver::firstSoundIn(heard, kChannels, mark);
  ASSERT_TRUE(first) << "the monitor heard nothing";
  const auto begin = heard.begin() + static_cast<long>(*first * kChannels);
  // The length is clamped to what was heard, so a short capture fails the comparison with its
  // count instead of reading past the end.
  const std::vector<std::int16_t> got(begin, begin + std::min<long>(static_cast<long>(samples.size()), heard.end() - begin));
  EXPECT_TRUE(got == samples) << "heard " << got.size() << " samples of " << samples.size();
  // The page's playback leaves no stream behind.
  EXPECT_EQ(server_.count("sink-inputs"), 0);
}

TEST_F(AnalyzerRealSound, RecordHoldsWhatWasPlayedIntoTheSink) {
  const std::vector<std::int16_t> samples = pattern(kRate / 2);
  const fs::path played = file("played.wav");
  iopenv::writeFileBytes(played, wavefiles::waveFile(kRate, kChannels, bytesOf(samples)));

  command(IDC_AN_NEW);
  command(IDC_AN_REC);
  // Played as soon as the page says it records, as a user would: nothing of it may be missing.
  ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st()->deviceActive) == 1; }, 10000))
      << text(IDC_AN_STATUS);
  ASSERT_TRUE(server_.run({"paplay", "--device=" + std::string(soundserver::kSink), played.string()}));
  pump(500);
  command(IDC_AN_STOP);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);

  const fs::path take(st()->tempFile);
  ASSERT_TRUE(fs::exists(take)) << take;
  const std::vector<std::int16_t> rec = wavSamples(take);
  const auto first = soundserver::firstSoundIn(rec, kChannels);
  ASSERT_TRUE(first) << "the recording is silent";
  const auto begin = rec.begin() + static_cast<long>(*first * kChannels);
  const std::vector<std::int16_t> heard(begin, begin + std::min<long>(static_cast<long>(samples.size()), rec.end() - begin));
  EXPECT_TRUE(heard == samples) << "recorded " << heard.size() << " samples of " << samples.size();
  EXPECT_EQ(server_.count("source-outputs"), 0);
}

}  // namespace
