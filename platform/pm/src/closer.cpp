/*
 * Turns the first SIGINT, SIGTERM or SIGHUP into a WM_CLOSE for the watched frame.
 */
#include "pm/closer.h"

namespace pm {

CloseOnSignal::CloseOnSignal() {
  sigemptyset(&signals_);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, s);
  // Must precede the thread, which inherits the mask that sigwait needs.
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] {
    int got = 0;
    if (sigwait(&signals_, &got) != 0 || ending_) return;
    requested_ = true;
    if (const HWND frame = frame_.load())
      WinPostMsg(frame, WM_CLOSE, MPFROMLONG(kCloseBySignal), nullptr);
  });
}

CloseOnSignal::~CloseOnSignal() {
  ending_ = true;
  frame_ = NULLHANDLE;
  // Wakes sigwait; ending_, already set, prevents a post.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void CloseOnSignal::watch(HWND frame) {
  frame_ = frame;
  // The signal may have come before the frame was known.
  if (requested_) WinPostMsg(frame, WM_CLOSE, MPFROMLONG(kCloseBySignal), nullptr);
}

}  // namespace pm
