// Dialog templates and the resources a module carries.
//
// A template is plain constant data: the dialog's own record and one record per control, in
// creation (and tab) order. Positions and sizes are dialog units with the origin at the bottom
// left corner of the dialog, y upwards; the window layer converts them with one scale
// (pm::dialogUnitsToPixels).
//
// A module (a program or a library loaded with DosLoadModule) carries its resources by
// exporting one function with C linkage named PMQUERYRESOURCES (see PM_RESOURCE_ENTRY) that
// returns its resource table. WinLoadDlg finds it with DosQueryProcAddr in the module; for
// module 0 it looks in the program itself, which then has to export its symbols (CMake:
// ENABLE_EXPORTS ON).
#pragma once

#include <span>

#include "os2/types.h"
#include "pm/defs.h"

// Class data of a slider control: the number of positions of its scale.
struct SLDCDATA {
  ULONG cbSize;
  USHORT usScale1Increments;
  USHORT usScale1Spacing;
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
};

struct DLGITEM {
  const char* pszClass;  // WC_STATIC, WC_BUTTON, ...
  USHORT id;
  const char* pszText;   // UTF-8; "~" marks the mnemonic of buttons
  ULONG flStyle;         // WS_ bits and the class's own bits
  SHORT x, y, cx, cy;    // dialog units; a combination box's height includes its list
  const void* pCtlData = nullptr;  // class data: SLDCDATA for a slider
};

struct DLGTEMPLATE {
  USHORT id;
  const char* pszText;
  ULONG flStyle;         // WS_ and FS_ bits; WS_VISIBLE shows the dialog once it is loaded
  ULONG flCreateFlags;   // FCF_ frame controls of a top-level dialog
  SHORT x, y, cx, cy;
  std::span<const DLGITEM> items;
};

// Raw data resource (an id and its bytes).
struct RCDATA {
  USHORT id;
  const void* pData;
  ULONG cb;
};

// An icon: PNG bytes.
struct POINTERRES {
  USHORT id;
  const unsigned char* pPng;
  ULONG cb;
};

struct PMRESOURCES {
  std::span<const DLGTEMPLATE* const> dialogs;
  std::span<const RCDATA> rcdata;
  std::span<const POINTERRES> pointers;
};

using PFNQUERYRESOURCES = const PMRESOURCES* (*)();
inline constexpr const char* PM_RESOURCE_ENTRY = "PMQUERYRESOURCES";

// Finds a dialog template of a module; null when the module has none with that id.
const DLGTEMPLATE* WinQueryDlgTemplate(HMODULE hmod, ULONG idDlg);
// Raw data of a module: the size in *pcb, null when missing.
const void* WinQueryResourceData(HMODULE hmod, ULONG id, PULONG pcb);

namespace pm {

// The one scale of the dialog units: pixels per unit across and up, at the desktop's logical
// resolution (a display scaled by 2 draws every logical pixel with four).
inline constexpr double kPixelsPerUnitX = 1.75;
inline constexpr double kPixelsPerUnitY = 2.0;

struct PixelRect {
  LONG x, y, cx, cy;
};
constexpr LONG unitsToPixels(LONG units, double scale) {
  const double v = units * scale;
  return static_cast<LONG>(v >= 0 ? v + 0.5 : v - 0.5);
}
// Edges are converted, not sizes, so that controls that meet in units meet in pixels.
constexpr PixelRect dialogUnitsToPixels(LONG x, LONG y, LONG cx, LONG cy) {
  const LONG left = unitsToPixels(x, kPixelsPerUnitX);
  const LONG bottom = unitsToPixels(y, kPixelsPerUnitY);
  return {left, bottom, unitsToPixels(x + cx, kPixelsPerUnitX) - left,
          unitsToPixels(y + cy, kPixelsPerUnitY) - bottom};
}

}  // namespace pm
