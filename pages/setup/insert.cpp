// Insertion of the settings page and the product page into the Multimedia Setup notebook.
#include <string>
#include <string_view>

#include "os2/dos.h"
#include "prf/prf.h"
#include "res/DIALOG.h"
#include "setup/exports.h"
#include "setup/module_state.h"
#include "shared/catalogue.h"
#include "shared/support.h"

namespace {

constexpr USHORT kSetupPageStyle = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;
constexpr USHORT kProductPageStyle = BKA_STATUSTEXTON | BKA_MINOR | BKA_AUTOPAGESIZE;

// The product page's texts. Its status line says "4 of 4" whatever the host's notebook holds.
constexpr PCSZ kProductStatus = "4 of 4";
constexpr PCSZ kProductStatusJa = "4ページ中の4ページ目";
constexpr PCSZ kProductTab = "Product Information";
constexpr PCSZ kProductTabJa = "製品情報";

// The page name is read into a buffer of this size.
constexpr ULONG kTitleBuffer = 260;

ULONG appendPage(HWND hwndNotebook, USHORT style, HWND hwndPage, PCSZ pszStatus, PCSZ pszTab) {
  const ULONG id = LONGFROMMR(WinSendMsg(hwndNotebook, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(style, BKA_LAST)));
  WinSendMsg(hwndNotebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(hwndPage));
  WinSendMsg(hwndNotebook, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(pszStatus));
  WinSendMsg(hwndNotebook, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(pszTab));
  WinSetWindowText(hwndPage, pszTab);
  return id;
}

}  // namespace

MODULE_EXPORT HWND EXPENTRY INSERTMMSETUPPAGE(const SetupHostRecord* pHost) {
  if (pHost == nullptr) return NULLHANDLE;
  // Each call adds a load that is never freed: the library stays while its pages may live.
  char failed[256] = "";
  if (DosLoadModule(failed, sizeof failed, "TELVASET.DLL", &hmodSelf) != NO_ERROR)
    DosLoadModule(failed, sizeof failed, "TELVASET", &hmodSelf);
  fJapaneseUi = QueryJapaneseCp();

  const HWND notebook = pHost->hwndNotebook;
  auto* const createParams = const_cast<SetupHostRecord*>(pHost);
  hwndSetupPage = WinLoadSecondaryWindow(notebook, notebook, MMSETUPPAGEDLGPROC, hmodSelf,
                                         fJapaneseUi ? IDD_SETUP_JA : IDD_SETUP, createParams);
  if (hwndSetupPage == NULLHANDLE) return NULLHANDLE;

  char name[kTitleBuffer] = "";
  const std::string_view defaultName = pageDefault(*findSetting("TELVASET_TITLE"), fJapaneseUi != 0);
  const std::string defaultText(defaultName);
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, "TELVASET_TITLE", defaultText.c_str(), name, sizeof name);
  appendPage(notebook, kSetupPageStyle, hwndSetupPage, name, name);

  hwndProductPage = WinLoadSecondaryWindow(notebook, notebook, MMSETUPPAGEDLGPROC2, hmodSelf,
                                           fJapaneseUi ? IDD_PRODUCT_JA : IDD_PRODUCT, createParams);
  if (hwndProductPage == NULLHANDLE) return hwndSetupPage;
  appendPage(notebook, kProductPageStyle, hwndProductPage, fJapaneseUi ? kProductStatusJa : kProductStatus,
             fJapaneseUi ? kProductTabJa : kProductTab);
  return hwndSetupPage;
}
