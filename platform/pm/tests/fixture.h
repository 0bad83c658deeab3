// The window thread of a test: an anchor block, a queue and the test module.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "testdlg.h"

struct Notification {
  ULONG msg;
  USHORT id;
  USHORT code;
  bool operator==(const Notification&) const = default;
};

inline void PrintTo(const Notification& n, std::ostream* os) {
  *os << "{0x" << std::hex << n.msg << std::dec << ", " << n.id << ", " << n.code << "}";
}

class PmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    char failed[256] = "";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "PMTESTDLG", &hmod), NO_ERROR) << failed;
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  // Lets posted messages and Qt's events run.
  void pump(ULONG ms = 20) { pm::pumpMessages(hab, ms); }

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  HMODULE hmod = NULLHANDLE;
};
