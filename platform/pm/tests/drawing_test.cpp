// Drawing into a filled rectangle from a worker, read back pixel by pixel; timers.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "pm/gpi.h"

using namespace testdlg;

namespace {

// Outlives the single test, so a test sets it to 0 before it counts.
std::atomic<int> ticks{0};

// Counts only the timer with id 10 and still passes each message on, so the dialog behaves as
// usual.
MRESULT EXPENTRY TimerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_TIMER && LONGFROMMP(mp1) == 10) ++ticks;
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

// The ratio the test runs at: QT_SCALE_FACTOR, 1 without it.
FIXED expectedRatio() {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  // Rounded to the nearest fixed-point step, since a scale such as 1.1 has no exact binary value.
  return static_cast<FIXED>(std::lround((scale != nullptr ? std::atof(scale) : 1.0) * kFixedOne));
}

// Lives on the test's stack while the worker writes to it, so the test must wait for the thread
// before it returns.
struct Job {
  HWND rect;
  // In device pixels; asked by the test: a worker's query would wait for the window thread.
  SWP swp;
  std::atomic<bool> done{false};
  BOOL outside = TRUE;
};

// Runs on a thread of its own and therefore sets up its own anchor block and queue. The pels it
// sets are the ones the test's table expects.
void Painter(ULONG_PTR arg) {
  auto* job = reinterpret_cast<Job*>(arg);
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  const HPS ps = WinGetPS(job->rect);
  const SWP& swp = job->swp;
  POINTL p{0, 0};
  GpiSetColor(ps, CLR_RED);
  GpiMove(ps, &p);
  // Rows run from 0 to cy - 1, and a line includes its end point.
  p = {0, swp.cy - 1};
  GpiLine(ps, &p);  // the whole left column
  GpiSetColor(ps, CLR_BLUE);
  p = {10, 5};
  GpiMove(ps, &p);
  p = {20, 5};
  GpiLine(ps, &p);
  GpiSetColor(ps, CLR_DARKGREEN);
  p = {5, 10};
  GpiSetPel(ps, &p);
  // Beyond the edges: nothing is drawn and nothing breaks.
  p = {swp.cx, 0};
  // Columns end at cx - 1, so this start is already one pel past the right edge.
  GpiMove(ps, &p);
  p = {swp.cx + 5, swp.cy + 5};
  job->outside = GpiLine(ps, &p);
  WinReleasePS(ps);
  job->done = true;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

class DrawingTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    dlg = WinLoadSecondaryWindow(HWND_DESKTOP, HWND_DESKTOP, TimerProc, hmod, kDialogId, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    pump();
  }
  void TearDown() override {
    // The dialog goes first, while the queue and anchor block it was made under still exist.
    WinDestroyWindow(dlg);
    PmFixture::TearDown();
  }
  HWND dlg = NULLHANDLE;
};

TEST_F(DrawingTest, WorkerDrawsIntoAFilledRectangleWithoutWaitingForTheWindowThread) {
  Job job{WinWindowFromID(dlg, kFilledRect), {}};
  WinQueryWindowPos(job.rect, &job.swp);
  const FIXED ratio = WinQueryDevicePixelRatio(job.rect);
  // The window's size is in logical units, while the worker and the grabbed image count device
  // pixels.
  job.swp.cx = DevicePels(job.swp.cx, ratio);
  job.swp.cy = DevicePels(job.swp.cy, ratio);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, Painter, reinterpret_cast<ULONG_PTR>(&job), CREATE_READY, 65536), NO_ERROR);
  // The window thread does not run its loop meanwhile: drawing never waits for it.
  ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(job.done.load());
  EXPECT_EQ(job.outside, GPI_OK);
  // Only now can the window thread run its events and bring the worker's drawing to the widget.
  pump();

  const SWP& swp = job.swp;
  const QImage pic = pm::widgetOf(job.rect)->grab().toImage();
  ASSERT_EQ(pic.height(), swp.cy);
  struct Pel {
    LONG x, y;  // y upwards
    LONG rgb;
  };
  // Besides the drawn pels this checks their neighbours: 21,5 lies just past the blue line's end,
  // 15,4 just below it, 1,1 beside the red column. The top right corner shows that the line
  // outside left no trace.
  const Pel expected[] = {
      {0, 0, GpiQueryRGBOfColor(CLR_RED)},           {0, swp.cy - 1, GpiQueryRGBOfColor(CLR_RED)},
      {10, 5, GpiQueryRGBOfColor(CLR_BLUE)},         {20, 5, GpiQueryRGBOfColor(CLR_BLUE)},
      {15, 5, GpiQueryRGBOfColor(CLR_BLUE)},         {21, 5, 0x000000},
      {15, 4, 0x000000},                             {5, 10, GpiQueryRGBOfColor(CLR_DARKGREEN)},
      {1, 1, 0x000000},                              {swp.cx - 1, swp.cy - 1, 0x000000},
  };
  for (const Pel& p : expected) {
    // Image rows count from the top: with a height of 100, y 5 is row 94. The mask drops the alpha
    // byte.
    const QRgb got = pic.pixel(p.x, pic.height() - 1 - p.y) & 0xFFFFFF;
    EXPECT_EQ(static_cast<LONG>(got), p.rgb) << p.x << "," << p.y;
  }
}

