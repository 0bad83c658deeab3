// The PCM File Analyzer page (template 500) and the log page (template 600), exported by name.
#pragma once

#include "setup/exports.h"

MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC3(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC4(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
