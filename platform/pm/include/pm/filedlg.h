// The standard file dialog: open and save-as, with a type list and an initial name or pattern.
// Patterns (*.WAV) match names in any letter case.
#pragma once

#include <string>

#include "pm/win.h"

using PAPSZ = PSZ*;  // an array of texts ending with a null pointer

inline constexpr ULONG FDS_CENTER = 0x0001;
inline constexpr ULONG FDS_FILTERUNION = 0x0004;
inline constexpr ULONG FDS_HELPBUTTON = 0x0008;
inline constexpr ULONG FDS_MODELESS = 0x0040;
inline constexpr ULONG FDS_INCLUDE_EAS = 0x0080;
inline constexpr ULONG FDS_OPEN_DIALOG = 0x0100;
inline constexpr ULONG FDS_SAVEAS_DIALOG = 0x0200;
inline constexpr ULONG FDS_MULTIPLESEL = 0x0400;
inline constexpr ULONG FDS_ENABLEFILELB = 0x0800;

// lSRC when the chosen path does not fit szFullFile: the dialog then ends with DID_ERROR
// instead of handing back a cut path that names another file.
inline constexpr LONG FDS_ERR_PATH_TOO_LONG = 1;

struct FILEDLG {
  ULONG cbSize;
  ULONG fl;
  ULONG ulUser;
  LONG lReturn;  // DID_OK when the user chose a file, DID_CANCEL when not
  LONG lSRC;
  PSZ pszTitle;
  PSZ pszOKButton;
  PFNWP pfnDlgProc;
  PSZ pszIType;  // the type shown first
  PAPSZ papszITypeList;  // "Name (*.A;*.B)" entries
  PSZ pszIDrive;
  PAPSZ papszIDriveList;
  HMODULE hMod;
  CHAR szFullFile[CCHMAXPATH];  // in: a name, a path or patterns ("*.WAV;*.PCM"); out: the path
  PAPSZ papszFQFilename;
  ULONG ulFQFCount;
  USHORT usDlgId;
  SHORT x;
  SHORT y;
  SHORT sEAType;
};
using PFILEDLG = FILEDLG*;

// Runs the dialog modally; returns a window handle (nonzero) when it was shown, 0 when not.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);

namespace pm {
// A pattern that matches in any letter case: "*.wav" -> "*.[wW][aA][vV]".
std::string anyCasePattern(const std::string& pattern);
}  // namespace pm
