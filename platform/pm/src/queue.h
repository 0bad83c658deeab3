// The message queues of threads, shared by the window thread's code and the message calls.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "core.h"

namespace pm::detail {

struct Queue {
  HMQ hmq = NULLHANDLE;
  HAB hab = NULLHANDLE;
  bool windowThread = false;
  std::mutex m;
  std::deque<QMSG> posted;
};

struct ThreadState {
  HAB hab = NULLHANDLE;
  std::unique_ptr<Queue> queue;
};

// The calling thread's anchor block and queue.
ThreadState& threadState();

// Takes (or, without remove, looks at) the first posted message that the filter lets through;
// WM_QUIT passes any range.
bool takePosted(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove);

}  // namespace pm::detail
