// The analyzer on a screen of more device pixels than pixels (built twice: as pixel_ratio_test at
// the ordinary ratio, and as pixel_ratio_scaled_test under QT_SCALE_FACTOR=2). The waveform has a
// column for every device pixel, so a 2x screen shows twice the detail; the mouse, which points
// in pixels, finds the same bytes as at ratio 1 on a window of the same size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <cstdlib>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/timeline.h"
#include "pm/dialog.h"
#include "pm/gpi.h"
#include "tests/analyzer_fixture.h"
#include "tests/peak_expectations.h"
#include "tests/wave_files.h"

namespace {

using namespace peakcheck;

// The ratio the test runs at: QT_SCALE_FACTOR, 1 without it.
FIXED expectedRatio() {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  return static_cast<FIXED>(std::lround((scale != nullptr ? std::atof(scale) : 1.0) * kFixedOne));
}

// Bytes of 16-bit stereo data in a column of a screen scaled by 2, on the template's width: at
// ratio 1 a column holds two of them, at ratio 2 one.
constexpr std::size_t kFineSpan = 256;

class PixelRatioTest : public AnalyzerFixture {
 protected:
  // The real page, taller than its template by `extraHeight` pixels (room for the time scale),
  // with a file of 2 × width spans of kFineSpan bytes: a loud burst in every even span, quiet
  // noise in every odd one.
  void open(LONG extraHeight) {
    ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC3), NULLHANDLE);
    WinShowWindow(page, TRUE);
    const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, IDD_ANALYZER);
    const pm::PixelRect size = pm::dialogUnitsToPixels(0, 0, t->cx, t->cy);
    SWP swp{};
    WinQueryWindowPos(page, &swp);
    WinSetWindowPos(page, HWND_TOP, swp.x, swp.y, size.cx, size.cy + extraHeight, SWP_SIZE);
    pump();
    st = analyzerState();
    WinQueryWindowPos(WinWindowFromID(page, IDC_AN_CHANNEL1), &one);
    WinQueryWindowPos(WinWindowFromID(page, IDC_AN_CHANNEL2), &two);
    ratio = WinQueryDevicePixelRatio(WinWindowFromID(page, IDC_AN_CHANNEL1));

    const std::size_t spans = 2 * static_cast<std::size_t>(one.cx);
    for (std::size_t span = 0; span < spans; ++span) {
      for (std::size_t frame = 0; frame < kFineSpan / 4; ++frame) {
        const bool burst = span % 2 == 0 && frame >= 30 && frame < 33;
        const double left = burst ? 0.9 : (frame % 2 ? 0.01 : -0.01);
        putSample(stream, left, 16, false);
        putSample(stream, burst ? -0.8 : -left, 16, false);
      }
    }
    const auto p = file("spans.wav");
    iopenv::writeFileBytes(p, wavefiles::waveFile(44100, 2, stream));
    WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
    ASSERT_TRUE(
        pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0 && !RefinementRunning(); }, 60000));
    pump();
    ASSERT_EQ(st->dataLength, stream.size());
  }

  // Bytes per column at ratio 1 on this width, as the columns were mapped before device pixels.
  ULONG perColumnAtRatio1() const {
    return (st->dataLength / static_cast<ULONG>(one.cx)) & ~ULONG{7};
  }
  // A point of the page in Qt's coordinates: `x` pixels right of the channel windows' left
  // edge, between the two windows.
  QPoint at(LONG x) const {
    const LONG yUp = (two.y + two.cy + one.y) / 2;
    return {static_cast<int>(two.x + x), surface()->height() - 1 - static_cast<int>(yUp)};
  }
  QWidget* surface() const { return pm::widgetOf(page); }

  AnalyzerState* st = nullptr;
  SWP one{}, two{};  // the channel windows in pixels, as the window layer places them
  FIXED ratio = 0;
  Bytes stream;
};

