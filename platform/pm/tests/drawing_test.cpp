// Drawing into a filled rectangle from a worker, read back pixel by pixel; timers.
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "pm/gpi.h"

using namespace testdlg;

namespace {

// Has a worker thread draw into a filled rectangle while the window thread is blocked, then
// compares single pixels of the grabbed widget with the expected colours. The job lives on the
// test's stack and reaches the worker by address, so the thread has to be waited for before the
// test reads the results or returns. The timer test shares the tick counter with the window
// procedure and resets it before each measurement.
std::atomic<int> ticks{0};

MRESULT EXPENTRY TimerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_TIMER && LONGFROMMP(mp1) == 10) ++ticks;
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

struct Job {
  HWND rect;
  SWP swp;  // asked by the test: a worker's query would wait for the window thread
  std::atomic<bool> done{false};
  BOOL outside = TRUE;
};

void Painter(ULONG_PTR arg) {
  auto* job = reinterpret_cast<Job*>(arg);
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  const HPS ps = WinGetPS(job->rect);
  const SWP& swp = job->swp;
  POINTL p{0, 0};
  GpiSetColor(ps, CLR_RED);
  GpiMove(ps, &p);
  // y counts upwards from the bottom edge, so the top pel is cy - 1: in a rectangle 50 high the
  // line covers 0 to 49.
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
  GpiMove(ps, &p);
  p = {swp.cx + 5, swp.cy + 5};
  // The line starts at x = cx, one past the last column, so every point lies outside. The result
  // is kept for the test thread, which expects GPI_OK even so.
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
    WinDestroyWindow(dlg);
    PmFixture::TearDown();
  }
  HWND dlg = NULLHANDLE;
};

TEST_F(DrawingTest, WorkerDrawsIntoAFilledRectangleWithoutWaitingForTheWindowThread) {
  Job job{WinWindowFromID(dlg, kFilledRect), {}};
  WinQueryWindowPos(job.rect, &job.swp);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, Painter, reinterpret_cast<ULONG_PTR>(&job), CREATE_READY, 65536), NO_ERROR);
  // The window thread does not run its loop meanwhile: drawing never waits for it.
  ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(job.done.load());
  EXPECT_EQ(job.outside, GPI_OK);
  pump();

  SWP swp{};
  WinQueryWindowPos(job.rect, &swp);
  const QImage pic = pm::widgetOf(job.rect)->grab().toImage();
  // The row arithmetic below needs one image row per window unit; with a scaled grab the checks
  // would hit the wrong pels.
  ASSERT_EQ(pic.height(), swp.cy);
  struct Pel {
    LONG x, y;  // y upwards
    LONG rgb;
  };
  const Pel expected[] = {
      {0, 0, GpiQueryRGBOfColor(CLR_RED)},           {0, swp.cy - 1, GpiQueryRGBOfColor(CLR_RED)},
      {10, 5, GpiQueryRGBOfColor(CLR_BLUE)},         {20, 5, GpiQueryRGBOfColor(CLR_BLUE)},
      {15, 5, GpiQueryRGBOfColor(CLR_BLUE)},         {21, 5, 0x000000},
      {15, 4, 0x000000},                             {5, 10, GpiQueryRGBOfColor(CLR_DARKGREEN)},
      {1, 1, 0x000000},                              {swp.cx - 1, swp.cy - 1, 0x000000},
  };
  for (const Pel& p : expected) {
    // Image rows count from the top: in a picture 50 high, y = 5 is row 44. The mask drops the
    // alpha byte, which the expected values do not have.
    const QRgb got = pic.pixel(p.x, pic.height() - 1 - p.y) & 0xFFFFFF;
    EXPECT_EQ(static_cast<LONG>(got), p.rgb) << p.x << "," << p.y;
  }
}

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
  // At 20 ms a tick, 300 ms has room for about 15; asking for only 2 lets a loaded machine pass.
  EXPECT_GE(ticks.load(), 2);
  // While nobody takes them, ticks do not pile up.
  ticks = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  pump(1);
  // The sleep spans about 7 intervals. One tick may be waiting and another may fall due during the
  // short pump, hence 2.
  EXPECT_LE(ticks.load(), 2);
  EXPECT_TRUE(WinStopTimer(hab, dlg, 10));
  // Takes a tick that may have been queued before the stop, which would otherwise be counted after
  // the reset.
  pump(20);
  ticks = 0;
  pump(100);
  EXPECT_EQ(ticks.load(), 0);
  EXPECT_FALSE(WinStopTimer(hab, dlg, 10));
}

}  // namespace
