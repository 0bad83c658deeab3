// Workers reach the page's windows: sends run on the window thread and wait; a killed sender's
// pending send is dropped and its killer does not wait; posts arrive through the message loop.
#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"

using namespace testdlg;

namespace {

constexpr ULONG UM_ASK = WM_USER + 1;
constexpr ULONG UM_KILLME = WM_USER + 2;
constexpr ULONG UM_POSTED = WM_USER + 3;

std::thread::id answeredOn;
std::atomic<int> asked{0};
std::atomic<int> posted{0};
std::atomic<TID> killTarget{0};
std::vector<Notification> logged;

MRESULT EXPENTRY PageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_ASK:
      answeredOn = std::this_thread::get_id();
      ++asked;
      return MRFROMLONG(LONGFROMMP(mp1) * 2);
    case UM_KILLME:
      // The page kills the worker whose send it is answering; it never waits for it.
      ++asked;
      DosKillThread(killTarget);
      return MRFROMLONG(1);
    case UM_POSTED:
      ++posted;
      return nullptr;
    case WM_CONTROL:
      logged.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
      return nullptr;
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

struct Worker {
  HWND page = NULLHANDLE;
  ULONG msg = UM_ASK;
  std::atomic<bool> sent{false};     // about to send
  std::atomic<bool> after{false};    // got past the send
  std::atomic<ULONG> result{0};
  std::atomic<LONG> spinSeen{-1};    // the spin value the worker read back
};

void WorkerMain(ULONG_PTR arg) {
  auto* w = reinterpret_cast<Worker*>(arg);
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (w->msg == UM_ASK) {
    WinSendDlgItemMsg(w->page, kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(42), nullptr);
    LONG v = -1;
    WinSendDlgItemMsg(w->page, kSpin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    w->spinSeen = v;
    WinSetDlgItemText(w->page, kEntry, "from the worker");
    WinPostMsg(w->page, UM_POSTED, nullptr, nullptr);
  }
  w->sent = true;
  w->result = LONGFROMMR(WinSendMsg(w->page, w->msg, MPFROMLONG(21), nullptr));
  w->after = true;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

class ThreadsTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    page = WinLoadSecondaryWindow(HWND_DESKTOP, HWND_DESKTOP, PageProc, hmod, kDialogId, nullptr);
    ASSERT_NE(page, NULLHANDLE);
    WinSendDlgItemMsg(page, kSpin, SPBM_SETLIMITS, MPFROMLONG(100), MPFROMLONG(0));
    pump();
    asked = 0;
    posted = 0;
    logged.clear();
  }
  void TearDown() override {
    WinDestroyWindow(page);
    PmFixture::TearDown();
  }
  TID start(Worker& w) {
    w.page = page;
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, WorkerMain, reinterpret_cast<ULONG_PTR>(&w), CREATE_READY, 65536), NO_ERROR);
    return tid;
  }
  // Runs the page's message loop until the condition holds (or a generous time passes).
  template <class C>
  bool pumpUntil(C done) {
    for (int i = 0; i < 5000 && !done(); ++i) pump(1);
    return done();
  }
  HWND page = NULLHANDLE;
};

TEST_F(ThreadsTest, SendFromAWorkerRunsOnTheWindowThreadAndWaits) {
  Worker w;
  TID tid = start(w);
  ASSERT_TRUE(pumpUntil([&] { return w.after.load(); }));
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(w.result.load(), 42u);
  // The change notification came on the window thread before the worker's send returned.
  EXPECT_EQ(w.spinSeen.load(), 42);
  EXPECT_EQ(logged, (std::vector<Notification>{{WM_CONTROL, kSpin, SPBN_CHANGE}, {WM_CONTROL, kEntry, EN_CHANGE}}));
  char buf[64];
  WinQueryDlgItemText(page, kEntry, sizeof buf, buf);
  EXPECT_STREQ(buf, "from the worker");
  ASSERT_TRUE(pumpUntil([&] { return posted.load() == 1; }));
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
}

TEST_F(ThreadsTest, KilledSendersPendingSendIsDropped) {
  Worker w;
  w.msg = UM_ASK;
  // The page does not run its loop while the worker waits in its first send.
  TID tid = start(w);
  for (int i = 0; i < 20000 && !os2::isWaiting(tid); ++i) DosSleep(1);
  ASSERT_TRUE(os2::isWaiting(tid)) << "the worker never reached its send";
  EXPECT_FALSE(w.after.load());
  // That the killer never waits is the control program's own case (the killed thread there
  // cannot end before the kill has returned).
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  pump(50);
  // Nothing the worker asked for after the kill took effect.
  EXPECT_EQ(asked.load(), 0);
  EXPECT_TRUE(logged.empty());
  EXPECT_FALSE(w.after.load());
  LONG v = -1;
  WinSendDlgItemMsg(page, kSpin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
  EXPECT_EQ(v, 0);
}

TEST_F(ThreadsTest, PageKillingTheSenderItAnswersDoesNotWait) {
  Worker w;
  w.msg = UM_KILLME;
  TID tid = start(w);
  killTarget = tid;
  ASSERT_TRUE(pumpUntil([&] { return asked.load() == 1; }));
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_FALSE(w.after.load());
}

TEST_F(ThreadsTest, PostsReachTheLoopAndQuitEndsIt) {
  // Lower layers post through the hook the window layer registered.
  EXPECT_TRUE(os2::postWindowMessage(page, UM_POSTED, nullptr, nullptr));
  WinPostMsg(page, WM_QUIT, nullptr, nullptr);
  QMSG q{};
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  EXPECT_EQ(q.msg, WM_QUIT);
  EXPECT_EQ(posted.load(), 1);
  EXPECT_FALSE(WinPostMsg(0x7FFFFFF, UM_POSTED, nullptr, nullptr));
}

}  // namespace
