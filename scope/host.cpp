#include "host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogb.h"
#include "os2/dos.h"
#include "pm/closer.h"
#include "pm/dialog.h"
#include "pm/frame.h"
#include "shared/catalogue.h"
#include "shared/support.h"

namespace {

// The window position is kept with the settings, under a key of its own.
constexpr PCSZ kPositionKey = "TELVASCO_WINPOS";
constexpr PCSZ kLoadFailure =
    "TELVAIOP.DLL - ACCESS DENIED. THE APPLICATION (RIR Odiza Vazav & Adirazed) WAS ABORTED.";
constexpr PCSZ kLoadFailureCaption = "DLL LOAD ERROR";
constexpr ULONG kLoadFailureStyle = MB_OK | MB_ERROR | MB_SYSTEMMODAL | MB_MOVEABLE;

constexpr ULONG kNotebookStyle = BKS_TABBEDDIALOG | BKS_MAJORTABTOP | BKS_BACKPAGESTR;
constexpr USHORT kPageStyle = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;
constexpr ULONG kNotebookPresParam = 69;
constexpr LONG kNotebookPresValue = -42;

// The pages in notebook order: their procedures by name, and for each language a row of
// dialog ids ending with 0 and a parallel row of tab names.
constexpr PCSZ kProcNames[kHostProcs] = {"MMSETUPPAGEDLGPROC3", "MMSETUPPAGEDLGPROC4", "MMSETUPPAGEDLGPROC",
                                         "MMSETUPPAGEDLGPROC2"};
constexpr USHORT kDialogs[] = {500, 600, 100, 200, 0};
constexpr USHORT kDialogsJa[] = {500, 600, 400, 700, 0};
constexpr PCSZ kTabs[] = {"PCM File Analizer", "LOG", "Setup", "Product Info"};
constexpr PCSZ kTabsJa[] = {"PCMファイル解析", "ログ", "PCM転送設定", "製品情報"};

HostState* gHost = nullptr;

std::string printed(const char* format, auto... values) {
  char buffer[300] = "";
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

struct NotebookRect {
  LONG x, y, cx, cy;
};

// The frame's size here is its client area: the title bar and the sizing border that the 40
// pixels above the notebook were kept for are the desktop's, outside it. A few pixels are left,
// so that the tabs do not touch the title bar.
constexpr LONG kTopMargin = 4;

// The notebook sits above the title line and inside the frame's edges, whatever its size.
NotebookRect notebookRect(HWND frame) {
  SWP swpFrame{};
  SWP swpTitle{};
  WinQueryWindowPos(frame, &swpFrame);
  WinQueryWindowPos(WinWindowFromID(frame, IDC_HOST_TITLE), &swpTitle);
  NotebookRect r{};
  r.x = 10;
  r.y = swpTitle.y + swpTitle.cy + 8;
  r.cx = swpFrame.cx - 20;
  r.cy = swpFrame.cy - r.y - kTopMargin;
  return r;
}

// The pages are laid out for the dialog units of their templates; the notebook's tabs and
// status line take more room here than the placement rule leaves for them, so a frame whose
// notebook cannot show a whole page grows until it can (a page cut at its top hides the file
// name, the cursor and the edit area).
void growToHoldPages(const HostState& h) {
  LONG needX = 0;
  LONG needY = 0;
  for (ULONG k = 0; k < kHostProcs; ++k) {
    const USHORT id = (h.fJapanese ? kDialogsJa : kDialogs)[k];
    if (const DLGTEMPLATE* t = WinQueryDlgTemplate(h.hmodPages, id)) {
      const pm::PixelRect px = pm::dialogUnitsToPixels(0, 0, t->cx, t->cy);
      needX = std::max(needX, px.cx);
      needY = std::max(needY, px.cy);
    }
  }
  SWP page{};
  if (!h.ahwndPage[0] || !WinQueryWindowPos(h.ahwndPage[0], &page)) return;
  const LONG growX = std::max<LONG>(0, needX - page.cx);
  const LONG growY = std::max<LONG>(0, needY - page.cy);
  if (growX == 0 && growY == 0) return;
  SWP frame{};
  WinQueryWindowPos(h.hwndFrame, &frame);
  WinSetWindowPos(h.hwndFrame, HWND_TOP, frame.x, frame.y, frame.cx + growX, frame.cy + growY, SWP_SIZE);
}

MRESULT EXPENTRY HostFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (gHost) {
        gHost->hptrIcon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDI_TELVASCO);
        WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(gHost->hptrIcon), nullptr);
      }
      WinRestoreWindowPos(kSettingsApp, kPositionKey, hwnd);
      break;
    case WM_CLOSE:
      // The analyzer may hold a take not yet saved or a save not yet ended: it asks the user,
      // or waits and closes the frame again itself.
      if (gHost && gHost->ahwndPage[0] &&
          !LONGFROMMR(WinSendMsg(gHost->ahwndPage[0], UM_QUERYCLOSE_HOST, MPFROMHWND(hwnd),
                                 MPFROMLONG(LONGFROMMP(mp1) == pm::kCloseBySignal ? 1 : 0))))
        return nullptr;
      WinStoreWindowPos(kSettingsApp, kPositionKey, hwnd);
      if (gHost) WinDestroyPointer(gHost->hptrIcon);
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_ADJUSTWINDOWPOS:
    case WM_MINMAXFRAME: {
      const auto* swp = static_cast<const SWP*>(mp1);
      if (swp && (swp->fl & (SWP_SIZE | SWP_MOVE)) && gHost && hwnd == gHost->hwndFrame)
        WinPostMsg(hwnd, UM_LAYOUT, nullptr, nullptr);
      break;
    }
    case UM_LAYOUT:
      if (gHost && gHost->hwndNotebook) {
        const NotebookRect r = notebookRect(hwnd);
        WinSetWindowPos(gHost->hwndNotebook, HWND_TOP, r.x, r.y, r.cx, r.cy, SWP_SIZE | SWP_MOVE);
        growToHoldPages(*gHost);
      }
      break;
    case WM_COMMAND:
      // A key that would dismiss a dialog leaves this window open: it ends when it is closed.
      return nullptr;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void addSwitchEntry(HWND frame, PCSZ title) {
  SWCNTRL entry{};
  entry.hwnd = frame;
  entry.idProcess = static_cast<PID>(getpid());
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  const HSWITCH hsw = WinCreateSwitchEntry(WinQueryAnchorBlock(frame), &entry);
  std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", title);
  WinChangeSwitchEntry(hsw, &entry);
}

