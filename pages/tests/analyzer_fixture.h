// The world of an analyzer test: a private multimedia base with "TELV" registered, a private
// user profile and work path, the null audio back end, a window thread, and the page library
// loaded by name for its templates. The analyzer's routines are linked into the test itself, so
// a test can drive them directly on a page made from template 500 with a dialog procedure of
// its choice (the real one, MMSETUPPAGEDLGPROC3, or a small host of the controls).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "iop_env.h"
#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "res/DIALOG.h"
#include "testsupport/env_guard.h"
#include "testsupport/locale_guard.h"

// The texts of a list box in order; none when there is no list.
inline std::vector<std::string> listItems(HWND list) {
  std::vector<std::string> lines;
  if (list == NULLHANDLE) return lines;
  const ULONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr));
  for (ULONG i = 0; i < n; ++i) {
    char text[400] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof text), MPFROMP(text));
    lines.emplace_back(text);
  }
  return lines;
}

class AnalyzerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = iopenv::testWorld();
  }
  static void TearDownTestSuite() { world_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(world_->registered()) << "mmregister could not register TELV";
    world_->clearSettings();
    env_.set("TELVA_AUDIO", "null");
    std::filesystem::create_directories(world_->file("work"));
    env_.set("MMWORKPATH", world_->file("work").string());
    hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    char failed[256] = "";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "TELVASET", &hmod), NO_ERROR) << failed;
  }
  void TearDown() override {
    if (page != NULLHANDLE) WinDestroyWindow(page);
    page = NULLHANDLE;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  // Template 500 (or another of the library's) as a page of its own with the given procedure.
  HWND loadPage(PFNWP proc, ULONG id = IDD_ANALYZER) {
    page = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, proc, hmod, id, nullptr);
    return page;
  }

  void pump(ULONG ms = 20) { pm::pumpMessages(hab, ms); }
  // Pumps until ready() holds or the time runs out; false on a timeout.
  template <class Pred>
  bool pumpUntil(Pred ready, ULONG timeoutMs = 10000) {
    for (ULONG waited = 0; waited < timeoutMs; waited += 10) {
      if (ready()) return true;
      pump(10);
    }
    return ready();
  }

  std::string text(USHORT id) const {
    char buf[2100] = "";
    WinQueryDlgItemText(page, id, sizeof buf, buf);
    return buf;
  }
  bool enabled(USHORT id) const { return WinIsWindowEnabled(WinWindowFromID(page, id)) != 0; }

  static std::filesystem::path file(const std::string& name) { return world_->file(name); }
  static const iopenv::World& world() { return *world_; }

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  HMODULE hmod = NULLHANDLE;
  HWND page = NULLHANDLE;
  testsupport::LocaleGuard locale_{"C.UTF-8"};
  testsupport::EnvGuard env_;

 private:
  static inline std::unique_ptr<iopenv::World> world_;
};
