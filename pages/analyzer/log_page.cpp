// The log page and the one sender of logged device commands.
//
// Every command the page and its playback and recording workers send shows up here, followed
// by its result. The page clears the list at each user action, but one long playback with
// automatic rewind keeps adding a few lines per pass, so the list keeps only the newest
// kMaxLogLines lines: far more than anyone scrolls through, yet bounded for a playback left
// running for days. The oldest line goes first.
#include "analyzer/log_page.h"

#include <cstdio>

#include "analyzer/analyzer_page.h"
#include "res/DIALOG.h"
#include "workers/mci_helpers.h"

HWND hwndLogList = NULLHANDLE;

namespace {

// The result line's buffer; the logged commands' replies are short, a longer one is cut.
constexpr std::size_t kResultLineBytes = 292;

// The page thread writes the handle, workers read it while they log.
HWND logList() { return sharedLoad(hwndLogList); }

void addLine(PCSZ text) {
  const HWND list = logList();
  if (list == NULLHANDLE) return;
  const auto count = static_cast<LONG>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr)));
  if (count >= kMaxLogLines) WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(0), nullptr);
  WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<SHORT>(LIT_END)), MPFROMP(text));
}

}  // namespace

ULONG mciCommand(const AnalyzerState* context, PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify,
                 USHORT userParm) {
  if (context == nullptr) return mciSend(command, reply, replyLength, hwndNotify, userParm);
  addLine(command);
  const ULONG rc = mciSend(command, reply, replyLength, hwndNotify, userParm);
  const auto hrc = static_cast<long>(static_cast<SHORT>(rc >> 16));
  const auto lrc = static_cast<long>(rc & 0xFFFF);
  char line[kResultLineBytes];
  if (reply != nullptr) {
    std::snprintf(line, sizeof line, "HRC=%ld LRC=%ld [RECV=%s]", hrc, lrc, reply);
  } else {
    std::snprintf(line, sizeof line, "HRC=%ld LRC=%ld", hrc, lrc);
  }
  addLine(line);
  return rc;
}

void LogLine(PCSZ text) { addLine(text); }

void ClearLog() {
  const HWND list = logList();
  if (list != NULLHANDLE) WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
}

MRESULT EXPENTRY MMSETUPPAGEDLGPROC4(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      sharedStore(hwndLogList, WinWindowFromID(hwnd, IDC_LOG_LIST));
      break;
    case WM_CLOSE:
      return nullptr;  // the page stays in its notebook
    case WM_DESTROY:
      // Later commands still reach the device; they are just no longer shown anywhere.
      if (logList() == WinWindowFromID(hwnd, IDC_LOG_LIST)) sharedStore(hwndLogList, HWND{NULLHANDLE});
      break;
    default:
      break;
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
