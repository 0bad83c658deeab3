// Messages: the one send path, posting, and the loops that take posted messages.
#include <QCoreApplication>

#include <chrono>
#include <mutex>

#include "core.h"
#include "os2/dos.h"
#include "os2/trace.h"
#include "queue.h"

namespace pm::detail {

namespace {

// Carries messages to window procedures by two routes. A sent message runs through deliver on the
// window thread, and the sender gets the procedure's result. A posted one waits in a queue until
// WinGetMsg or WinPeekMsg takes it out and WinDispatchMsg hands it to the same deliver. On the
// window thread, taking messages also runs Qt's events.
ULONG nowMs() {
  using namespace std::chrono;
  // The steady clock does not go back, so these times can be compared with one another but tell no
  // time of day.
  return static_cast<ULONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Takes the oldest message that passes the filters; those skipped keep their order.
bool takePosted(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
  std::lock_guard lock(q.m);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (hwndFilter && it->hwnd != hwndFilter) continue;
    // Both bounds 0 means no range. WM_QUIT passes any range, but not a filter for another window.
    if ((first || last) && (it->msg < first || it->msg > last) && it->msg != WM_QUIT) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  return false;
}

MRESULT deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Holding the pointer keeps the window object in being even if its procedure destroys the
  // window.
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive || !w->proc) return nullptr;
  // Pending marks are cleared before the procedure runs, so a mark it sets again is not lost.
  if (msg == WM_PAINT) w->paintPending = false;
  if (msg == WM_TIMER) w->timersPending.erase(LONGFROMMP(mp1));
  return w->proc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowPtr w = findWindow(hwnd);
  if (!w) return nullptr;
  return w->classMessage(msg, mp1, mp2);
}

}  // namespace pm::detail

using namespace pm::detail;

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  auto& st = threadState();
  if (!pqmsg || !st.queue || st.hab != hab) return FALSE;
  Queue& q = *st.queue;
  while (true) {
    if (takePosted(q, pqmsg, hwndFilter, first, last, true)) return pqmsg->msg != WM_QUIT;
    if (q.windowThread) {
      // Any Qt event ends the wait, so the loop looks at the queue again.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      flushRetiredWidgets();
    } else {
      // A worker's queue: only posts from other threads fill it.
      os2::waitUntil([](void* p) {
        auto* qq = static_cast<Queue*>(p);
        std::lock_guard lock(qq->m);
        return !qq->posted.empty();
      }, &q, 1000);
    }
  }
}

// Does not wait, and returns TRUE for WM_QUIT too, unlike WinGetMsg.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  auto& st = threadState();
  if (!pqmsg || !st.queue || st.hab != hab) return FALSE;
  if (st.queue->windowThread) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    flushRetiredWidgets();
  }
  return takePosted(*st.queue, pqmsg, hwndFilter, first, last, fl & PM_REMOVE) ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  // A message posted without a window has no procedure to go to; the program's own loop must
  // handle it.
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  return onWindowThreadDo([&] { return deliver(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2); },
                          MRESULT{});
}

namespace {

BOOL post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{hwnd, msg, mp1, mp2, nowMs(), {0, 0}, 0};
  if (hwnd == NULLHANDLE) {
    // To the calling thread's own queue.
    auto& st = threadState();
    if (!st.queue) return FALSE;
    if (st.queue->windowThread) return postToWindowQueue(m);
    std::lock_guard lock(st.queue->m);
    st.queue->posted.push_back(m);
    return TRUE;
  }
  WindowPtr w = findWindow(hwnd);
  // The window may still go before dispatch, so deliver checks again.
  if (!w || !w->alive) return FALSE;
  return postToWindowQueue(m);
}

}  // namespace

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const BOOL rc = post(hwnd, msg, mp1, mp2);
  OS2_TRACE(Msg, "WinPostMsg(%#lx, %#x, %p, %p) -> %d", hwnd, msg, mp1, mp2, static_cast<int>(rc));
  return rc;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!onWindowThread()) {
    os2::killPoint();
    if (!findWindow(hwnd)) return nullptr;
  }
  const MRESULT rc = onWindowThreadDo([&] { return deliver(hwnd, msg, mp1, mp2); }, MRESULT{});
  OS2_TRACE(Msg, "WinSendMsg(%#lx, %#x, %p, %p) -> %p", hwnd, msg, mp1, mp2, rc);
  return rc;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}
