// Windows, messages and dialogs.
//
// Windows live on the window thread: the first thread of the process that creates a message
// queue. Any thread may call these functions; a call that touches a window from another
// thread runs on the window thread and waits for it there, as WinSendMsg does. A thread that
// is killed while it waits unwinds at once and its pending call is dropped.
#pragma once

#include "os2/types.h"
#include "pm/defs.h"

using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// A message result of two 16-bit halves (the drag-over answer, for one).
inline MRESULT MRFROM2SHORT(USHORT lo, USHORT hi) {
  return reinterpret_cast<MRESULT>(static_cast<ULONG_PTR>(lo) | (static_cast<ULONG_PTR>(hi) << 16));
}
inline USHORT SHORT2FROMMR(MRESULT mr) {
  return static_cast<USHORT>((reinterpret_cast<ULONG_PTR>(mr) >> 16) & 0xFFFF);
}
#define EXPENTRY

struct POINTL {
  LONG x;
  LONG y;
};

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
};
using PQMSG = QMSG*;

// Position and size of a window in pixels, relative to the bottom left corner of its parent.
struct SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
};
using PSWP = SWP*;

// Text buffer of BKM_QUERYTABTEXT and BKM_QUERYSTATUSLINETEXT.
struct BOOKTEXT {
  PSZ pString;
  ULONG textLen;
};

// RGB colour as a presentation parameter value: 0x00RRGGBB.
using RGB2 = LONG;

// ---- anchor blocks and message queues -------------------------------------------------------
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
// The anchor block of the thread that owns the window.
HAB WinQueryAnchorBlock(HWND hwnd);

// Removes the next posted message (hwndFilter 0 and msgFirst = msgLast = 0: any); waits for
// one. FALSE for WM_QUIT.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
inline constexpr ULONG PM_REMOVE = 1;
inline constexpr ULONG PM_NOREMOVE = 0;
// Like WinGetMsg without waiting: FALSE when no message is there.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- windows --------------------------------------------------------------------------------
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
// Sends WM_DESTROY to the window and then to each of its descendants, parents first, before any
// of them is gone. FALSE for a handle that is no longer a window.
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 bytes and a NUL, never splitting a character; returns the
// number of bytes copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
inline BOOL WinEnableControl(HWND hwndDlg, ULONG id, BOOL fEnable) {
  return WinEnableWindow(WinWindowFromID(hwndDlg, id), fEnable);
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);

// Window words: QWL_USER (pointer-sized), QWL_STYLE, QWS_ID.
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
// Changes the bits of flMask in a window word to those of flData. On QWL_STYLE the visible and
// disabled bits take effect at once.
BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);

// Presentation parameters. PP_FOREGROUNDCOLOR and PP_BACKGROUNDCOLOR take an RGB2; others are
// kept as given and can be read back.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);

// This window layer's form of an accelerator table: while the window is shown, each key typed
// anywhere in its top-level window (whichever control has the focus) sends it WM_COMMAND with
// the key's command and CMDSRC_ACCELERATOR. Replaces the window's earlier keys; FALSE for a
// handle that is no window.
BOOL WinSetAccelKeys(HWND hwnd, const ACCEL* keys, ULONG count);
ULONG WinQueryPresParam(HWND hwnd, ULONG id, ULONG cbBuf, PVOID pbBuf);

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- dialogs --------------------------------------------------------------------------------
// Loads dialog template idDlg of module hmod (0: the program itself), creates it and its
// controls, sends WM_INITDLG (mp1: the first control that takes the focus, mp2: pCreateParams)
// and shows it when the template is visible. With hwndParent HWND_DESKTOP it is a top-level
// window.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Runs a modal loop for the dialog until WinDismissDlg; returns the result given there.
ULONG WinProcessDlg(HWND hwndDlg);
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Hides the dialog and ends its modal loop; the window stays until WinDestroyWindow.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The multimedia extension's secondary windows: dialogs that live as pages or as windows of
// their own. WinDefSecondaryWindowProc is WinDefDlgProc except that a command never dismisses
// the window.
HWND WinLoadSecondaryWindow(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                            ULONG idDlg, PVOID pCreateParams);
MRESULT WinDefSecondaryWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
