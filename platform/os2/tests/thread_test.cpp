// Threads as the analyzer's workers rely on them: started suspended with the id already
// stored, stopped by a kill that takes effect at once and that the killer never waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "os2/dos.h"

namespace {

// Polls for the end of a thread without waiting for it in one call, so a thread that fails to
// end fails the test instead of hanging it. The bound is far beyond what any case needs.
bool endsWithin(TID tid, ULONG ms = 20000) {
  for (ULONG waited = 0; waited <= ms; waited += 5) {
    TID t = tid;
    if (DosWaitThread(&t, DCWW_NOWAIT) == NO_ERROR) return true;
    DosSleep(5);
  }
  return false;
}

template <class Pred>
bool becomesTrue(Pred pred, ULONG ms = 20000) {
  for (ULONG waited = 0; waited <= ms; waited += 1) {
    if (pred()) return true;
    DosSleep(1);
  }
  return false;
}

// ---- the id ----------------------------------------------------------------------------------

struct IdProbe {
  TID tid = 0;  // the worker's id field, written by DosCreateThread
  std::atomic<TID> seenAtStart{0};
  std::atomic<TID> ownId{0};
};

void recordId(ULONG_PTR arg) {
  auto* probe = reinterpret_cast<IdProbe*>(arg);
  probe->seenAtStart = probe->tid;
  probe->ownId = DosQueryCurrentTid();
}

TEST(Threads, IdIsStoredBeforeTheThreadFirstRuns) {
  for (ULONG flag : {CREATE_SUSPENDED, CREATE_READY}) {
    IdProbe probe;
    ASSERT_EQ(DosCreateThread(&probe.tid, recordId, reinterpret_cast<ULONG_PTR>(&probe), flag,
                              20000),
              NO_ERROR);
    ASSERT_NE(probe.tid, 0u);
    const TID tid = probe.tid;
    if (flag == CREATE_SUSPENDED) {
      EXPECT_EQ(DosResumeThread(tid), NO_ERROR);
    }
    ASSERT_TRUE(endsWithin(tid));
    EXPECT_EQ(probe.seenAtStart, tid) << "flag " << flag;
    EXPECT_EQ(probe.ownId, tid) << "flag " << flag;
  }
}

struct RunProbe {
  std::atomic<bool> ran{false};
};

void markRan(ULONG_PTR arg) { reinterpret_cast<RunProbe*>(arg)->ran = true; }

TEST(Threads, SuspendedThreadRunsOnlyWhenResumed) {
  RunProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, markRan, reinterpret_cast<ULONG_PTR>(&probe), CREATE_SUSPENDED,
                            20000),
            NO_ERROR);
  DosSleep(50);
  EXPECT_FALSE(probe.ran);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
  t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(probe.ran);
}

TEST(Threads, IdsAreNeverReused) {
  std::set<TID> ids{DosQueryCurrentTid()};
  TID last = 0;
  for (int i = 0; i < 50; ++i) {
    RunProbe probe;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, markRan, reinterpret_cast<ULONG_PTR>(&probe), CREATE_READY,
                              20000),
              NO_ERROR);
    EXPECT_GT(tid, last);
    last = tid;
    EXPECT_TRUE(ids.insert(tid).second) << tid;
    ASSERT_TRUE(endsWithin(tid));
  }
  EXPECT_EQ(ids.count(DosQueryCurrentTid()), 1u);  // the calling thread keeps its id
}

// ---- the kill --------------------------------------------------------------------------------

struct KillProbe {
  std::atomic<bool> entered{false};     // about to make the blocking call
  std::atomic<bool> afterCall{false};   // the code after the kill point ran
  std::atomic<bool> unwound{false};     // a destructor of the thread's frame ran
  std::atomic<bool> release{false};
  TID helper = 0;                       // a thread some cases wait for
};

struct UnwindMark {
  std::atomic<bool>& flag;
  ~UnwindMark() { flag = true; }
};

using BlockingCall = void (*)(KillProbe&);

