// The true peaks: after the overview, every column shows the lowest and highest sample of its
// whole span, for samples of 8 to 32 bits and float; New and the page's end stop the reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "tests/analyzer_fixture.h"
#include "tests/peak_expectations.h"
#include "tests/wave_files.h"

namespace {

namespace fs = std::filesystem;
using namespace peakcheck;

// Quiet noise with short loud bursts of a few samples, in either channel, at random places.
Bytes burstData(std::size_t samples, unsigned bits, bool floating, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> quiet(-0.02, 0.02);
  std::vector<double> x(samples);
  for (double& v : x) v = quiet(gen);
  std::uniform_int_distribution<std::size_t> where(0, samples - 8);
  std::uniform_real_distribution<double> loud(0.5, 0.99);
  for (int burst = 0; burst < 120; ++burst) {
    const std::size_t at = where(gen);
    const double sign = burst % 3 == 0 ? -1.0 : 1.0;
    for (std::size_t k = 0; k < 3; ++k) x[at + k] = sign * loud(gen);
  }
  x[samples - 1] = -1.0;  // the last sample, in the part past the last full column
  Bytes b;
  for (double v : x) putSample(b, v, bits, floating);
  return b;
}

class PeaksTest : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC3), NULLHANDLE);
    pump();
    st = analyzerState();
    width = st->swpChannel1.cx;
    ASSERT_GT(width, 100);
  }
  void TearDown() override {
    settle();
    AnalyzerFixture::TearDown();
  }
  // The analysis and the refinement after it both over.
  bool settle() {
    return pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0 && !RefinementRunning(); },
                     60000);
  }
  void analyse(const fs::path& p) {
    WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0; }, 60000)) << p;
  }

  AnalyzerState* st = nullptr;
  LONG width = 0;
};

TEST_F(PeaksTest, EveryColumnShowsItsTrueLowestAndHighestSample) {
  struct Case {
    const char* label;
    unsigned bits;  // of the file; float files hand out 32-bit integers
    bool floating;
    unsigned channels;
    std::size_t samplesPerColumn;  // about; the columns need not hold whole samples
  };
  const Case cases[] = {
      {"8-bit stereo", 8, false, 2, 1500},
      {"16-bit stereo", 16, false, 2, 2000},
      {"16-bit mono", 16, false, 1, 777},
      {"24-bit stereo", 24, false, 2, 1234},
      {"32-bit stereo", 32, false, 2, 999},
      {"32-bit float stereo", 32, true, 2, 1100},
      {"16-bit, fewer than 256 bytes per column", 16, false, 2, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t samples =
        c.samplesPerColumn * static_cast<std::size_t>(width) + 13 * c.channels;
    const Bytes data =
        burstData(samples - samples % c.channels, c.bits, c.floating, c.bits * 7 + c.channels);
    Bytes file = wavefiles::waveFile(22050, c.channels, data, c.bits);
    if (c.floating) file[20] = WAVE_FORMAT_IEEE_FLOAT;
    const fs::path p =
        AnalyzerFixture::file(std::string("bursts") + std::to_string(&c - cases) + ".wav");
    iopenv::writeFileBytes(p, file);

    analyse(p);
    ASSERT_TRUE(settle());
    ASSERT_EQ(st->seekReady, 1u);
    ASSERT_EQ(st->dataLength, data.size());

    Bytes stream = data;
    if (c.floating) {
      // As the file services hand float samples out: full scale 1.0 as 2^31, clipped.
      stream.clear();
      for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
        float f;
        std::memcpy(&f, &data[at], 4);
        const double v = std::clamp(std::round(f * 2147483648.0), -2147483648.0, 2147483647.0);
        putSample(stream, v / 2147483648.0, 32, false);
      }
    }
    const Peaks want =
        expectedPeaks(stream, c.bits, st->bytesPerColumn, width, st->swpChannel1.cy, st->centerY);
    const Peaks got = shownPeaks(st);
    for (LONG col = 0; col < width; ++col) {
      const auto i = static_cast<std::size_t>(col);
      ASSERT_EQ((std::vector<SHORT>{got.max1[i], got.min1[i], got.max2[i], got.min2[i]}),
                (std::vector<SHORT>{want.max1[i], want.min1[i], want.max2[i], want.min2[i]}))
          << "column " << col;
    }
    // The bursts are there to be found: most columns show one, which 256 bytes would miss.
    LONG loud = 0;
    for (LONG col = 0; col < width; ++col)
      loud += want.max1[static_cast<std::size_t>(col)] - want.min1[static_cast<std::size_t>(col)] >
              st->centerY / 2;
    EXPECT_GT(loud, 30);
  }
}

// New and the end of the page stop a refinement at once: nothing is drawn over the flat line
// New leaves, and the page's tables are released only after the reading has let go of them.
TEST_F(PeaksTest, NewAndClosingStopTheRefinement) {
  const Bytes data = burstData(std::size_t{8} << 20, 16, false, 5);  // 16 MiB
  const fs::path p = AnalyzerFixture::file("long.wav");
  iopenv::writeFileBytes(p, wavefiles::waveFile(44100, 2, data, 16));

  analyse(p);
  WinSendMsg(page, WM_COMMAND, MPFROMSHORT(IDC_AN_NEW), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  EXPECT_FALSE(RefinementRunning());
  pump(100);
  for (LONG col = 0; col < width; ++col)
    ASSERT_TRUE(st->peakMax1[col] == st->centerY && st->peakMin2[col] == st->centerY)
        << "flat, column " << col;

  analyse(p);
  WinDestroyWindow(page);
  page = NULLHANDLE;
  EXPECT_FALSE(RefinementRunning());
}

}  // namespace
