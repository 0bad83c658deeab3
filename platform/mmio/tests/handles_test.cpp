// Kill points: a killed worker unwinds at the entry of the next call of the file services.
#include <atomic>

#include "fixtures.h"
#include "os2/dos.h"

namespace mmiotest {
namespace {

struct KillCase {
  HMMIO handle = NULLHANDLE;
  // Written by the worker, read by the test's thread.
  std::atomic<bool> reachedAfter = false;
  std::atomic<bool> started = false;
};
KillCase killCase;

void worker(ULONG_PTR) {
  killCase.started = true;
  while (!os2::isKilled()) DosSleep(1);
  char c;
  mmioRead(killCase.handle, &c, 1);  // unwinds here
  killCase.reachedAfter = true;
}

TEST_F(FileServicesTest, AKilledThreadUnwindsAtTheNextCall) {
  writeBytes(path("k"), {1, 2, 3});
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  killCase.reachedAfter = false;
  killCase.started = false;
  killCase.handle = mmioOpen(path("k").c_str(), &info, MMIO_READ);
  ASSERT_NE(killCase.handle, NULLHANDLE);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, worker, 0, CREATE_READY, 65536), NO_ERROR);
  while (!killCase.started) DosSleep(1);
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  DosWaitThread(&tid, DCWW_WAIT);
  EXPECT_FALSE(killCase.reachedAfter);
  char c = 0;
  EXPECT_EQ(mmioRead(killCase.handle, &c, 1), 1) << "the file is untouched by the kill";
  EXPECT_EQ(mmioClose(killCase.handle, 0), 0);
}

}  // namespace
}  // namespace mmiotest