void sleepLong(KillProbe&) { DosSleep(600000); }
void waitForNever(KillProbe&) {
  os2::waitUntil([](void*) { return false; }, nullptr, SEM_INDEFINITE_WAIT);
}
void waitForSuspendedThread(KillProbe& probe) {
  TID t = probe.helper;
  DosWaitThread(&t, DCWW_WAIT);
}
void beepLong(KillProbe&) { DosBeep(440, 600000); }

template <BlockingCall call>
void blockingWorker(ULONG_PTR arg) {
  auto& probe = *reinterpret_cast<KillProbe*>(arg);
  UnwindMark mark{probe.unwound};
  probe.entered = true;
  call(probe);
  probe.afterCall = true;
}

void idle(ULONG_PTR) {}

TEST(Threads, KilledThreadInABlockingCallEndsAtOnceAndDoesNothingAfterIt) {
  struct Case {
    const char* what;
    PFNTHREAD worker;
  };
  const Case cases[] = {
      {"DosSleep", blockingWorker<sleepLong>},
      {"waitUntil", blockingWorker<waitForNever>},
      {"DosWaitThread", blockingWorker<waitForSuspendedThread>},
      {"DosBeep", blockingWorker<beepLong>},
  };
  for (const Case& c : cases) {
    KillProbe probe;
    ASSERT_EQ(DosCreateThread(&probe.helper, idle, 0, CREATE_SUSPENDED, 20000), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, c.worker, reinterpret_cast<ULONG_PTR>(&probe),
                              CREATE_SUSPENDED, 20000),
              NO_ERROR);
    ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
    ASSERT_TRUE(becomesTrue([&] { return probe.entered.load(); })) << c.what;
    // Killed in the call, not on its way there (a kill before it is another case's).
    ASSERT_TRUE(becomesTrue([&] { return os2::isWaiting(tid); })) << c.what;
    EXPECT_EQ(DosKillThread(tid), NO_ERROR) << c.what;
    EXPECT_TRUE(endsWithin(tid)) << c.what;
    EXPECT_FALSE(probe.afterCall) << c.what;
    EXPECT_TRUE(probe.unwound) << c.what;
    EXPECT_EQ(DosKillThread(probe.helper), NO_ERROR);
    EXPECT_TRUE(endsWithin(probe.helper));
  }
}

void spinThenSleep(ULONG_PTR arg) {
  auto& probe = *reinterpret_cast<KillProbe*>(arg);
  probe.entered = true;
  while (!probe.release) {
    // no platform call: the kill cannot take effect here
  }
  DosSleep(0);
  probe.afterCall = true;
}

TEST(Threads, KillerNeverWaitsForTheKilledThread) {
  KillProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, spinThenSleep, reinterpret_cast<ULONG_PTR>(&probe),
                            CREATE_READY, 20000),
            NO_ERROR);
  ASSERT_TRUE(becomesTrue([&] { return probe.entered.load(); }));
  // The thread can only end after `release`, which is set after the kill has returned.
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  probe.release = true;
  EXPECT_TRUE(endsWithin(tid));
  EXPECT_FALSE(probe.afterCall);  // its next platform call unwound it
}

TEST(Threads, KilledSuspendedThreadNeverRuns) {
  RunProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, markRan, reinterpret_cast<ULONG_PTR>(&probe), CREATE_SUSPENDED,
                            20000),
            NO_ERROR);
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  EXPECT_TRUE(endsWithin(tid));
  EXPECT_NE(DosResumeThread(tid), NO_ERROR);
  DosSleep(20);
  EXPECT_FALSE(probe.ran);
}

void killSelf(ULONG_PTR arg) {
  auto& probe = *reinterpret_cast<KillProbe*>(arg);
  if (DosKillThread(DosQueryCurrentTid()) != NO_ERROR) return;
  probe.entered = true;  // no platform call since the kill: still runs
  DosSleep(0);
  probe.afterCall = true;
}

