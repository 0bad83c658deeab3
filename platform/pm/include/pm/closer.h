// Ctrl-C, a hang-up or a polite kill close a program's frame as its close button does, so its
// pages store what they hold instead of losing it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "pm/win.h"

namespace pm {

// The first parameter of the WM_CLOSE a signal posts, so that a frame can tell a close nobody
// is there to answer questions about from one the user asked for.
inline constexpr ULONG kCloseBySignal = 0x5347;

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one thread of its own,
// which only posts WM_CLOSE (mp1 kCloseBySignal) to the frame being watched. Make it before any
// other thread starts, so that every thread inherits the blocked signals.
class CloseOnSignal {
 public:
  CloseOnSignal();
  ~CloseOnSignal();
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

  // From here a signal closes this frame; one that came before closes it now.
  void watch(HWND frame);

 private:
  sigset_t signals_{};
  std::atomic<HWND> frame_{NULLHANDLE};
  std::atomic<bool> requested_{false};
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace pm
