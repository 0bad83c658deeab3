// Threads with a cooperative kill.
//
// Every thread the control program knows has a record: those it created, and any other thread
// that asks for its id or waits here. A kill marks the record and wakes the thread's wait; the
// killer goes on at once. The killed thread unwinds by ThreadKilled at its next kill point
// (every platform call that blocks or starts something), which its start routine catches. A
// killed thread that never calls the platform again runs on to its end; nothing can stop it
// safely from outside.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "os2/dos.h"
#include "os2/handles.h"
#include "threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct ThreadRecord {
  TID id = 0;
  bool created = false;  // by DosCreateThread; only these can be killed
  PFNTHREAD start = nullptr;
  ULONG_PTR param = 0;
  std::mutex lock;
  std::condition_variable wake;
  bool resumed = false;  // guarded by lock
  bool poked = false;    // guarded by lock
  std::atomic<bool> killed{false};
  std::atomic<int> waiting{0};  // inside a kill-aware wait (isWaiting)
};

// Ids are handed out once from 1 upwards; after the last one DosCreateThread fails.
using ThreadTable = os2::HandleTable<TID, ThreadRecord>;

ThreadTable& table() {
  static os2::Immortal<ThreadTable> threads;
  return *threads;
}

std::shared_ptr<ThreadRecord> registerThread(bool created) {
  auto record = std::make_shared<ThreadRecord>();
  record->created = created;
  if (table().add(record, [](ThreadRecord& r, TID id) { r.id = id; }) == 0) return nullptr;
  return record;
}

void unregisterThread(TID id) { table().remove(id); }

std::shared_ptr<ThreadRecord> findThread(TID id) { return table().find(id); }

bool wasIssued(TID id) { return table().issued(id); }

// The calling thread's record; the thread leaves the table when it ends.
struct CurrentThread {
  std::shared_ptr<ThreadRecord> record;
  ~CurrentThread() {
    if (record) unregisterThread(record->id);
  }
};
thread_local CurrentThread current;

ThreadRecord* selfIfKnown() { return current.record.get(); }

ThreadRecord& self() {
  if (!current.record) current.record = registerThread(false);
  if (!current.record) {
    // Only after four thousand million threads; a record without an id still lets it wait.
    current.record = std::make_shared<ThreadRecord>();
  }
  return *current.record;
}

void signal(ThreadRecord& record, bool kill) {
  {
    std::lock_guard guard(record.lock);
    if (kill) {
      record.killed = true;
    } else {
      record.poked = true;
    }
  }
  record.wake.notify_all();
}

void* threadMain(void* arg) {
  std::unique_ptr<std::shared_ptr<ThreadRecord>> holder(static_cast<std::shared_ptr<ThreadRecord>*>(arg));
  current.record = std::move(*holder);
  holder.reset();
  ThreadRecord& me = *current.record;

  char name[16];
  std::snprintf(name, sizeof name, "os2-%u", static_cast<unsigned>(me.id));
  pthread_setname_np(pthread_self(), name);

  {
    std::unique_lock lk(me.lock);
    me.wake.wait(lk, [&] { return me.resumed || me.killed.load(); });
  }
  if (!me.killed) {
    try {
      me.start(me.param);
    } catch (const os2::ThreadKilled&) {
      // The kill took effect: the thread ends here, quietly.
    }
  }
  // Waiters see the end now, not only when the thread's own exit handlers have run.
  unregisterThread(me.id);
  return nullptr;
}

}  // namespace

namespace os2::detail {

WaitEnd killableWait(const std::function<bool()>& ready, ULONG timeoutMs, milliseconds firstStep,
                     milliseconds maxStep) {
  ThreadRecord& me = self();
  struct InWait {
    std::atomic<int>& count;
    explicit InWait(std::atomic<int>& c) : count(c) { ++count; }
    ~InWait() { --count; }
  } inWait(me.waiting);
  const bool forever = timeoutMs == SEM_INDEFINITE_WAIT;
  const Clock::time_point deadline = Clock::now() + milliseconds(timeoutMs);
  milliseconds step = std::max(firstStep, milliseconds(1));
  for (;;) {
    if (ready()) return WaitEnd::Ready;
    if (me.killed) return WaitEnd::Killed;
    const Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) return WaitEnd::TimedOut;
    Clock::time_point until = now + step;
    if (!forever && until > deadline) until = deadline;
    {
      std::unique_lock lk(me.lock);
      me.wake.wait_until(lk, until, [&] { return me.killed.load() || me.poked; });
      me.poked = false;
    }
    step = std::min(step * 2, std::max(maxStep, step));
  }
}

}  // namespace os2::detail

