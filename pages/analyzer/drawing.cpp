// The two channel windows: per-column peaks, the edit area, flags and the position cursor.
//
// The windows are plain filled rectangles; whoever changes the picture draws straight into
// them through presentation spaces, from the page's thread or from a worker, without a lock:
// the window layer keeps each surface whole, and the next full redraw makes the picture
// consistent again. Drawing into a channel window repaints only that window, never the page,
// so the page's WM_PAINT -> WM_USER -> redraw chain ends after one round.
#include "analyzer/drawing.h"

#include <algorithm>
#include <cstring>

#include "analyzer/positions.h"
#include "analyzer/timeline.h"
#include "res/DIALOG.h"

namespace {

LONG columnCount(const AnalyzerState* st) { return st->swpChannel1.cx; }

bool inside(const AnalyzerState* st, LONG column) { return column >= 0 && column < columnCount(st); }

void verticalLine(HPS hps, LONG x, LONG yFrom, LONG yTo) {
  const POINTL from{x, yFrom};
  const POINTL to{x, yTo};
  GpiMove(hps, &from);
  GpiLine(hps, &to);
}

bool isFlagColumn(const AnalyzerState* st, LONG column) {
  const ULONG count = std::min<ULONG>(sharedLoad(st->flagCount), kMaxFlags);
  for (ULONG i = 0; i < count; ++i)
    if (sharedLoad(st->flagColumn[i]) == column) return true;
  return false;
}

LONG cursorColour(const AnalyzerState* st) {
  if (sharedLoad(st->tidRecord) != 0) return CLR_PINK;
  if (sharedLoad(st->tidPlay) != 0) return CLR_CYAN;
  return CLR_YELLOW;
}

// The y of one channel's value: truncated towards zero, as a 16-bit number, on the zero line.
SHORT toY(double v, SHORT centerY) {
  return static_cast<SHORT>(static_cast<SHORT>(static_cast<LONG>(v)) + centerY);
}

}  // namespace

void QueryChannelWindows(HWND hwndPage, SWP* channel1, SWP* channel2, FIXED* ratio) {
  const HWND one = WinWindowFromID(hwndPage, IDC_AN_CHANNEL1);
  const FIXED asked = WinQueryDevicePixelRatio(one);
  const FIXED r = asked > 0 ? asked : kFixedOne;
  const auto query = [r](HWND h, SWP* swp) {
    WinQueryWindowPos(h, swp);
    swp->x = DevicePels(swp->x, r);
    swp->y = DevicePels(swp->y, r);
    swp->cx = DevicePels(swp->cx, r);
    swp->cy = DevicePels(swp->cy, r);
  };
  query(one, channel1);
  query(WinWindowFromID(hwndPage, IDC_AN_CHANNEL2), channel2);
  // The peak tables hold no more columns, whatever the screen (the layout keeps the windows
  // narrower at any usual ratio).
  channel1->cx = std::min(channel1->cx, kMostColumns);
  channel2->cx = std::min(channel2->cx, kMostColumns);
  *ratio = r;
}

FIXED PixelRatio(const AnalyzerState* st) {
  const FIXED r = sharedLoad(st->pixelRatio);
  return r > 0 ? r : kFixedOne;
}

ChannelSpaces::ChannelSpaces(HWND hwndPage)
    : ChannelSpaces(WinWindowFromID(hwndPage, IDC_AN_CHANNEL1),
                    WinWindowFromID(hwndPage, IDC_AN_CHANNEL2)) {}

void DrawMarker(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column, LONG color) {
  if (!inside(st, column)) return;
  GpiSetColor(hps1, color);
  GpiSetColor(hps2, color);
  verticalLine(hps1, column, 0, st->swpChannel1.cy - 1);
  verticalLine(hps2, column, 0, st->swpChannel2.cy - 1);
}