void insertPages(HostState* h) {
  const USHORT* dialogs = h->fJapanese ? kDialogsJa : kDialogs;
  const PCSZ* tabs = h->fJapanese ? kTabsJa : kTabs;
  ULONG n = 0;
  while (dialogs[n] != 0) ++n;
  const HWND title = WinWindowFromID(h->hwndFrame, IDC_HOST_TITLE);
  for (ULONG k = 0; k < n && k < kHostProcs; ++k) {
    const long page = static_cast<long>(k + 1);
    const long count = static_cast<long>(n);
    const std::string status =
        h->fJapanese ? printed("%ldページ中の%ldページ", count, page) : printed("page %ld of %ld", page, count);
    h->ahwndPage[k] = WinLoadDlg(h->hwndNotebook, h->hwndNotebook, h->apfnPageProc[k], h->hmodPages, dialogs[k], nullptr);
    h->aulPageId[k] = LONGFROMMR(WinSendMsg(h->hwndNotebook, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kPageStyle, BKA_LAST)));
    WinSendMsg(h->hwndNotebook, BKM_SETSTATUSLINETEXT, MPFROMLONG(h->aulPageId[k]), MPFROMP(status.c_str()));
    const std::string tab = printed("%s(~%ld)", tabs[k], page);
    WinSendMsg(h->hwndNotebook, BKM_SETTABTEXT, MPFROMLONG(h->aulPageId[k]), MPFROMP(tab.c_str()));
    WinSendMsg(h->hwndNotebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(h->aulPageId[k]), MPFROMHWND(h->ahwndPage[k]));
    WinSetWindowText(h->ahwndPage[k], status.c_str());
    const std::string progress =
        h->fJapanese ? printed("%sの関連づけを行いました。", status.c_str()) : printed("Relay - \"%s\" dialog.", status.c_str());
    WinSetWindowText(title, progress.c_str());
  }
  WinSetWindowText(title, kHostTitle);
}