using os2::detail::killableWait;
using os2::detail::WaitEnd;

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack) {
  os2::killPoint();
  if (ptid == nullptr || pfn == nullptr) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<ThreadRecord> record = registerThread(true);
  if (!record) return ERROR_NOT_ENOUGH_MEMORY;
  record->start = pfn;
  record->param = param;
  record->resumed = (flag & CREATE_SUSPENDED) == 0;

  // The id is in the caller's field before the thread can run, so a busy test on that field
  // already sees it, and the thread itself reads its own id there. Other threads read that
  // field while this one writes it (a worker started from a worker), so it is one whole store.
  std::atomic_ref<TID> field(*ptid);
  const TID previous = field.load();
  field.store(record->id);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The stack sizes the callers give are tight for this platform's libraries: they only ever
  // enlarge the default stack.
  std::size_t defaultStack = 0;
  pthread_attr_getstacksize(&attr, &defaultStack);
  if (cbStack > defaultStack) pthread_attr_setstacksize(&attr, cbStack);

  auto holder = std::make_unique<std::shared_ptr<ThreadRecord>>(record);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, threadMain, holder.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    unregisterThread(record->id);
    field.store(previous);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  (void)holder.release();  // owned by the new thread now
  return NO_ERROR;
}

APIRET DosResumeThread(TID tid) {
  os2::killPoint();
  std::shared_ptr<ThreadRecord> record = findThread(tid);
  if (!record) return ERROR_INVALID_THREADID;
  {
    std::lock_guard guard(record->lock);
    if (!record->created || record->resumed) return ERROR_NOT_FROZEN;
    record->resumed = true;
  }
  record->wake.notify_all();
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  os2::killPoint();
  std::shared_ptr<ThreadRecord> record = findThread(tid);
  // Threads the control program did not start have no start routine to end them; killing one
  // would leave its unwinding uncaught.
  if (!record || !record->created) return ERROR_INVALID_THREADID;
  signal(*record, true);
  return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
  os2::killPoint();
  if (ptid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT)) {
    return ERROR_INVALID_PARAMETER;
  }
  const TID tid = *ptid;
  if (tid == 0 || tid == DosQueryCurrentTid() || !wasIssued(tid)) return ERROR_INVALID_THREADID;
  auto ended = [tid] { return findThread(tid) == nullptr; };
  if (ended()) return NO_ERROR;
  if (option == DCWW_NOWAIT) return ERROR_THREAD_NOT_TERMINATED;
  if (killableWait(ended, SEM_INDEFINITE_WAIT, milliseconds(1), milliseconds(10)) ==
      WaitEnd::Killed) {
    os2::killPoint();
    return ERROR_INTERRUPT;
  }
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  os2::killPoint();
  if (msec == 0) {
    sched_yield();
    return NO_ERROR;
  }
  const milliseconds whole(msec);
  const auto never = [] { return false; };
  if (killableWait(never, msec, whole, whole) == WaitEnd::Killed) {
    os2::killPoint();
    return ERROR_INTERRUPT;
  }
  return NO_ERROR;
}

TID DosQueryCurrentTid() { return self().id; }

namespace os2 {

bool isKilled() {
  const ThreadRecord* me = selfIfKnown();
  return me != nullptr && me->killed;
}

void killPoint() {
  // While the thread unwinds from its kill, destructors may still call the platform: those
  // calls do their work (without blocking) instead of throwing out of a destructor.
  if (isKilled() && std::uncaught_exceptions() == 0) throw ThreadKilled{};
}

bool waitUntil(bool (*ready)(void*), void* ctx, ULONG timeoutMs) {
  killPoint();
  if (ready == nullptr) return false;
  const WaitEnd end =
      killableWait([&] { return ready(ctx); }, timeoutMs, milliseconds(1), milliseconds(2));
  if (end == WaitEnd::Killed) killPoint();
  return end == WaitEnd::Ready;
}

bool isWaiting(TID tid) {
  const std::shared_ptr<ThreadRecord> record = findThread(tid);
  return record && record->waiting.load() > 0;
}

void wakeThread(TID tid) {
  if (std::shared_ptr<ThreadRecord> record = findThread(tid)) signal(*record, false);
}

}  // namespace os2
