// The analyzer's drawing at the page's real size: a full redraw of both channel windows (from
// the page's thread, with the window thread showing it, and from a worker) and one timer tick
// that moves the cursor during playback. Prints the time per call against the page's 100 ms
// timer tick and the 5 ms a full redraw should stay under.
//
//   bench_analyzer_draw [ROUNDS]     (200 by default; QT_SCALE_FACTOR=2: a screen scaled by 2)
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "analyzer/drawing.h"
#include "bench/analyzer_bench_page.h"
#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "res/DIALOG.h"

namespace {

constexpr double kTickMs = 100.0;
constexpr double kTargetMs = 5.0;

MRESULT EXPENTRY HostProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

template <class F>
double msPerCall(int rounds, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f(i);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / rounds;
}

void report(const char* what, double ms) {
  std::printf("%-44s %9.3f ms   %6.2f%% of a tick   %5.2fx the target\n", what, ms, 100.0 * ms / kTickMs,
              ms / kTargetMs);
}

struct WorkerRun {
  AnalyzerState* st;
  int rounds;
  double ms;
};

void RedrawingWorker(ULONG_PTR arg) {
  auto* run = reinterpret_cast<WorkerRun*>(arg);
  const WorkerQueue queue;
  run->ms = msPerCall(run->rounds, [&](int) { RedrawChannels(run->st, run->st->hwndPage); });
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  const HWND page = loadAnalyzerPage("bench_analyzer_draw", HostProc);
  if (page == NULLHANDLE) return 1;
  WinShowWindow(page, TRUE);
  pm::pumpMessages(hab, 100);

  // The page's set-up, with a waveform in every column, an edit area and a few flags.
  AnalyzerState* st = analyzerState();
  std::memset(st, 0, sizeof *st);
  st->hwndPage = page;
  QueryChannelWindows(page, &st->swpChannel1, &st->swpChannel2, &st->pixelRatio);
  st->hwndCursor = WinWindowFromID(page, IDC_AN_CURSOR);
  WinSendMsg(st->hwndCursor, SPBM_SETLIMITS, MPFROMLONG(0x7FFFFFFF), MPFROMLONG(0));
  const LONG cx = st->swpChannel1.cx;
  const LONG cy = st->swpChannel1.cy;
  st->centerY = static_cast<SHORT>(cy / 2);
  std::vector<SHORT> max1(cx), min1(cx), max2(st->swpChannel2.cx), min2(st->swpChannel2.cx);
  for (LONG i = 0; i < cx; ++i) {
    const auto amplitude = static_cast<SHORT>((cy / 2 - 1) * std::fabs(std::sin(i * 0.07)));
    max1[i] = static_cast<SHORT>(st->centerY + amplitude);
    min1[i] = static_cast<SHORT>(st->centerY - amplitude);
    if (i < st->swpChannel2.cx) {
      max2[i] = static_cast<SHORT>(st->centerY + amplitude / 2);
      min2[i] = static_cast<SHORT>(st->centerY - amplitude / 2);
    }
  }
  st->peakMax1 = max1.data();
  st->peakMin1 = min1.data();
  st->peakMax2 = max2.data();
  st->peakMin2 = min2.data();
  st->ioFlags = 0x40;
  st->editStartColumn = cx / 4;
  st->editEndColumn = cx / 2;
  st->flagCount = 10;
  for (ULONG i = 0; i < st->flagCount; ++i) st->flagColumn[i] = static_cast<LONG>(i) * cx / 10 + 3;
  st->bytesPerColumn = 4096;
  st->dataLength = st->bytesPerColumn * static_cast<ULONG>(cx);

  std::printf("channel windows: %ld x %ld and %ld x %ld device pixels (ratio %.2f), %d rounds\n",
              static_cast<long>(cx), static_cast<long>(cy), static_cast<long>(st->swpChannel2.cx),
              static_cast<long>(st->swpChannel2.cy),
              static_cast<double>(st->pixelRatio) / kFixedOne, rounds);
  report("RedrawChannels, page thread", msPerCall(rounds, [&](int) { RedrawChannels(st, page); }));
  report("RedrawChannels + window thread shows it", msPerCall(rounds, [&](int) {
           RedrawChannels(st, page);
           pm::pumpMessages(hab, 0);
         }));

  WorkerRun run{st, rounds, 0};
  TID tid = 0;
  DosCreateThread(&tid, RedrawingWorker, reinterpret_cast<ULONG_PTR>(&run), CREATE_READY, kStackAnalyze);
  // The worker's window calls run on this thread: keep it listening, as the page does.
  for (TID t = tid; DosWaitThread(&t, DCWW_NOWAIT) != NO_ERROR; t = tid) pm::pumpMessages(hab, 1);
  report("RedrawChannels, worker thread", run.ms);

  // Playback moving the cursor one column per tick.
  st->tidPlay = 1;
  st->deviceActive = 1;
  report("timer tick moving the cursor (playback)", msPerCall(rounds, [&](int i) {
           st->position = static_cast<ULONG>(i % cx) * st->bytesPerColumn;
           TrackCursor(st);
         }));
  st->tidPlay = 0;
  st->deviceActive = 0;
  report("timer tick with nothing running", msPerCall(rounds, [&](int) { TrackCursor(st); }));

  WinDestroyWindow(page);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
