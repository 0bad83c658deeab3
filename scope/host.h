// The standalone program: the four pages of the page library in a notebook of its own, file
// names from the command line handed to the analyzer page.
#pragma once

#include "os2/types.h"
#include "pm/win.h"

inline constexpr ULONG kHostPages = 20;
inline constexpr ULONG kHostProcs = 4;
// Re-places the notebook; posted to the frame on every move and size.
inline constexpr ULONG UM_LAYOUT = WM_USER;
// Posted to the analyzer page with mp1 pointing to a path.
inline constexpr ULONG UM_OPENFILE_HOST = 0x1521;
// Sent to the analyzer page before the frame closes (mp1 the frame, mp2 1 when a signal asked);
// FALSE keeps the frame open: the page asked the user, or closes the frame itself after a save.
inline constexpr ULONG UM_QUERYCLOSE_HOST = 0x1522;

struct HostState {
  HAB hab;
  HMQ hmq;
  QMSG qmsg;
  ULONG fJapanese;
  HPOINTER hptrIcon;
  HWND hwndFrame;
  HWND hwndNotebook;
  HWND ahwndPage[kHostPages];
  ULONG aulPageId[kHostPages];
  HMODULE hmodPages;
  PFNWP apfnPageProc[kHostProcs];
};

inline constexpr int kHostExitOk = 0;
inline constexpr int kHostExitNoState = 1;

// Start-up up to the message loop: the frame, the notebook and its pages shown, the files of
// the command line posted. Null when the state record cannot be had; a state without a frame
// when the page library could not be loaded (the message box has been shown then).
// moduleNames: the names the page library is loaded by, in order (a test names one that does
// not exist).
inline constexpr PCSZ kPageModuleNames[] = {"TELVASET.DLL", "TELVASET", nullptr};
HostState* HostStart(int argc, char** argv, const PCSZ* moduleNames = kPageModuleNames);
// The message loop, until WM_QUIT (posted by the frame's WM_CLOSE).
void HostRun(HostState* host);
// Destroys the windows in order and releases the record.
void HostShutdown(HostState* host);
