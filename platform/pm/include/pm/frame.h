// Frames on the desktop: stored positions, message boxes, the task list, icons.
#pragma once

#include "pm/win.h"

// ---- window positions -----------------------------------------------------------------------
// Stores the frame's position, size and state in the user profile under the application and
// key; the stored form is ours (a versioned binary record).
BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
// Restores what WinStoreWindowPos stored; FALSE (and nothing changes) when nothing usable is
// stored.
BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);

// ---- message boxes --------------------------------------------------------------------------
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_OKCANCEL = 0x0001;
inline constexpr ULONG MB_YESNOCANCEL = 0x0003;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_BUTTONMASK = 0x000F;
inline constexpr ULONG MB_INFORMATION = 0x0030;
inline constexpr ULONG MB_ERROR = 0x0040;
inline constexpr ULONG MB_WARNING = 0x0020;
inline constexpr ULONG MB_ICONMASK = 0x00F0;
inline constexpr ULONG MB_APPLMODAL = 0x0000;
inline constexpr ULONG MB_SYSTEMMODAL = 0x1000;
inline constexpr ULONG MB_MOVEABLE = 0x4000;

inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// A modal message box; returns the MBID_ of the button pressed. The buttons are worded in
// Japanese while a Japanese code page is in use.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- the task list --------------------------------------------------------------------------
using HSWITCH = LHANDLE;
using HPROGRAM = LHANDLE;
inline constexpr ULONG MAXNAMEL = 60;
inline constexpr ULONG SWL_INVISIBLE = 1;
inline constexpr ULONG SWL_GRAYED = 2;
inline constexpr ULONG SWL_VISIBLE = 4;
inline constexpr ULONG SWL_NOTJUMPABLE = 1;
inline constexpr ULONG SWL_JUMPABLE = 2;

struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  CHAR szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
};
using PSWCNTRL = SWCNTRL*;

// The entry names the frame in the desktop's task list by its title (the window title).
HSWITCH WinCreateSwitchEntry(HAB hab, const SWCNTRL* pswctl);
ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl);

// ---- icons ----------------------------------------------------------------------------------
// An icon (pointer) resource of a module (0: the program); WM_SETICON (mp1: the pointer) gives
// it to a frame.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);