void PaintColumn(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column, LONG color) {
  if (!inside(st, column)) return;
  // Unsigned, so an edit end that is not set yet (0) leaves everything outside.
  const auto c = static_cast<ULONG>(column);
  const bool inEditArea = static_cast<ULONG>(sharedLoad(st->editStartColumn)) <= c &&
                          c <= static_cast<ULONG>(sharedLoad(st->editEndColumn));
  DrawMarker(st, hps1, hps2, column, inEditArea ? CLR_DARKBLUE : CLR_BLACK);

  GpiSetColor(hps1, CLR_DARKGREEN);
  GpiSetColor(hps2, CLR_DARKGREEN);
  const POINTL zero1{column, st->swpChannel1.cy / 2};
  const POINTL zero2{column, st->swpChannel2.cy / 2};
  GpiSetPel(hps1, &zero1);
  GpiSetPel(hps2, &zero2);

  const LONG line = (sharedLoad(st->ioFlags) & MMIO_CANSEEKTRANSLATED) != 0 ? color : CLR_WHITE;
  GpiSetColor(hps1, line);
  GpiSetColor(hps2, line);
  // No tables (page not created or already gone): the column stays without its waveform.
  if (st->peakMax1 != nullptr && st->peakMin1 != nullptr)
    verticalLine(hps1, column, sharedLoad(st->peakMax1[column]), sharedLoad(st->peakMin1[column]));
  if (st->peakMax2 != nullptr && st->peakMin2 != nullptr && column < st->swpChannel2.cx)
    verticalLine(hps2, column, sharedLoad(st->peakMax2[column]), sharedLoad(st->peakMin2[column]));
}

void DrawColumn(const AnalyzerState* st, HPS hps1, HPS hps2, LONG column) {
  if (column == sharedLoad(st->cursorColumn)) {
    DrawMarker(st, hps1, hps2, column, cursorColour(st));
  } else if (column == sharedLoad(st->editEndColumn)) {
    DrawMarker(st, hps1, hps2, column, CLR_RED);
  } else if (column == sharedLoad(st->editStartColumn)) {
    DrawMarker(st, hps1, hps2, column, CLR_BLUE);
  } else if (isFlagColumn(st, column)) {
    DrawMarker(st, hps1, hps2, column, kFlagColour);
  } else {
    PaintColumn(st, hps1, hps2, column, CLR_GREEN);
  }
}

void RedrawChannels(const AnalyzerState* st, HWND hwndPage) {
  const ChannelSpaces ps(hwndPage);
  if (!ps.ok()) return;
  for (LONG column = 0; column < columnCount(st); ++column)
    DrawColumn(st, ps.first(), ps.second(), column);
}

void ComputeColumnPeaks(AnalyzerState* st, LONG column, const BYTE* data, ULONG bitsPerSample, double scale) {
  if (!inside(st, column) || data == nullptr || st->peakMax1 == nullptr || st->peakMin1 == nullptr ||
      st->peakMax2 == nullptr || st->peakMin2 == nullptr || column >= st->swpChannel2.cx) {
    return;
  }
  if (bitsPerSample != 8 && bitsPerSample != 16) return;
  const SHORT centerY = st->centerY;
  double max1 = -centerY, min1 = centerY, max2 = -centerY, min2 = centerY;
  const auto take = [](double v, double& max, double& min) {
    if (v > max) max = v;
    if (v < min) min = v;
  };
  constexpr ULONG kColumnBytes = 256;
  if (bitsPerSample == 8) {
    // Unsigned samples around 128; even bytes are channel 1, odd bytes channel 2.
    for (ULONG i = 0; i < kColumnBytes; i += 2) {
      take((data[i] - 128) * scale, max1, min1);
      take((data[i + 1] - 128) * scale, max2, min2);
    }
  } else {
    // Signed little-endian words; the first of every four bytes is channel 1.
    const auto word = [data](ULONG at) {
      return static_cast<SHORT>(static_cast<USHORT>(data[at] | (data[at + 1] << 8)));
    };
    for (ULONG i = 0; i < kColumnBytes; i += 4) {
      take(word(i) * scale, max1, min1);
      take(word(i + 2) * scale, max2, min2);
    }
  }
  st->peakMax1[column] = toY(max1, centerY);
  st->peakMin1[column] = toY(min1, centerY);
  st->peakMax2[column] = toY(max2, centerY);
  st->peakMin2[column] = toY(min2, centerY);
}

