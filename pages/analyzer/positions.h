// Positions, the edit area and flags: clicks into the channel windows, the cursor buttons, the
// edit spin buttons, and moving a running playback. All on the page's thread.
#pragma once

#include "analyzer/analyzer_state.h"

enum class ClickKind { Position = 0, SelectTrack = 1, ToggleFlag = 2 };

// WM_BUTTON1CLICK / WM_BUTTON1DBLCLK / WM_BUTTON2DBLCLK with the point of mp1 (page coordinates).
void WaveformClick(AnalyzerState* st, ClickKind kind, MPARAM mp1);
// Toggles a flag at a column and byte: removes those within 2 columns (low beep) or inserts one
// in order (high beep); a 100th flag is refused with the low beep.
void ToggleFlag(AnalyzerState* st, LONG column, ULONG byte);
// Head (557), Tail (558), Flag (559), << (521), >> (522).
void PositionCommand(AnalyzerState* st, USHORT id);
// SPBN_CHANGE of the edit start (519) or edit end (520) spin button.
void EditSpinChanged(AnalyzerState* st, USHORT id);
// Stop, seek to position and play again; `toEnd` plays without an end (>>); the final status.
void RepositionPlayback(AnalyzerState* st, BOOL toEnd, PCSZ finalStatus);

// The position spin buttons (their value is a byte position). Setting a value raises SPBN_CHANGE
// on the page's thread, which is how the edit area follows.
ULONG SpinValue(HWND hwndSpin);
void SetSpinValue(HWND hwndSpin, ULONG value);
void SetSpinLimits(HWND hwndSpin, ULONG lower, ULONG upper);

// ---- the page on a window larger than its template ---------------------------------------
// The peak tables hold this many columns whatever the channel windows' width, so a new width
// never reallocates them under a worker that draws; the channel windows grow no wider.
inline constexpr LONG kMostColumns = 8192;
// At WM_INITDLG: the controls' places in the template, which every later layout starts from.
void RememberLayout(const AnalyzerState* st);
// WM_SIZE: the channel windows take the room beyond the template (width, and height shared
// between them), every other control keeps its size and its distance to the nearest edge of its
// block; at the template's size everything is where the template puts it. Then MapColumns.
void LayoutPage(AnalyzerState* st, LONG cx, LONG cy);
// After the channel windows changed size: the columns, bytesPerColumn (from the new width), the
// zero line, the marks' and flags' columns from their bytes, a flat picture refined again from
// the file, a redraw. Left for later while an analysis runs (it maps the columns itself); the
// page's timer calls MapPendingColumns, which does it then.
void MapColumns(AnalyzerState* st);
void MapPendingColumns(AnalyzerState* st);

// ---- the view: zoom, scroll and drag ------------------------------------------------------------
// The scroll bar (created hidden at WM_INITDLG) lies over the foot of the lower channel window
// while the view is zoomed in, and is hidden at zoom 1.
inline constexpr LONG kScrollBarHeight = 12;
// A left-button drag selects once the pointer has gone this many pixels from where it went down
// (columns at ratio 1; a hand shakes as far on any screen).
inline constexpr LONG kDragPixels = 3;
// The marks' and flags' columns from their bytes in the view, and the flags' end entry.
void remapMarks(AnalyzerState* st);
void showScrollBar(AnalyzerState* st);
// Shows the columns as the view says: the marks follow, the picture is refined again.
struct View;
void SetView(AnalyzerState* st, const View& v);
// WM_MOUSEWHEEL: with Ctrl over the channel windows, zooms around the pointer.
void WheelZoom(AnalyzerState* st, MPARAM mp1, MPARAM mp2);
// Ctrl+E (IDC_AN_ZOOM_EDIT) zooms to the edit area, Ctrl+0 (IDC_AN_ZOOM_WHOLE) shows the whole
// file: keys of the page's window whichever control has the focus (SetViewKeys, at WM_INITDLG).
void ViewCommand(AnalyzerState* st, USHORT id);
void SetViewKeys(const AnalyzerState* st);
// WM_HSCROLL of the scroll bar: the view from the bar's position.
void ViewScrolled(AnalyzerState* st, MPARAM mp2);
// WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_BUTTON1UP: a drag across the channel windows sets the edit
// area from where it began to where the pointer is, in one move; a click stays a click.
void DragPress(AnalyzerState* st, MPARAM mp1);
void DragMove(AnalyzerState* st, MPARAM mp1);
void DragRelease(AnalyzerState* st, MPARAM mp1);

// Tooltips, in the page's language, on the controls whose text is a sign or an abbreviation.
void ShowControlTips(const AnalyzerState* st);
