// Drawing into static controls, and timers.
//
// WinGetPS on a static control gives a presentation space over a pixel surface that the control
// shows. Drawing works from any thread, never waits for the window thread, and shows at the
// window thread's next turn. Coordinates are device pixels of the control (the screen's own: twice
// the window's pixels each way on a screen scaled by 2), y upwards from the bottom.
#pragma once

#include <cstdint>

#include "pm/win.h"

// A number with a fraction: 16 bits of each, 0x10000 is 1.
using FIXED = LONG;
inline constexpr FIXED kFixedOne = 0x10000;

// Device pixels per pixel of the screen the window is on (the toolkit's device-pixel ratio):
// kFixedOne on an ordinary screen, 2 * kFixedOne on one scaled by 2 (QT_SCALE_FACTOR=2, a HiDPI
// desktop). Window positions, sizes and mouse points are pixels; presentation spaces count device
// pixels. 0 for a handle that is no window.
FIXED WinQueryDevicePixelRatio(HWND hwnd);
// The device pixels of a length in pixels at a ratio, rounded to the nearest; a static rectangle
// cx by cy pixels has a presentation space of DevicePels(cx) by DevicePels(cy).
inline LONG DevicePels(LONG pels, FIXED ratio) {
  return static_cast<LONG>((static_cast<std::int64_t>(pels) * ratio + kFixedOne / 2) >> 16);
}

// Index colours of the default colour table.
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_BLUE = 1;
inline constexpr LONG CLR_RED = 2;
inline constexpr LONG CLR_PINK = 3;
inline constexpr LONG CLR_GREEN = 4;
inline constexpr LONG CLR_CYAN = 5;
inline constexpr LONG CLR_YELLOW = 6;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG CLR_DARKGRAY = 8;
inline constexpr LONG CLR_DARKBLUE = 9;
inline constexpr LONG CLR_DARKRED = 10;
inline constexpr LONG CLR_DARKPINK = 11;
inline constexpr LONG CLR_DARKGREEN = 12;
inline constexpr LONG CLR_DARKCYAN = 13;
inline constexpr LONG CLR_BROWN = 14;
inline constexpr LONG CLR_PALEGRAY = 15;

// The RGB value (0x00RRGGBB) of an index colour; -1 for an index the table does not have.
LONG GpiQueryRGBOfColor(LONG lColor);

inline constexpr BOOL GPI_OK = 1;
inline constexpr BOOL GPI_ERROR = 0;

// Null for a window that is not a static control.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL GpiSetColor(HPS hps, LONG lColor);
BOOL GpiMove(HPS hps, const POINTL* pptl);
// A line from the current position to the point, both ends included; the point becomes the
// current position.
LONG GpiLine(HPS hps, const POINTL* pptl);
LONG GpiSetPel(HPS hps, const POINTL* pptl);

// WM_TIMER (mp1: the timer id) is posted to the window every dtTimeout milliseconds; a tick
// not yet taken from the queue is not posted again. Returns the id, 0 on failure.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
