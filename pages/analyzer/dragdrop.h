// Files dropped onto the page, and the file dialog for Open and Save.
#pragma once

#include "analyzer/analyzer_state.h"
#include "pm/drg.h"
#include "pm/filedlg.h"

// The DM_DRAGOVER answer: drop indicator in the low, operation in the high 16 bits.
MRESULT DragOverFiles(PDRAGINFO pdinfo);
// DM_DROP: sends UM_OPENFILE for each item (container name + target name); always 0.
MRESULT DropFiles(HWND hwndPage, PDRAGINFO pdinfo);
// 0 when the user confirmed a file (its path in buffer, at least 260 bytes), 1 when the dialog
// did not open, 2 when the user cancelled.
ULONG AskFileName(HWND hwndOwner, PSZ buffer, PCSZ title, PFILEDLG pfd);