namespace {

// Samples of one size: lanes of a fixed block keep their own extremes, so the compiler can keep
// the block in vector registers; even lanes are one channel, odd lanes the other.
template <class Sample, int kLanes>
void takeBlocks(SampleRange& r, const BYTE* data, std::size_t count, bool firstIsEven) {
  static_assert(kLanes % 2 == 0);
  std::int32_t hi[kLanes], lo[kLanes];
  for (int j = 0; j < kLanes; ++j) {
    hi[j] = INT32_MIN;
    lo[j] = INT32_MAX;
  }
  const auto load = [data](std::size_t i) {
    Sample s;
    std::memcpy(&s, data + i * sizeof(Sample), sizeof s);
    if constexpr (sizeof(Sample) == 1)
      return static_cast<std::int32_t>(s) - 128;
    else
      return static_cast<std::int32_t>(s);
  };
  std::size_t i = 0;
  // An odd first sample is channel 2: taken alone, so that the lanes start on channel 1.
  if (!firstIsEven && count > 0) {
    const std::int32_t v = load(0);
    r.max2 = std::max(r.max2, v);
    r.min2 = std::min(r.min2, v);
    i = 1;
  }
  for (; i + kLanes <= count; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const std::int32_t v = load(i + static_cast<std::size_t>(j));
      hi[j] = std::max(hi[j], v);
      lo[j] = std::min(lo[j], v);
    }
  }
  for (int j = 0; i < count; ++i, ++j) {
    const std::int32_t v = load(i);
    hi[j] = std::max(hi[j], v);
    lo[j] = std::min(lo[j], v);
  }
  for (int j = 0; j < kLanes; j += 2) {
    r.max1 = std::max(r.max1, hi[j]);
    r.min1 = std::min(r.min1, lo[j]);
    r.max2 = std::max(r.max2, hi[j + 1]);
    r.min2 = std::min(r.min2, lo[j + 1]);
  }
}

void takePacked24(SampleRange& r, const BYTE* data, std::size_t count, bool even) {
  for (std::size_t i = 0; i < count; ++i, data += 3, even = !even) {
    // The high byte carries the sign: shifted up into an int, then back down.
    const auto u = static_cast<std::uint32_t>(data[0] << 8 | data[1] << 16 | data[2] << 24);
    const std::int32_t v = static_cast<std::int32_t>(u) >> 8;
    if (even) {
      r.max1 = std::max(r.max1, v);
      r.min1 = std::min(r.min1, v);
    } else {
      r.max2 = std::max(r.max2, v);
      r.min2 = std::min(r.min2, v);
    }
  }
}

}  // namespace

void TakeSamples(SampleRange& range, const BYTE* data, std::size_t count, ULONG bytesPerSample,
                 bool firstIsEven) {
  if (data == nullptr) return;
  switch (bytesPerSample) {
    case 1:
      takeBlocks<std::uint8_t, 32>(range, data, count, firstIsEven);
      return;
    case 2:
      takeBlocks<std::int16_t, 16>(range, data, count, firstIsEven);
      return;
    case 3:
      takePacked24(range, data, count, firstIsEven);
      return;
    case 4:
      takeBlocks<std::int32_t, 8>(range, data, count, firstIsEven);
      return;
    default:
      return;
  }
}

