// The routines of the PCM File Setup page. Each takes the page window.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "os2/types.h"

// Per-window data, in window word QWL_USER from initialisation to destruction.
struct SetupPageData {
  HWND hwndHelp;
  // What each control of the settings table showed when the page was last loaded or saved, in
  // table order: closing stores only what differs, so a setting changed elsewhere meanwhile stays.
  std::vector<std::string> stored;
};

void LoadSetupPage(HWND hwndPage);
void SaveSetupPage(HWND hwndPage);
// Stores the controls the user changed since the page was last loaded or saved; what it merely
// shows is left as the profile has it.
void SaveChangedSetupPage(HWND hwndPage);

// Item id 0 means the window itself.
void LoadItemText(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem, PCSZ pszDefault);
void SaveItemText(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem);
void LoadItemCheck(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem, LONG lDefault);
void SaveItemCheck(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem);
// Appends each entry of a table that ends with a null entry.
void FillItemList(HWND hwndList, LONG lPosition, const PCSZ* table);

// Sets bits, rate and channels from the words of the "Extend Convert" text.
void ApplyConvertKeywords(HWND hwndPage);
void StepFrequency(HWND hwndPage, bool up);
void CalcSecondsToBytes(HWND hwndPage);
void ResetSetupPage(HWND hwndPage);
