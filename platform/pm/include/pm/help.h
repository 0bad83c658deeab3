// Help: a help window over a help library.
//
// A help library is a document of ours, HTML (.html, .htm) or Markdown (.md), installed beside
// the modules: the name "TELVASET.INF" finds telvaset.html, TELVASET.html, telvaset.md, ... in
// the directories of LIBPATH and then in the product's module directory. Its beginning is the
// contents page.
#pragma once

#include "pm/win.h"

struct HELPINIT {
  ULONG cb;  // not checked: callers give the size the record had with 32-bit pointers
  ULONG ulReturnCode;
  PSZ pszTutorialName;
  PVOID phtHelpTable;
  HMODULE hmodHelpTableModule;
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;
  PSZ pszHelpLibraryName;
};
using PHELPINIT = HELPINIT*;

// ulReturnCode when the library cannot be found or read.
inline constexpr ULONG HMERR_NO_LIBRARY = 0x1001;

inline constexpr ULONG HM_DISPLAY_HELP = 0x0222;
// HM_HELP_CONTENTS (0x022B) is in pm/defs.h: it opens the help window on the contents.

// The help window (hidden until asked), or 0 with the reason in ulReturnCode.
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
// Gives the window (and the windows it owns or holds) this help: F1 in them raises WM_HELP, and
// WM_HELP that reaches the default procedures opens the contents.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
// The help instance of a window or of the nearest parent or owner that has one.
HWND WinQueryHelpInstance(HWND hwndApp);
