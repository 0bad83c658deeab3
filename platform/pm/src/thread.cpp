// The window thread: anchor blocks, queues, the application object and calls from other threads.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QThread>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core.h"
#include "os2/dos.h"
#include "os2/handles.h"
#include "queue.h"

namespace pm::detail {

// ---- threads and queues ---------------------------------------------------------------------
namespace {

// Anchor blocks by handle, each with the thread it belongs to; a thread may end while the
// process exits, so the table is never destroyed.
using Anchors = os2::HandleTable<HAB, const std::thread::id>;
Anchors& anchors() {
  static os2::Immortal<Anchors> a(HAB{0x100});
  return *a;
}

struct Threads {
  std::mutex m;
  ULONG_PTR nextHmq = 0x1000;  // a queue is found through its thread, so a counter is enough
  std::atomic<Queue*> windowQueue{nullptr};  // changed under m
  HAB windowHab = NULLHANDLE;
  std::thread::id windowThreadId;
  bool appCreated = false;
  int foreignModalDepth = 0;
};
Threads& threads() {
  static Threads t;
  return t;
}

constexpr QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::User + 0x501);
constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x502);
constexpr QEvent::Type kLaterEvent = static_cast<QEvent::Type>(QEvent::User + 0x503);

class LaterEvent final : public QEvent {
 public:
  explicit LaterEvent(std::function<void()> call) : QEvent(kLaterEvent), fn(std::move(call)) {}
  std::function<void()> fn;
};

// One cross-thread call. The phase moves Pending -> Running -> Done on the window thread, or
// Pending -> Dropped when its caller is killed or the window thread stops serving.
struct CallState {
  enum Phase { Pending, Running, Done, Dropped };
  std::atomic<int> phase{Pending};
  const std::function<void()>* fn = nullptr;  // lives in the caller's frame
};

class CallEvent final : public QEvent {
 public:
  explicit CallEvent(std::shared_ptr<CallState> s) : QEvent(kCallEvent), state_(std::move(s)) {}
  ~CallEvent() override {
    // Thrown away without being run (queue destroyed): the caller must not wait any longer.
    if (state_) {
      int expected = CallState::Pending;
      state_->phase.compare_exchange_strong(expected, CallState::Dropped);
    }
  }
  CallEvent(const CallEvent&) = delete;
  CallEvent& operator=(const CallEvent&) = delete;
  void run() {
    int expected = CallState::Pending;
    if (!state_->phase.compare_exchange_strong(expected, CallState::Running)) return;
    (*state_->fn)();
    state_->phase.store(CallState::Done);
  }

 private:
  std::shared_ptr<CallState> state_;
};

void dispatchPosted();

// Qt's event queue hands an event from the posting thread to the window thread under a lock of
// its own, which ThreadSanitizer cannot see (the toolkit is not built with it). The hand-off is
// told to it here: what the poster wrote before posting happens before the window thread reads
// the event, as the queue's lock guarantees.
#if defined(__SANITIZE_THREAD__)
#define TELVA_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TELVA_TSAN_HANDOFF 1
#endif
#endif
#ifdef TELVA_TSAN_HANDOFF
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handedOver(QEvent* e) { __tsan_release(e); }
void takenOver(QEvent* e) { __tsan_acquire(e); }
#else
void handedOver(QEvent*) {}
void takenOver(QEvent*) {}
#endif

// Every event the window thread is sent from another thread goes through here.
void postToDispatcher(QObject* to, std::unique_ptr<QEvent> e) {
  handedOver(e.get());
  QCoreApplication::postEvent(to, e.release());
}

class Dispatcher final : public QObject {
 public:
  bool event(QEvent* e) override {
    takenOver(e);
    if (e->type() == kCallEvent) {
      static_cast<CallEvent*>(e)->run();
      return true;
    }
    if (e->type() == kLaterEvent) {
      QtCallbackScope scope;
      static_cast<LaterEvent*>(e)->fn();
      return true;
    }
    if (e->type() == kWakeEvent) {
      if (threads().foreignModalDepth > 0) dispatchPosted();
      return true;
    }
    return QObject::event(e);
  }
};