TEST_F(DrawingTest, PresentationSpacesCountTheDevicePixelsOfTheScreen) {
  const HWND rect = WinWindowFromID(dlg, kFilledRect);
  const FIXED ratio = WinQueryDevicePixelRatio(rect);
  EXPECT_EQ(ratio, expectedRatio());
  EXPECT_EQ(WinQueryDevicePixelRatio(dlg), ratio);
  EXPECT_EQ(WinQueryDevicePixelRatio(WinWindowFromID(dlg, kPush)), ratio);
  // A handle that is no window has the ratio 0, not 1.
  EXPECT_EQ(WinQueryDevicePixelRatio(NULLHANDLE), 0);
  SWP swp{};
  WinQueryWindowPos(rect, &swp);
  const LONG cx = DevicePels(swp.cx, ratio), cy = DevicePels(swp.cy, ratio);
  const HPS ps = WinGetPS(rect);
  GpiSetColor(ps, CLR_RED);
  // One pel in the last column and row, one next to the origin: a surface of the wrong size or a
  // scaled pel would spill into the neighbours checked below.
  const POINTL corner{cx - 1, cy - 1}, second{1, 0};
  GpiSetPel(ps, &corner);
  GpiSetColor(ps, CLR_BLUE);
  GpiSetPel(ps, &second);
  WinReleasePS(ps);
  pump();
  // Every device pixel of the rectangle is one of the surface: a pel is one device pixel.
  const QImage pic = pm::widgetOf(rect)->grab().toImage();
  ASSERT_EQ(pic.width(), cx);
  ASSERT_EQ(pic.height(), cy);
  const auto at = [&](LONG x, LONG y) {
    return static_cast<LONG>(pic.pixel(x, pic.height() - 1 - y) & 0xFFFFFF);
  };
  EXPECT_EQ(at(cx - 1, cy - 1), GpiQueryRGBOfColor(CLR_RED));
  EXPECT_EQ(at(cx - 2, cy - 1), 0x000000);
  EXPECT_EQ(at(1, 0), GpiQueryRGBOfColor(CLR_BLUE));
  EXPECT_EQ(at(0, 0), 0x000000);
  EXPECT_EQ(at(2, 0), 0x000000);
  // The page's own picture at the screen's resolution, the pels in their device pixels.
  const QImage page = pm::widgetOf(dlg)->grab().toImage();
  SWP dlgSwp{};
  WinQueryWindowPos(dlg, &dlgSwp);
  EXPECT_EQ(page.width(), DevicePels(dlgSwp.cx, ratio));
  const LONG left = DevicePels(swp.x, ratio);
  // The image row of the rectangle's lowest pels. On a page 400 high with the rectangle at 30,
  // that is 400 - 30 - 1 = 369.
  const LONG bottom = page.height() - DevicePels(swp.y, ratio) - 1;
  EXPECT_EQ(static_cast<LONG>(page.pixel(left + 1, bottom) & 0xFFFFFF),
            GpiQueryRGBOfColor(CLR_BLUE));
  EXPECT_EQ(static_cast<LONG>(page.pixel(left, bottom) & 0xFFFFFF), 0x000000);
}

// A push button gets no presentation space. After release the handle is dead: drawing reports an
// error and a second release fails.
TEST_F(DrawingTest, PresentationSpacesOnlyForStaticRectangles) {
  EXPECT_EQ(WinGetPS(WinWindowFromID(dlg, kPush)), NULLHANDLE);
  const HPS ps = WinGetPS(WinWindowFromID(dlg, kFilledRect));
  ASSERT_NE(ps, NULLHANDLE);
  EXPECT_FALSE(GpiSetColor(ps, 99));
  EXPECT_TRUE(WinReleasePS(ps));
  const POINTL p{1, 1};
  EXPECT_EQ(GpiLine(ps, &p), GPI_ERROR);
  EXPECT_FALSE(WinReleasePS(ps));
}

TEST_F(DrawingTest, TimerTicksUntilStoppedOneTickQueuedAtATime) {
  ticks = 0;
  ASSERT_EQ(WinStartTimer(hab, dlg, 10, 20), 10u);
  pump(300);
  // 300 ms at 20 ms a tick would allow about 15; asking for 2 leaves room for a slow machine.
  EXPECT_GE(ticks.load(), 2);
  // While nobody takes them, ticks do not pile up.
  ticks = 0;
  // Some 7 periods pass with nobody reading the queue. At most 2 ticks may follow: the one waiting
  // and one falling due during the short pump.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  pump(1);
  EXPECT_LE(ticks.load(), 2);
  EXPECT_TRUE(WinStopTimer(hab, dlg, 10));
  // Takes out a tick that was queued before the stop, so that the count below starts clean.
  pump(20);
  ticks = 0;
  pump(100);
  EXPECT_EQ(ticks.load(), 0);
  // The timer is already gone, so stopping it again reports failure.
  EXPECT_FALSE(WinStopTimer(hab, dlg, 10));
}

}  // namespace
