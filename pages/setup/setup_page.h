// The routines of the PCM File Setup page. Each takes the page window.
#pragma once

#include <span>

#include "os2/types.h"

// Per-window data, in window word QWL_USER from initialisation to destruction.
struct SetupPageData {
  HWND hwndHelp;
};

void LoadSetupPage(HWND hwndPage);
void SaveSetupPage(HWND hwndPage);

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