void StoreColumnPeaks(AnalyzerState* st, LONG column, const SampleRange& range, double scale) {
  if (!inside(st, column) || st->peakMax1 == nullptr || st->peakMin1 == nullptr ||
      st->peakMax2 == nullptr || st->peakMin2 == nullptr || column >= st->swpChannel2.cx) {
    return;
  }
  // Scaling keeps the order of the values, so the extremes of the mapped samples are the mapped
  // extremes; the starting values are those of the 256-byte peaks.
  const SHORT centerY = st->centerY;
  const auto high = [&](std::int32_t s) {
    return s == INT32_MIN ? -centerY : std::max<double>(-centerY, s * scale);
  };
  const auto low = [&](std::int32_t s) {
    return s == INT32_MAX ? centerY : std::min<double>(centerY, s * scale);
  };
  // The page may be drawing this column from its own thread at the same time.
  sharedStore(st->peakMax1[column], toY(high(range.max1), centerY));
  sharedStore(st->peakMin1[column], toY(low(range.min1), centerY));
  sharedStore(st->peakMax2[column], toY(high(range.max2), centerY));
  sharedStore(st->peakMin2[column], toY(low(range.min2), centerY));
}

void ResetPeaks(AnalyzerState* st) {
  const auto fill = [st](SHORT* table, LONG entries) {
    if (table == nullptr) return;
    for (LONG i = 0; i < entries; ++i) table[i] = st->centerY;
  };
  fill(st->peakMax1, st->swpChannel1.cx);
  fill(st->peakMin1, st->swpChannel1.cx);
  fill(st->peakMax2, st->swpChannel2.cx);
  fill(st->peakMin2, st->swpChannel2.cx);
}

void MoveCursor(AnalyzerState* st, LONG column, BOOL withFlags, LONG color) {
  const ChannelSpaces ps(st->hwndPage);
  if (!ps.ok()) return;
  PaintColumn(st, ps.first(), ps.second(), sharedLoad(st->cursorColumn), CLR_GREEN);
  sharedStore(st->cursorColumn, column);
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editStartColumn), CLR_BLUE);
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editEndColumn), CLR_RED);
  if (withFlags) {
    const ULONG count = std::min<ULONG>(sharedLoad(st->flagCount), kMaxFlags);
    for (ULONG i = 0; i < count; ++i)
      DrawMarker(st, ps.first(), ps.second(), st->flagColumn[i], kFlagColour);
  }
  DrawMarker(st, ps.first(), ps.second(), column, color);
}

void TrackCursor(AnalyzerState* st) {
  const auto showPosition = [st](ULONG position) {
    WinSendMsg(st->hwndCursor, SPBM_SETCURRENTVALUE, MPFROMLONG(position), nullptr);
  };
  // Follows position; false when nothing can be mapped to columns yet (the tick stops).
  const auto follow = [st](ULONG position, BOOL withFlags, LONG color) {
    const ULONG perColumn = sharedLoad(st->bytesPerColumn);
    if (perColumn == 0) return false;
    const LONG column = ColumnOf(st, position);
    if (column != sharedLoad(st->cursorColumn)) MoveCursor(st, column, withFlags, color);
    return true;
  };
  const bool deviceActive = sharedLoad(st->deviceActive) == 1;

  if (sharedLoad(st->tidRecord) != 0 && deviceActive) {
    const ULONG position = sharedLoad(st->position);
    showPosition(position);
    if (!follow(position, FALSE, CLR_PINK)) return;
  }
  if (sharedLoad(st->tidSave) != 0 && deviceActive) {
    const ULONG position = sharedLoad(st->position);
    showPosition(position);
    if (!follow(position, TRUE, CLR_YELLOW)) return;
  }
  if ((sharedLoad(st->tidPlay) != 0 && deviceActive) || sharedLoad(st->redrawRequest) == 1) {
    sharedStore(st->redrawRequest, BOOL{0});
    const ULONG position = sharedLoad(st->position);
    if (sharedLoad(st->tidAnalyze) == 0) showPosition(position);
    follow(position, TRUE, CLR_CYAN);
  }
}
