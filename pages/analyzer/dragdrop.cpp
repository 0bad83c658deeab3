// Files dropped onto the analyzer page, and the file dialog of Open and Save. Only the path of a
// dropped file is used: the file itself is never moved or changed.
#include "analyzer/dragdrop.h"

#include <cstdio>
#include <cstring>

#include "res/DIALOG.h"

namespace {

constexpr PCSZ kRendering = "DRM_OS2FILE";
constexpr PCSZ kFormat = "DRF_UNKNOWN";
// The text the page shows for any path its 260-character fields cannot hold.

// Receives the path of each dropped item; the page copies it on UM_OPENFILE.
CHAR gDropPath[272];

// One byte more than the longest path, so that a name the query had to cut is seen as too long
// instead of naming another file.
constexpr ULONG kNameBuffer = kPathChars + 1;

ULONG queryName(HSTR hstr, CHAR (&buffer)[kNameBuffer]) { return DrgQueryStrName(hstr, sizeof buffer, buffer); }

}  // namespace

MRESULT DragOverFiles(PDRAGINFO pdinfo) {
  if (!DrgAccessDraginfo(pdinfo)) return MRFROM2SHORT(DOR_NODROP, 0);
  if (pdinfo->usOperation == DO_UNKNOWN) return MRFROM2SHORT(DOR_NEVERDROP, 0);
  if (pdinfo->usOperation == DO_DEFAULT) {
    const PDRAGITEM first = DrgQueryDragitemPtr(pdinfo, 0);
    CHAR container[kNameBuffer] = "";
    if (first == nullptr || queryName(first->hstrContainerName, container) == 0)
      return MRFROM2SHORT(DOR_NEVERDROP, 0);
  }
  const ULONG count = DrgQueryDragitemCount(pdinfo);
  for (ULONG i = 0; i < count; ++i) {
    const PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, i);
    if (item == nullptr) break;
    if (!(item->fsSupportedOps & DO_MOVEABLE)) return MRFROM2SHORT(DOR_NEVERDROP, DO_MOVE);
    if (!DrgVerifyRMF(item, kRendering, kFormat)) break;
  }
  // Move is named whatever the user chose; the window layer carries it out as a copy.
  return MRFROM2SHORT(DOR_DROP, DO_MOVE);
}

MRESULT DropFiles(HWND hwndPage, PDRAGINFO pdinfo) {
  if (!DrgAccessDraginfo(pdinfo)) return nullptr;
  if (pdinfo->usOperation != DO_MOVE || pdinfo->hwndSource == hwndPage) return nullptr;
  const ULONG count = DrgQueryDragitemCount(pdinfo);
  for (ULONG a = 0; a < count; ++a) {
    const PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, a);
    if (item == nullptr) break;
    CHAR container[kNameBuffer] = "";
    CHAR target[kNameBuffer] = "";
    const ULONG cchContainer = queryName(item->hstrContainerName, container);
    if (cchContainer == 0) break;
    const ULONG cchTarget = queryName(item->hstrTargetName, target);
    if (cchTarget == 0) break;
    // A path cut to fit would open some other file: the drop opens nothing.
    if (cchContainer + cchTarget >= kPathChars) {
      WinSetDlgItemText(hwndPage, IDC_AN_STATUS, kPathTooLong);
      break;
    }
    std::memcpy(gDropPath, container, cchContainer);
    std::memcpy(gDropPath + cchContainer, target, cchTarget);
    gDropPath[cchContainer + cchTarget] = '\0';
    WinSendMsg(hwndPage, UM_OPENFILE, MPFROMP(gDropPath), MPFROMLONG(count - a));
  }
  return nullptr;
}

ULONG AskFileName(HWND hwndOwner, PSZ buffer, PCSZ title, PFILEDLG pfd) {
  std::snprintf(pfd->szFullFile, sizeof pfd->szFullFile, "%s", buffer);
  if (title != nullptr) pfd->pszTitle = const_cast<PSZ>(title);
  if (WinFileDlg(HWND_DESKTOP, hwndOwner, pfd) == NULLHANDLE) return 1;
  if (pfd->lReturn != static_cast<LONG>(DID_OK)) return 2;
  std::snprintf(buffer, kPathChars, "%s", pfd->szFullFile);
  return 0;
}
