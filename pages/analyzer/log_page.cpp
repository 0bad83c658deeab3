// STUB: owned by the analyzer machinery (log page).
#include "analyzer_page.h"
#include "log_page.h"
#include "mci_helpers.h"

HWND hwndLogList = NULLHANDLE;
ULONG mciCommand(const AnalyzerState*, PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify, USHORT userParm) {
  return mciSend(command, reply, replyLength, hwndNotify, userParm);
}
void ClearLog() {}
MRESULT EXPENTRY MMSETUPPAGEDLGPROC4(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
