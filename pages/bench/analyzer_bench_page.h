// The analyzer page as the benches time it: the page library loaded by name and template 500
// made with the bench's own procedure.
#pragma once

#include <cstdio>

#include "os2/dos.h"
#include "pm/win.h"
#include "res/DIALOG.h"

// The page, or NULLHANDLE after a message naming the bench and what failed.
inline HWND loadAnalyzerPage(const char* bench, PFNWP proc) {
  HMODULE hmod = NULLHANDLE;
  char failed[256] = "";
  if (DosLoadModule(failed, sizeof failed, "TELVASET", &hmod) != NO_ERROR) {
    std::fprintf(stderr, "%s: cannot load TELVASET (%s)\n", bench, failed);
    return NULLHANDLE;
  }
  const HWND page = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, proc, hmod, IDD_ANALYZER, nullptr);
  if (page == NULLHANDLE) std::fprintf(stderr, "%s: cannot load the analyzer page (template %u)\n", bench, IDD_ANALYZER);
  return page;
}
