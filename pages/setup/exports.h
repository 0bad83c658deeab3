// The entries the page library exports by name. Hosts find them with DosQueryProcAddr; this
// header only gives their types to the library itself and its tests.
#pragma once

#include "mmsetup/setup_page.h"
#include "os2/types.h"
#include "pm/win.h"

// Creates the settings page and the product page and appends them to the host's notebook
// (a PFNINSERTSETUPPAGE). The settings page, or 0 when it could not be created.
MODULE_EXPORT HWND EXPENTRY INSERTMMSETUPPAGE(const SetupHostRecord* pHost);

// The PCM File Setup page (templates 100 and 400).
MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The product information page (templates 200 and 700).
MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC2(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