Dispatcher* dispatcher = nullptr;  // lives on the window thread

void wakeWindowThread() {
  if (dispatcher) postToDispatcher(dispatcher, std::make_unique<QEvent>(kWakeEvent));
}

void dispatchPosted() {
  Queue* q = threads().windowQueue;
  if (!q) return;
  QMSG m{};
  // WM_QUIT stays for the loop that owns the thread.
  while (true) {
    {
      std::lock_guard lock(q->m);
      if (q->posted.empty() || q->posted.front().msg == WM_QUIT) return;
      m = q->posted.front();
      q->posted.pop_front();
    }
    deliver(m.hwnd, m.msg, m.mp1, m.mp2);
  }
}

bool posterForLowerLayers(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinPostMsg(hwnd, msg, mp1, mp2);
}

void makeApplication() {
  auto& t = threads();
  if (QCoreApplication::instance()) return;
  // The application object stays for the life of the process: Qt's own globals go before our
  // statics at exit, and a second application object in one process is not worth the risk.
  static int argc = 1;
  static char name[] = "telva";
  static char* argv[] = {name, nullptr};
  std::make_unique<QApplication>(argc, argv).release();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QFont f(QStringLiteral("Noto Sans CJK JP"));
  f.setPixelSize(11);
  f.setStyleHint(QFont::SansSerif);
  QApplication::setFont(f);
  QApplication::setQuitOnLastWindowClosed(false);
  t.appCreated = true;
}

}  // namespace

bool onWindowThread() {
  auto& t = threads();
  return t.windowQueue && std::this_thread::get_id() == t.windowThreadId;
}

bool windowThreadServing() {
  auto& t = threads();
  std::lock_guard lock(t.m);
  return t.windowQueue != nullptr;
}

void runOnWindowThread(const std::function<void()>& fn) {
  if (onWindowThread()) {
    fn();
    return;
  }
  os2::killPoint();
  auto state = std::make_shared<CallState>();
  state->fn = &fn;
  {
    auto& t = threads();
    std::lock_guard lock(t.m);
    if (!t.windowQueue || !dispatcher) return;
    postToDispatcher(dispatcher, std::make_unique<CallEvent>(state));
  }
  {
    // Unwinding past this frame (a kill) must not leave the window thread with a call into it.
    struct Settle {
      CallState& s;
      ~Settle() {
        int expected = CallState::Pending;
        if (s.phase.compare_exchange_strong(expected, CallState::Dropped)) return;
        while (s.phase.load() == CallState::Running) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    } settle{*state};
    auto ready = [](void* p) { return static_cast<CallState*>(p)->phase.load() >= CallState::Done; };
    // Most answers come within microseconds; only then fall back to the kill-aware wait.
    for (int i = 0; i < 200 && !ready(state.get()); ++i) std::this_thread::yield();
    // A killed caller that is already unwinding (a destructor's call) gets no wait at all: the
    // kill-aware wait would return at once and this loop would spin.
    while (!ready(state.get()) && !os2::isKilled()) os2::waitUntil(ready, state.get(), 1000);
  }
  // Killed while the call ran: the caller goes no further than the call.
  os2::killPoint();
}

void runLaterOnWindowThread(std::function<void()> fn) {
  auto& t = threads();
  std::lock_guard lock(t.m);
  if (!t.windowQueue || !dispatcher) return;
  postToDispatcher(dispatcher, std::make_unique<LaterEvent>(std::move(fn)));
}

void Surface::changed() {
  if (updateQueued.exchange(true)) return;
  const HWND h = hwnd;
  runLaterOnWindowThread([this, h] {
    // The surface may have outlived its window; look the window up, never trust the pointer.
    WindowPtr w = findWindow(h);
    if (!w || w->surface.get() != this) return;
    updateQueued = false;
    if (QWidget* qw = w->widget()) qw->update();
  });
}

bool postToWindowQueue(const QMSG& m) {
  auto& t = threads();
  std::lock_guard lock(t.m);
  if (!t.windowQueue) return false;
  {
    Queue* q = t.windowQueue;
    std::lock_guard ql(q->m);
    q->posted.push_back(m);
  }
  wakeWindowThread();
  return true;
}

bool processOnce(bool wait, QMSG* quit) {
  Queue* q = threads().windowQueue;
  if (!q) return false;
  QMSG m{};
  if (takePosted(*q, &m, NULLHANDLE, 0, 0, true)) {
    if (m.msg == WM_QUIT) {
      if (quit) *quit = m;
      return false;
    }
    deliver(m.hwnd, m.msg, m.mp1, m.mp2);
    return true;
  }
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  flushRetiredWidgets();
  return true;
}

bool windowQueueEmpty() {
  Queue* q = threads().windowQueue;
  if (!q) return true;
  std::lock_guard lock(q->m);
  return q->posted.empty();
}

void enterForeignModalLoop() { ++threads().foreignModalDepth; }
void leaveForeignModalLoop() { --threads().foreignModalDepth; }

ThreadState& threadState() {
  static thread_local ThreadState state;
  return state;
}

}  // namespace pm::detail

