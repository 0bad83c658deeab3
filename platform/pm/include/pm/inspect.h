// Looking at windows without a display: a JSON description of a window and its descendants,
// and a picture of it. Used by pmview and by tests; call on the window thread.
#pragma once

#include <string>

#include "os2/types.h"

class QWidget;

namespace pm {

// The Qt widget that shows a window (null for none), for driving it like a user in tests.
QWidget* widgetOf(HWND hwnd);

// {"class", "id", "hwnd", "text", "enabled", "visible", "x", "y", "cx", "cy", ...}, with the
// state of each control (check state, list items and selection, spin value and limits, slider
// position, notebook pages) and "children" in creation order. Texts are UTF-8.
std::string describeWindowTree(HWND hwnd);

// Renders the window (laid out and painted as on a screen) into a PNG file.
bool savePicture(HWND hwnd, const std::string& pngPath);

// Runs the window thread's pending work (posted messages, pending cross-thread calls, painting)
// for about the given time and until nothing is left to do; returns false after WM_QUIT.
bool pumpMessages(HAB hab, ULONG milliseconds);

}  // namespace pm
