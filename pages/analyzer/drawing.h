// The two channel windows: per-column peaks, the edit area, flags and the position cursor,
// drawn through presentation spaces from the page's thread and from workers.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "analyzer/analyzer_state.h"
#include "pm/gpi.h"

// Flags: a colour of their own, apart from the green waveform and its dark green zero line (the
// cursor takes this colour only while recording, when flags are not drawn over it).
inline constexpr LONG kFlagColour = CLR_PINK;

// The presentation spaces of both channel windows for one piece of drawing, from the page's
// thread or a worker's; released at the end of the scope.
class ChannelSpaces {
 public:
  explicit ChannelSpaces(HWND hwndPage);
  ChannelSpaces(HWND channel1, HWND channel2)
      : hps1_(WinGetPS(channel1)), hps2_(WinGetPS(channel2)) {}
  ~ChannelSpaces() {
    if (hps1_ != NULLHANDLE) WinReleasePS(hps1_);
    if (hps2_ != NULLHANDLE) WinReleasePS(hps2_);
  }
  ChannelSpaces(const ChannelSpaces&) = delete;
  ChannelSpaces& operator=(const ChannelSpaces&) = delete;

  bool ok() const { return hps1_ != NULLHANDLE && hps2_ != NULLHANDLE; }
  HPS first() const { return hps1_; }
  HPS second() const { return hps2_; }

 private:
  HPS hps1_;
  HPS hps2_;
};

// The two channel windows in device pixels (position and size, from the page's bottom left) and
// the ratio they were taken at: one column for every device pixel of the width.
void QueryChannelWindows(HWND hwndPage, SWP* channel1, SWP* channel2, FIXED* ratio);
// The record's ratio (1 for a record set up by hand) and a length or a point of the page in
// pixels (a mouse point, a place of a label) in device pixels, the channel windows' units.
FIXED PixelRatio(const AnalyzerState* st);
inline LONG ToDevicePels(const AnalyzerState* st, LONG pels) {
  return DevicePels(pels, PixelRatio(st));
}

// A full-height line in one column of both windows; nothing outside 0..width-1.
void DrawMarker(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column, LONG color);
// One column of both windows: background, zero-line dot, waveform line in the colour given
// (white for a file that cannot be positioned).
void PaintColumn(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column, LONG color);
// One column as a full redraw paints it: the cursor, an edit mark or a flag where there is one,
// else the column itself.
void DrawColumn(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column);
// Every column of both windows with all marks.
void RedrawChannels(const AnalyzerState* st, HWND hwndPage);

// The column peaks of 256 bytes of sample data (8-bit: even bytes channel 1, odd channel 2;
// 16-bit: first word of each 4 bytes channel 1, second channel 2); other sizes leave the column
// as it is. scale is the height of window 504 / 2^bits.
void ComputeColumnPeaks(AnalyzerState* st, LONG column, const BYTE* data, ULONG bitsPerSample,
                        double scale);
// The lowest and highest sample of each channel over a span of a column, in the samples' own
// integer units (8-bit ones already taken around 128); empty until a sample is taken.
struct SampleRange {
  std::int32_t max1 = INT32_MIN, min1 = INT32_MAX, max2 = INT32_MIN, min2 = INT32_MAX;
};
// Takes count samples of bytesPerSample (1 to 4, little-endian, 8-bit unsigned) from data; the
// stream's even samples are channel 1 and its odd ones channel 2, so firstIsEven says which
// channel the first sample here belongs to.
void TakeSamples(SampleRange& range, const BYTE* data, std::size_t count, ULONG bytesPerSample,
                 bool firstIsEven);
// A column's peaks from its range, mapped as the 256-byte peaks are (scale = height of window
// 504 / 2^bits); a channel without samples keeps the zero line.
void StoreColumnPeaks(AnalyzerState* st, LONG column, const SampleRange& range, double scale);
// Every entry of the four peak tables back to the zero line.
void ResetPeaks(AnalyzerState* st);

// Moves the cursor to a new column with its own presentation spaces: the old column repainted,
// the edit marks, the flags when asked, the cursor in its colour.
void MoveCursor(AnalyzerState* st, LONG column, BOOL withFlags, LONG color);
// The page's 100 ms timer tick: recording, saving and playback cursor blocks.
void TrackCursor(AnalyzerState* st);
