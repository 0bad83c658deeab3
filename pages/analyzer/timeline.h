// The time axis of the channel windows: positions as time and samples beside their bytes, the
// time scale over the channel windows, and the view (which bytes the columns show) that the
// zoom and the scroll bar change. Page thread only.
#pragma once

#include <string>

#include "analyzer/analyzer_state.h"

// The format that turns bytes into samples and time; FormatOf reads the page's format boxes.
struct SampleFormat {
  LONG frequency;
  LONG bitsPerSample;
  LONG channels;
};
SampleFormat FormatOf(const AnalyzerState* st);
// The sample frame that a byte position lies in; 0 for a format that names no frame size.
unsigned long long SampleAt(ULONG byte, const SampleFormat& f);
// The time of a byte position as "hh:mm:ss.mmm" (hours beyond 99 as they come); "" when the
// format has no rate.
std::string TimeText(ULONG byte, const SampleFormat& f);
// "00:01:02.345, sample 2752400" (Japanese: "00:01:02.345、サンプル 2752400"); "" as above.
std::string PositionText(ULONG byte, const SampleFormat& f, bool japanese);

// The tooltips of the cursor and edit spin buttons: what they hold and, once a file's format is
// known, its time and sample. Called on every timer tick; sets only what changed.
void ShowPositionTips(AnalyzerState* st);

// The time scale: labels over the top edge of the upper channel window, shown when the page
// is at least kTimeScaleHeight pixels taller than its template (the channel windows give the
// room up); at the template's size the page is the template. Placed and written again after
// every layout and every change of the view.
inline constexpr LONG kTimeScaleHeight = 14;
void ShowTimeScale(AnalyzerState* st);

// ---- the view -------------------------------------------------------------------------------
// The columns show the bytes from `start` on, perColumn a column. At zoom 1 start is 0 and
// perColumn the whole file's (the length / the width, rounded down to 8 bytes), as ever.
struct View {
  ULONG start;
  ULONG perColumn;
  bool operator==(const View&) const = default;
};
// The finest view: 8 bytes a column (whole frames of every layout up to 32-bit stereo).
inline constexpr ULONG kFinestPerColumn = 8;
View WholeView(ULONG length, LONG width);
// steps > 0 zooms in (half the bytes a column per step), < 0 out; the byte under `column` stays
// under it where the ends of the data allow.
View ZoomAround(const View& now, ULONG length, LONG width, LONG column, int steps);
// The view that shows the bytes from..to across the width (Ctrl+E: the edit area).
View ZoomToSpan(ULONG length, LONG width, ULONG from, ULONG to);
// The same zoom from another first byte, kept within the data.
View ScrollView(const View& now, ULONG length, LONG width, ULONG start);
// The column a byte lies in and the first byte of a column, in the current view; a byte before
// the view gives a negative column, one beyond it a column at or past the width.
LONG ColumnOf(const AnalyzerState* st, ULONG byte);
ULONG ByteOf(const AnalyzerState* st, LONG column);
