// The analyzer's record, the one way workers start, and the small control helpers every worker
// uses to reach the page.
#include <cstdio>

#include "analyzer/analyzer_state.h"
#include "os2/dos.h"
#include "res/DIALOG.h"
#include "shared/support.h"

namespace {
AnalyzerState gState;
}  // namespace

AnalyzerState* analyzerState() { return &gState; }

void startWorker(PTID ptid, PFNTHREAD worker, ULONG cbStack) {
  // Results are not examined: a worker that could not start leaves its id at 0, which every
  // busy test reads as "not running".
  DosCreateThread(ptid, worker, reinterpret_cast<ULONG_PTR>(&gState), CREATE_SUSPENDED, cbStack);
  DosResumeThread(*ptid);
}

WorkerQueue::WorkerQueue() : hab_(WinInitialize(0)), hmq_(WinCreateMsgQueue(hab_, 0)) {}

WorkerQueue::~WorkerQueue() {
  WinDestroyMsgQueue(hmq_);
  WinTerminate(hab_);
}

void setStatus(const AnalyzerState* st, PCSZ text) { WinSetDlgItemText(st->hwndPage, IDC_AN_STATUS, text); }

void enableControl(const AnalyzerState* st, USHORT id, BOOL enable) {
  WinEnableWindow(WinWindowFromID(st->hwndPage, id), enable);
}

LONG controlNumber(const AnalyzerState* st, USHORT id) {
  char buf[299] = "";
  WinQueryDlgItemText(st->hwndPage, id, sizeof buf, buf);
  return DecimalToLong(buf);
}
