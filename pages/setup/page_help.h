// The help of a page: a help instance on the page library's help library, tied to the page so
// that its Help button and F1 open the library's contents.
#pragma once

#include "os2/types.h"

// The help window, or 0 when no help could be set up (the page then works without).
HWND CreatePageHelp(HWND hwndPage, PCSZ pszLibrary, PCSZ pszTitle);
void DestroyPageHelp(HWND hwndHelp);