TEST(Threads, ThreadThatKillsItselfUnwindsAtItsNextPlatformCall) {
  KillProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, killSelf, reinterpret_cast<ULONG_PTR>(&probe), CREATE_READY,
                            20000),
            NO_ERROR);
  EXPECT_TRUE(endsWithin(tid));
  EXPECT_TRUE(probe.entered);
  EXPECT_FALSE(probe.afterCall);
}

// Destructors that run while the thread unwinds may release and even wait: releases work,
// waits return at once, nothing throws out of a destructor.
struct CleanupProbe {
  std::atomic<bool> entered{false};
  std::atomic<APIRET> freeResult{0xFFFF};
  std::atomic<APIRET> sleepResult{0xFFFF};
  std::atomic<bool> waitResult{true};
};

struct BlockGuard {
  CleanupProbe& probe;
  PVOID block = nullptr;
  ~BlockGuard() {
    probe.freeResult = DosFreeMem(block);
    probe.sleepResult = DosSleep(600000);
    probe.waitResult = os2::waitUntil([](void*) { return false; }, nullptr, 600000);
  }
};

void allocateAndSleep(ULONG_PTR arg) {
  auto& probe = *reinterpret_cast<CleanupProbe*>(arg);
  BlockGuard guard{probe};
  if (DosAllocMem(&guard.block, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR) return;
  probe.entered = true;
  DosSleep(600000);
}

TEST(Threads, DestructorsRunWhileUnwindingMayReleaseAndDoNotBlock) {
  CleanupProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, allocateAndSleep, reinterpret_cast<ULONG_PTR>(&probe),
                            CREATE_READY, 20000),
            NO_ERROR);
  ASSERT_TRUE(becomesTrue([&] { return probe.entered.load(); }));
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  EXPECT_TRUE(endsWithin(tid));
  EXPECT_EQ(probe.freeResult, NO_ERROR);
  EXPECT_EQ(probe.sleepResult, ERROR_INTERRUPT);
  EXPECT_FALSE(probe.waitResult);
}

void swallowTheKill(ULONG_PTR arg) {
  auto& probe = *reinterpret_cast<KillProbe*>(arg);
  probe.entered = true;
  try {
    DosSleep(600000);
  } catch (...) {
    // wrong, but a kill must survive it
  }
  probe.unwound = true;
  DosSleep(0);
  probe.afterCall = true;
}

TEST(Threads, KillSurvivesACatchThatSwallowsIt) {
  KillProbe probe;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, swallowTheKill, reinterpret_cast<ULONG_PTR>(&probe),
                            CREATE_READY, 20000),
            NO_ERROR);
  ASSERT_TRUE(becomesTrue([&] { return probe.entered.load(); }));
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  EXPECT_TRUE(endsWithin(tid));
  EXPECT_TRUE(probe.unwound);
  EXPECT_FALSE(probe.afterCall);
}

TEST(Threads, InvalidIdsAreRefused) {
  TID ended = 0;
  ASSERT_EQ(DosCreateThread(&ended, idle, 0, CREATE_READY, 20000), NO_ERROR);
  ASSERT_TRUE(endsWithin(ended));
  const TID self = DosQueryCurrentTid();  // not started by DosCreateThread

  for (TID tid : {TID{0}, ended, TID{0xFFFFFFF0}, self}) {
    EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID) << tid;
  }
  EXPECT_EQ(DosResumeThread(0), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosResumeThread(ended), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosResumeThread(self), ERROR_NOT_FROZEN);

  TID t = 0;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
  t = self;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
  t = 0xFFFFFFF0;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
  t = ended;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);  // ended already
  EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(nullptr, idle, 0, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&t, nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
}

TEST(Threads, WaitUntilReportsReadyOrTimeout) {
  std::atomic<bool> flag{false};
  auto ready = [](void* ctx) { return static_cast<std::atomic<bool>*>(ctx)->load(); };
  EXPECT_FALSE(os2::waitUntil(ready, &flag, 30));
  flag = true;
  EXPECT_TRUE(os2::waitUntil(ready, &flag, 0));
  EXPECT_FALSE(os2::waitUntil(nullptr, &flag, 0));
}

}  // namespace
