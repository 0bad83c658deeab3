// STUB: owned by the analyzer page.
#include "analyzer_page.h"

MRESULT EXPENTRY MMSETUPPAGEDLGPROC3(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