using namespace pm::detail;

// ---- anchor blocks and queues ---------------------------------------------------------------
HAB WinInitialize(ULONG) {
  auto& st = threadState();
  if (st.hab) return st.hab;
  st.hab = anchors().add(std::make_shared<const std::thread::id>(std::this_thread::get_id()));
  os2::setWindowPoster(&posterForLowerLayers);
  return st.hab;
}

BOOL WinTerminate(HAB hab) {
  auto& st = threadState();
  if (!hab || st.hab != hab) return FALSE;
  if (st.queue) WinDestroyMsgQueue(st.queue->hmq);
  anchors().remove(hab);
  st.hab = NULLHANDLE;
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  auto& st = threadState();
  if (!hab || st.hab != hab) return NULLHANDLE;
  if (st.queue) return st.queue->hmq;
  auto q = std::make_unique<Queue>();
  q->hab = hab;
  auto& t = threads();
  {
    std::lock_guard lock(t.m);
    q->hmq = t.nextHmq++;
  }
  // The first thread with a queue gets the application object and with it every window.
  if (!QCoreApplication::instance()) makeApplication();
  if (QCoreApplication::instance()->thread() == QThread::currentThread()) {
    q->windowThread = true;
    if (!dispatcher) dispatcher = std::make_unique<Dispatcher>().release();
    std::lock_guard lock(t.m);
    t.windowThreadId = std::this_thread::get_id();
    t.windowHab = hab;
    t.windowQueue = q.get();
  }
  st.queue = std::move(q);
  return st.queue->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  auto& st = threadState();
  if (!st.queue || st.queue->hmq != hmq) return FALSE;
  if (st.queue->windowThread) {
    // The thread's windows go with its queue, top-level ones first (children go with them).
    for (const WindowPtr& w : allWindows())
      if (w->alive && (w->parent == HWND_DESKTOP || w->parent == HWND_OBJECT || !findWindow(w->parent)))
        WinDestroyWindow(w->hwnd);
    auto& t = threads();
    {
      std::lock_guard lock(t.m);
      t.windowQueue = nullptr;
      t.windowHab = NULLHANDLE;
    }
    // Calls still waiting in Qt's queue are dropped, so their callers stop waiting.
    QCoreApplication::removePostedEvents(dispatcher, kCallEvent);
    QCoreApplication::removePostedEvents(dispatcher, kWakeEvent);
    QCoreApplication::removePostedEvents(dispatcher, kLaterEvent);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flushRetiredWidgets();
  }
  st.queue.reset();
  return TRUE;
}

HAB WinQueryAnchorBlock(HWND hwnd) {
  if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT || findWindow(hwnd)) {
    auto& t = threads();
    std::lock_guard lock(t.m);
    return t.windowHab;
  }
  return NULLHANDLE;
}
