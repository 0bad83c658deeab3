// What the page library keeps for the whole process. One copy per process; the page insertion
// writes it, the pages read it.
#pragma once

#include "os2/types.h"

// The library's own module handle, from loading itself by name; 0 until that first succeeds.
extern HMODULE hmodSelf;
// 1 when the insertion found a Japanese code page. Only the insertion writes it, so a host that
// never calls it (the standalone program) keeps the English default name and help title.
extern ULONG fJapaneseUi;
extern HWND hwndSetupPage;
extern HWND hwndProductPage;
