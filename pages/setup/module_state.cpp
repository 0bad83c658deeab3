/*
 * Defines the page library's shared handles and flag, zero at start.
 */
#include "setup/module_state.h"

HMODULE hmodSelf = NULLHANDLE;
ULONG fJapaneseUi = 0;
HWND hwndSetupPage = NULLHANDLE;
HWND hwndProductPage = NULLHANDLE;