// One column per device pixel: at ratio 2 the bursts of every other fine span stand apart from
// the quiet spans between them, true to the samples; at ratio 1 each column holds one of each.
TEST_F(PixelRatioTest, TheWaveformHasAColumnForEveryDevicePixel) {
  open(0);
  ASSERT_EQ(ratio, expectedRatio());
  const LONG columns = DevicePels(one.cx, ratio);
  ASSERT_EQ(st->swpChannel1.cx, columns);
  ASSERT_EQ(st->swpChannel1.cy, DevicePels(one.cy, ratio));
  ASSERT_EQ(st->swpChannel2.cy, DevicePels(two.cy, ratio));
  EXPECT_EQ(st->centerY, st->swpChannel1.cy / 2);
  EXPECT_EQ(st->bytesPerColumn, (st->dataLength / static_cast<ULONG>(columns)) & ~ULONG{7});
  EXPECT_EQ(text(IDC_AN_BYTES_PER_COLUMN), std::to_string(st->bytesPerColumn));
  EXPECT_EQ(st->editEndColumn, columns) << "the edit end just past the last column";

  const Peaks want =
      expectedPeaks(stream, 16, st->bytesPerColumn, columns, st->swpChannel1.cy, st->centerY);
  ASSERT_EQ(shownPeaks(st), want);

  // The picture as the screen shows it, a pixel of the image for each device pixel: a burst's
  // column is green a quarter of the window above the zero line, a quiet one is not.
  const QImage pic = pm::widgetOf(WinWindowFromID(page, IDC_AN_CHANNEL1))->grab().toImage();
  ASSERT_EQ(pic.width(), columns);
  const int quarterUp = pic.height() - 1 - (st->centerY + st->swpChannel1.cy / 4);
  const QRgb green = 0xFF000000u | static_cast<QRgb>(GpiQueryRGBOfColor(CLR_GREEN));
  LONG quiet = 0;
  for (LONG c = 1; c < columns; ++c) {  // column 0 carries the cursor
    const bool loud = want.max1[static_cast<std::size_t>(c)] > st->centerY + st->swpChannel1.cy / 4;
    EXPECT_EQ(pic.pixel(c, quarterUp) == green, loud) << "column " << c;
    quiet += loud ? 0 : 1;
  }
  if (ratio == 2 * kFixedOne)
    EXPECT_EQ(quiet, columns / 2) << "every other column between two bursts";
  else
    EXPECT_EQ(quiet, 0) << "a column of ratio 1 holds a burst and a quiet span";
}

// The mouse points in pixels: a click, a flag, a drag, the zoom around the pointer and the time
// scale's labels find the bytes they find at ratio 1 on a window of the same size (this file's
// length makes both mappings exact); flags go within the same reach on the screen.
TEST_F(PixelRatioTest, TheMouseFindsTheBytesOfRatio1) {
  open(100);
  const ULONG step = perColumnAtRatio1();
  ASSERT_EQ(step, 2 * kFineSpan);
  ASSERT_EQ(static_cast<ULONG>(DevicePels(one.cx, ratio)) * st->bytesPerColumn,
            static_cast<ULONG>(one.cx) * step)
      << "a file both ratios map without rounding";

  for (LONG x : {LONG{0}, LONG{1}, LONG{7}, one.cx / 2, one.cx - 1, one.cx}) {
    QTest::mouseClick(surface(), Qt::LeftButton, {}, at(x));
    pump();
    EXPECT_EQ(st->position, static_cast<ULONG>(x) * step) << "click " << x << " pixels in";
  }

  // A flag by a right double-click; another two pixels away takes it off again.
  QTest::mouseDClick(surface(), Qt::RightButton, {}, at(40));
  pump();
  ASSERT_EQ(st->flagCount, 1u);
  EXPECT_EQ(st->flagPosition[0], 40 * step);
  EXPECT_EQ(st->flagColumn[0], DevicePels(40, ratio));
  QTest::mouseDClick(surface(), Qt::RightButton, {}, at(42));
  pump();
  EXPECT_EQ(st->flagCount, 0u) << "two pixels off is within reach";

  // A drag sets the edit area; two pixels of shaking do not.
  QTest::mousePress(surface(), Qt::LeftButton, {}, at(60));
  QTest::mouseMove(surface(), at(62));
  QTest::mouseRelease(surface(), Qt::LeftButton, {}, at(62));
  pump();
  EXPECT_EQ(st->editStart, 0u) << "a shake is no drag";
  QTest::mousePress(surface(), Qt::LeftButton, {}, at(20));
  QTest::mouseMove(surface(), at(45));
  QTest::mouseMove(surface(), at(60));
  QTest::mouseRelease(surface(), Qt::LeftButton, {}, at(60));
  pump();
  EXPECT_EQ(st->editStart, 20 * step);
  EXPECT_EQ(st->editEnd, 60 * step);
  EXPECT_EQ(st->editStartColumn, DevicePels(20, ratio));

  // The time scale's labels tell the time of the bytes at their place.
  const HWND labelWindow = WinWindowFromID(page, IDC_AN_TIME_SCALE + 1);
  ASSERT_TRUE(
      pumpUntil([&] { return labelWindow != NULLHANDLE && WinIsWindowVisible(labelWindow); }));
  char second[40] = "";
  SWP label{};
  WinQueryWindowText(labelWindow, sizeof second, second);
  WinQueryWindowPos(labelWindow, &label);
  EXPECT_EQ(std::string(second),
            "|" + TimeText(static_cast<ULONG>(label.x - one.x) * step, {44100, 16, 2}));

  // Ctrl and the wheel zoom in around the pointer: the byte there stays under it.
  const QPoint p = at(100);
  QWheelEvent e(QPointF(p), QPointF(surface()->mapToGlobal(p)), QPoint(), QPoint(0, 120),
                Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface(), &e);
  pump();
  EXPECT_EQ(st->bytesPerColumn,
            ZoomAround(WholeView(st->dataLength, st->swpChannel1.cx), st->dataLength,
                       st->swpChannel1.cx, DevicePels(100, ratio), 1)
                .perColumn);
  EXPECT_NE(st->viewStart, 0u);
  QTest::mouseClick(surface(), Qt::LeftButton, {}, at(100));
  pump();
  EXPECT_EQ(st->position, 100 * step);
}

}  // namespace
