// The test page library MMTESTPG: an insertion entry that reads the host record as the product's
// page library does (only its second field, the notebook) and appends one page from its own
// template, and an entry that inserts nothing.
#include "mmsetup/setup_page.h"
#include "os2/dos.h"
#include "pm/dialog.h"
#include "pm/win.h"

namespace {

constexpr USHORT kPageId = 10;
constexpr DLGITEM kItems[] = {
    {WC_STATIC, 11, "A page from the test library", WS_VISIBLE | SS_TEXT | DT_LEFT, 10, 150, 200, 8},
};
constexpr DLGTEMPLATE kPage{kPageId, "Test Page", 0, 0, 0, 0, 257, 183, kItems};
constexpr const DLGTEMPLATE* kDialogs[] = {&kPage};
constexpr PMRESOURCES kResources{kDialogs, {}, {}};

}  // namespace

MODULE_EXPORT const PMRESOURCES* PMQUERYRESOURCES() { return &kResources; }

MODULE_EXPORT HWND EXPENTRY INSERTMMSETUPPAGE(const SetupHostRecord* pHost) {
  HMODULE self = NULLHANDLE;
  if (DosLoadModule(nullptr, 0, "MMTESTPG", &self) != NO_ERROR) return NULLHANDLE;
  const HWND book = pHost->hwndNotebook;
  const HWND page = WinLoadSecondaryWindow(book, book, nullptr, self, kPageId, const_cast<SetupHostRecord*>(pHost));
  if (page == NULLHANDLE) return NULLHANDLE;
  const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                         MPFROM2SHORT(BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
  WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP("Test page"));
  WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP("Test Page"));
  return page;
}

MODULE_EXPORT HWND EXPENTRY INSERTNOTHING(const SetupHostRecord*) { return NULLHANDLE; }
