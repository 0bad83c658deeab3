/*
 * Starts a help instance for a page and ties the two together, handing back either a working help
 * window or 0, so callers have one failure case to handle.
 */
#include "setup/page_help.h"

#include "pm/help.h"
#include "pm/win.h"

HWND CreatePageHelp(HWND hwndPage, PCSZ pszLibrary, PCSZ pszTitle) {
  HELPINIT init{};
  init.cb = sizeof init;
  init.ulReturnCode = 0;
  init.pszTutorialName = nullptr;
  // Help table 1 of module 0, given as a resource id rather than an address.
  init.phtHelpTable = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(0xFFFF0000u | 1u));
  init.hmodHelpTableModule = NULLHANDLE;
  init.hmodAccelActionBarModule = NULLHANDLE;
  init.idAccelTable = 0;
  init.idActionBar = 0;
  init.pszHelpWindowTitle = const_cast<PSZ>(pszTitle);
  init.fShowPanelId = 0;
  init.pszHelpLibraryName = const_cast<PSZ>(pszLibrary);
  const HWND help = WinCreateHelpInstance(WinQueryAnchorBlock(hwndPage), &init);
  if (help == NULLHANDLE) return NULLHANDLE;
  // A half-made instance is destroyed here, because the caller gets 0 and has no handle to do it
  // with.
  if (init.ulReturnCode != 0 || !WinAssociateHelpInstance(help, hwndPage)) {
    WinDestroyHelpInstance(help);
    return NULLHANDLE;
  }
  return help;
}

void DestroyPageHelp(HWND hwndHelp) {
  if (hwndHelp != NULLHANDLE) WinDestroyHelpInstance(hwndHelp);
}
