// STUB: owned by drag and drop.
#include "dragdrop.h"

MRESULT DragOverFiles(PDRAGINFO) { return MRFROM2SHORT(DOR_NODROP, 0); }
MRESULT DropFiles(HWND, PDRAGINFO) { return nullptr; }
ULONG AskFileName(HWND, PSZ, PCSZ, PFILEDLG) { return 1; }
