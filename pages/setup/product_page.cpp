// The product information page: fixed texts, nothing to do but stay in its notebook.
#include "setup/exports.h"

MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC2(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // A page goes with its notebook, never on its own.
  if (msg == WM_CLOSE) return MRFROMLONG(0);
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
