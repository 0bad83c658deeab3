// Positions, the edit area and flags: clicks into the channel windows, the cursor buttons, the
// edit spin buttons, and moving a running playback. All on the page's thread.
#pragma once

#include "analyzer_state.h"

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
