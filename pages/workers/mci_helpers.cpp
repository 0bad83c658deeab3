// STUB: owned by the analyzer machinery (device helpers).
#include "mci/mci.h"
#include "mci_helpers.h"

ULONG mciSend(PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify, USHORT userParm) {
  return mciSendString(command, reply, replyLength, hwndNotify, userParm);
}
ULONG mciStopClose() { return 0; }
ULONG mciPlayOnce(PCSZ) { return 0; }
ULONG mciQueryPosition() { return 0; }
void EditorWorker(ULONG_PTR) {}
ULONG RunProgramWait(PCSZ, PCSZ, PCSZ) { return 0; }