// Options begin with "-" or "/". Here every absolute path begins with "/" too: an argument that
// holds another separator, or names something that exists, is a path and goes to the analyzer.
bool isOption(PCSZ arg) {
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  struct stat st{};
  return std::strchr(arg + 1, '/') == nullptr && stat(arg, &st) != 0;
}

void releaseState(HostState* h) {
  if (h->hmq) WinDestroyMsgQueue(h->hmq);
  if (h->hab) WinTerminate(h->hab);
  if (gHost == h) gHost = nullptr;
  MemFree(h);
}

}  // namespace

HostState* HostStart(int argc, char** argv, const PCSZ* moduleNames) {
  auto* h = static_cast<HostState*>(MemAlloc(sizeof(HostState)));
  if (!h) return nullptr;
  std::memset(h, 0, sizeof *h);
  gHost = h;
  h->hab = WinInitialize(0);
  h->hmq = WinCreateMsgQueue(h->hab, 0);

  char failed[260] = "";
  bool loaded = false;
  for (const PCSZ* name = moduleNames; *name && !loaded; ++name)
    loaded = DosLoadModule(failed, sizeof failed, *name, &h->hmodPages) == NO_ERROR;
  if (!loaded) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kLoadFailure, kLoadFailureCaption, 0, kLoadFailureStyle);
    return h;
  }
  for (ULONG i = 0; i < kHostProcs; ++i)
    DosQueryProcAddr(h->hmodPages, 0, kProcNames[i], reinterpret_cast<void**>(&h->apfnPageProc[i]));
  h->fJapanese = QueryJapaneseCp();

  h->hwndFrame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, HostFrameProc, NULLHANDLE, IDD_HOST_FRAME, nullptr);
  const NotebookRect r = notebookRect(h->hwndFrame);
  WinSetWindowText(h->hwndFrame, kHostTitle);
  h->hwndNotebook = WinCreateWindow(h->hwndFrame, WC_NOTEBOOK, "", kNotebookStyle, r.x, r.y, r.cx, r.cy, h->hwndFrame,
                                    HWND_TOP, IDC_HOST_NOTEBOOK, nullptr, nullptr);
  WinSetWindowBits(h->hwndNotebook, QWL_STYLE, WS_SYNCPAINT, WS_SYNCPAINT);
  insertPages(h);
  addSwitchEntry(h->hwndFrame, kHostTitle);
  LONG presValue = kNotebookPresValue;
  WinSetPresParam(h->hwndNotebook, kNotebookPresParam, sizeof presValue, &presValue);

  WinPostMsg(h->hwndFrame, UM_LAYOUT, nullptr, nullptr);
  WinShowWindow(h->hwndNotebook, TRUE);
  WinShowWindow(h->hwndFrame, TRUE);

  // Arguments live as long as the process, so the page may keep the pointer until it reads it.
  for (int i = 1; i < argc; ++i)
    if (!isOption(argv[i])) WinPostMsg(h->ahwndPage[0], UM_OPENFILE_HOST, MPFROMP(argv[i]), nullptr);
  return h;
}

void HostRun(HostState* h) {
  if (!h->hwndFrame) return;
  while (WinGetMsg(h->hab, &h->qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(h->hab, &h->qmsg);
}

void HostShutdown(HostState* h) {
  if (h->hwndFrame) {
    WinDismissDlg(h->hwndFrame, 1);
    WinDestroyWindow(h->hwndNotebook);
    // Pages already gone with the notebook are refused by the window layer.
    for (ULONG k = 0; k < kHostPages; ++k)
      if (h->ahwndPage[k]) WinDestroyWindow(h->ahwndPage[k]);
    WinDestroyWindow(h->hwndFrame);
  }
  releaseState(h);
}
