// The world of a page test: a private user profile, the English or Japanese code page, a window
// thread, and the page library loaded by name as its hosts load it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "prf/prf.h"
#include "res/DIALOG.h"
#include "setup/exports.h"
#include "testsupport/locale_guard.h"
#include "testsupport/private_profile.h"

// The code page the process runs under; read afresh by every code-page query.
enum class Language { English, JapaneseLocale, JapanesePrepared };

inline void useLanguage(testsupport::LocaleGuard& locale, Language l) {
  // JapanesePrepared keeps the C.UTF-8 locale and differs from English only in the second
  // argument, "850,932"; JapaneseLocale changes the locale itself and passes null there.
  locale.use(l == Language::JapaneseLocale ? "ja_JP.UTF-8" : "C.UTF-8",
             l == Language::JapanesePrepared ? "850,932" : nullptr);
}

// The settings as stored; nothing when the key is missing.
inline std::optional<std::string> stored(const char* key) {
  ULONG size = 0;
  if (!PrfQueryProfileSize(HINI_USERPROFILE, "TELVAIOP", key, &size) || size == 0) return std::nullopt;
  std::string v(size, '\0');
  PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", key, "", v.data(), size);
  // Cuts the buffer at its first NUL, so the terminator and unused bytes do not spoil comparisons:
  // five bytes holding 850 and two NULs become "850".
  v.resize(std::char_traits<char>::length(v.c_str()));
  return v;
}
inline void store(const char* key, const std::string& value) {
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", key, value.c_str());
}
// A null key removes the application's whole section, not one value.
inline void clearProfile() { PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr); }
inline bool profileHasAnyKey() {
  char names[64] = "";
  // With a null key the call lists the key names instead of a value. Only whether something came
  // back counts, so a list cut at 64 bytes still answers.
  return PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr, names, sizeof names) > 0;
}

// The private profile and the locale guard are members, so they are in place before SetUp runs and
// outlast TearDown; the window and profile calls of a test fall between.
class PagesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(profile_.path().empty());
    hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    char failed[256] = "";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "TELVASET", &hmod), NO_ERROR) << failed;
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "MMSETUPPAGEDLGPROC", reinterpret_cast<void**>(&setupProc)), NO_ERROR);
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "MMSETUPPAGEDLGPROC2", reinterpret_cast<void**>(&productProc)), NO_ERROR);
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "INSERTMMSETUPPAGE", reinterpret_cast<void**>(&insert)), NO_ERROR);
  }
  void TearDown() override {
    // The queue goes before the anchor block it was created on.
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  void pump(ULONG ms = 20) { pm::pumpMessages(hab, ms); }
  // The leading :: is needed: inside the class this method hides the free function of the same
  // name.
  void useLanguage(Language l) { ::useLanguage(locale_, l); }

  // Null from the start because gtest runs TearDown even when an ASSERT has ended SetUp early.
  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  HMODULE hmod = NULLHANDLE;
  PFNWP setupProc = nullptr;
  PFNWP productProc = nullptr;
  decltype(&INSERTMMSETUPPAGE) insert = nullptr;

 private:
  testsupport::PrivateProfile profile_{std::filesystem::temp_directory_path()};
  testsupport::LocaleGuard locale_{"C.UTF-8"};
};

// Reading and driving the controls of a page.
struct PageView {
  HWND hwnd;

  std::string text(USHORT id) const {
    char buf[2100] = "";
    WinQueryDlgItemText(hwnd, id, sizeof buf, buf);
    return buf;
  }
  bool checked(USHORT id) const {
    // A three-state box in its indeterminate state (2) counts as checked too.
    return SHORT1FROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
  }
  std::vector<std::string> items(USHORT id) const {
    std::vector<std::string> v;
    const ULONG n = LONGFROMMR(WinSendDlgItemMsg(hwnd, id, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG i = 0; i < n; ++i) {
      char buf[128] = "";
      // The first parameter packs the index with the buffer size, so an item's text is cut after
      // 127 characters.
      WinSendDlgItemMsg(hwnd, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf), MPFROMP(buf));
      v.emplace_back(buf);
    }
    return v;
  }
  void setText(USHORT id, const std::string& t) const { WinSetDlgItemText(hwnd, id, t.c_str()); }
  void setCheck(USHORT id, bool on) const {
    WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), nullptr);
  }
  void select(USHORT id, ULONG index) const {
    WinSendDlgItemMsg(hwnd, id, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(index)), MPFROMSHORT(TRUE));
  }
  MRESULT command(USHORT id) const {
    // Sent, not posted: the call returns only when the page has handled the command, so answers to
    // a modal window it opens must be arranged beforehand.
    return WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  }
};
