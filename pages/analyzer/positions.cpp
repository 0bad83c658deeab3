// Positions, the edit area and flags. Head, Tail and the track selection only set the edit spin
// buttons: their change notification is the one place where the edit area itself changes.
#include "analyzer/positions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "analyzer/analysis.h"
#include "analyzer/drawing.h"
#include "analyzer/log_page.h"
#include "analyzer/timeline.h"
#include "os2/dos.h"
#include "res/DIALOG.h"
#include "workers/mci_helpers.h"

namespace {

// Frequency is in hertz and goes first, matching the argument order of DosBeep.
struct Beep {
  ULONG frequency;
  ULONG milliseconds;
};
constexpr Beep kFlagAdded{800, 50};
constexpr Beep kFlagRemoved{200, 50};
// A flag removed, and a flag refused because the tables are full, sound alike.
constexpr Beep kFlagRefused = kFlagRemoved;
// A click within this many pixels of a flag takes it away (columns at ratio 1).
constexpr LONG kFlagReach = 2;
constexpr ULONG kMostFlags = kMaxFlags - 1;  // the last entry is the end entry

void beep(Beep b) { DosBeep(b.frequency, b.milliseconds); }

void redraw(const AnalyzerState* st) { RedrawChannels(st, st->hwndPage); }

LONG columns(const AnalyzerState* st) { return st->swpChannel1.cx; }

// Field 545 after the columns were mapped again.
void showBytesPerColumn(const AnalyzerState* st) {
  char text[16];
  std::snprintf(text, sizeof text, "%lu",
                static_cast<unsigned long>(sharedLoad(st->bytesPerColumn)));
  WinSetDlgItemText(st->hwndPage, IDC_AN_BYTES_PER_COLUMN, text);
}

// Keeps one extra entry just past the last flag, holding the data length and the window width, so
// that the stretch after the last flag has an end like the others. The slot is found from
// flagCount, so the new count must be stored before this is called.
void writeEndEntry(AnalyzerState* st) {
  const ULONG n = sharedLoad(st->flagCount);
  st->flagPosition[n] = sharedLoad(st->dataLength);
  st->flagColumn[n] = columns(st);
}

// A mouse point of the page (pixels) in device pixels, as the channel windows are kept.
POINTL devicePoint(const AnalyzerState* st, MPARAM mp1) {
  return {ToDevicePels(st, static_cast<SHORT>(SHORT1FROMMP(mp1))),
          ToDevicePels(st, static_cast<SHORT>(SHORT2FROMMP(mp1)))};
}

// Whether a point of the page (device pixels) lies on the channel windows: across window 505,
// from the bottom of 505 to the top of 504, edges included.
bool onChannels(const AnalyzerState* st, LONG x, LONG y) {
  const SWP& lower = st->swpChannel2;
  const SWP& upper = st->swpChannel1;
  return x >= lower.x && x <= lower.x + lower.cx && y >= lower.y && y <= upper.y + upper.cy;
}

// Clicks need translated seeking, audio data, no recording in progress and seekReady at exactly 1;
// otherwise WaveformClick drops them without a trace.
bool clicksAllowed(const AnalyzerState* st) {
  return (sharedLoad(st->ioFlags) & MMIO_CANSEEKTRANSLATED) && (sharedLoad(st->mediaType) & MMIO_MEDIATYPE_AUDIO) &&
         sharedLoad(st->tidRecord) == 0 && sharedLoad(st->seekReady) == 1;
}

void selectTrack(AnalyzerState* st, LONG column) {
  const ULONG count = sharedLoad(st->flagCount);
  if (count == 0) {
    sharedStore<ULONG>(st->position, 0);
    SetSpinValue(st->hwndEditStart, 0);
    SetSpinValue(st->hwndEditEnd, st->editEnd);
    setStatus(st, "SELECT ALL");
    return;
  }
  // Walks back from the last flag to the nearest one at or left of the column. With flags at
  // columns 10 and 50, a click at 30 stops at k = 0 and gives TRACK 2 OF 3; a click at 5 ends at k
  // = -1 and gives TRACK 1 OF 3, starting at byte 0.
  LONG k = static_cast<LONG>(count) - 1;
  while (k >= 0 && static_cast<ULONG>(column) < static_cast<ULONG>(st->flagColumn[k])) --k;
  const ULONG start = k < 0 ? 0 : st->flagPosition[k];
  // For the last flag, k + 1 is the end entry, so the final track runs to the end of the data.
  const ULONG end = st->flagPosition[k + 1];
  sharedStore<ULONG>(st->position, start);
  SetSpinValue(st->hwndEditStart, start);
  SetSpinValue(st->hwndEditEnd, end);
  char text[48];
  std::snprintf(text, sizeof text, "TRACK %ld OF %ld", static_cast<long>(k + 2), static_cast<long>(count + 1));
  setStatus(st, text);
}

// Removes every flag the scan finds within reach of the column; true when one went. The entry
// that moves into a removed one's place is not looked at again by this scan.
bool removeFlagsNear(AnalyzerState* st, LONG column) {
  bool removed = false;
  // As far on the screen as at ratio 1: the reach is in pixels, the columns device pixels.
  const LONG reach = ToDevicePels(st, kFlagReach);
  for (ULONG i = 0; i < sharedLoad(st->flagCount); ++i) {
    const LONG c = st->flagColumn[i];
    if (column < c - reach || column > c + reach) continue;
    const ULONG count = sharedLoad(st->flagCount);
    for (ULONG j = i; j < count; ++j) {
      st->flagPosition[j] = st->flagPosition[j + 1];
      st->flagColumn[j] = st->flagColumn[j + 1];
    }
    sharedStore<ULONG>(st->flagCount, count - 1);
    writeEndEntry(st);
    removed = true;
  }
  return removed;
}

// Keeps the tables sorted by byte position; an equal position goes after the existing one. The
// caller must have checked that fewer than kMostFlags are set, because the end entry moves up one
// slot.
void insertFlag(AnalyzerState* st, LONG column, ULONG byte) {
  const ULONG count = sharedLoad(st->flagCount);
  ULONG at = 0;
  while (at < count && byte >= st->flagPosition[at]) ++at;
  // Runs from the top down so that no entry is overwritten before it is copied. Inserting 200
  // between 100 and 300 moves 300 to index 2 and puts 200 at index 1; the end entry is then
  // rewritten at index 3.
  for (ULONG j = count; j > at; --j) {
    st->flagPosition[j] = st->flagPosition[j - 1];
    st->flagColumn[j] = st->flagColumn[j - 1];
  }
  st->flagPosition[at] = byte;
  st->flagColumn[at] = column;
  beep(kFlagAdded);
  sharedStore<ULONG>(st->flagCount, count + 1);
  writeEndEntry(st);
}

void cursorTo(AnalyzerState* st, HWND hwndFrom, BOOL toEnd) {
  const ULONG value = SpinValue(hwndFrom);
  SetSpinValue(st->hwndCursor, value);
  sharedStore<BOOL>(st->redrawRequest, 1);
  // Must be stored before RepositionPlayback, which takes its seek target from here.
  sharedStore<ULONG>(st->position, value);
  if (sharedLoad(st->tidPlay) != 0) RepositionPlayback(st, toEnd, "PLAY");
  redraw(st);
}

}  // namespace

ULONG SpinValue(HWND hwndSpin) {
  LONG value = 0;
  // A buffer length of 0 asks for the number itself rather than its text. The value stays 0 if the
  // control supplies none.
  WinSendMsg(hwndSpin, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
  return static_cast<ULONG>(value);
}

void SetSpinValue(HWND hwndSpin, ULONG value) {
  WinSendMsg(hwndSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(value), nullptr);
}

void SetSpinLimits(HWND hwndSpin, ULONG lower, ULONG upper) {
  // The message takes the upper limit first, the reverse of this function's parameters.
  WinSendMsg(hwndSpin, SPBM_SETLIMITS, MPFROMLONG(upper), MPFROMLONG(lower));
}

void WaveformClick(AnalyzerState* st, ClickKind kind, MPARAM mp1) {
  const POINTL p = devicePoint(st, mp1);
  if (!clicksAllowed(st) || !onChannels(st, p.x, p.y)) return;
  const LONG column = p.x - st->swpChannel2.x;
  const ULONG byte = ByteOf(st, column);
  switch (kind) {
    case ClickKind::Position:
      sharedStore<ULONG>(st->position, byte);
      break;
    case ClickKind::SelectTrack:
      selectTrack(st, column);
      break;
    case ClickKind::ToggleFlag:
      ToggleFlag(st, column, byte);
      break;
  }
  sharedStore<BOOL>(st->redrawRequest, 1);
  if (kind != ClickKind::ToggleFlag && sharedLoad(st->tidPlay) != 0) RepositionPlayback(st, FALSE, "PLAYING");
}

void ToggleFlag(AnalyzerState* st, LONG column, ULONG byte) {
  // Removal is tried before the test for full tables, so a flag can still be taken away when no
  // more fit. A refusal changes nothing and skips the redraw.
  if (removeFlagsNear(st, column)) {
    beep(kFlagRemoved);
  } else if (sharedLoad(st->flagCount) >= kMostFlags) {
    beep(kFlagRefused);
    return;
  } else {
    insertFlag(st, column, byte);
  }
  redraw(st);
}

void PositionCommand(AnalyzerState* st, USHORT id) {
  switch (id) {
    case IDC_AN_HEAD:
      SetSpinValue(st->hwndEditStart, SpinValue(st->hwndCursor));
      redraw(st);
      return;
    case IDC_AN_TAIL:
      SetSpinValue(st->hwndEditEnd, SpinValue(st->hwndCursor));
      redraw(st);
      return;
    case IDC_AN_FLAG: {
      const ULONG step = sharedLoad(st->bytesPerColumn);
      if (sharedLoad(st->tidRecord) != 0 || sharedLoad(st->seekReady) == 0 || step == 0) return;
      const ULONG position = sharedLoad(st->position);
      ToggleFlag(st, ColumnOf(st, position), position);
      sharedStore<BOOL>(st->redrawRequest, 1);
      return;
    }
    case IDC_AN_TO_START:
      cursorTo(st, st->hwndEditStart, FALSE);
      return;
    case IDC_AN_TO_END:
      cursorTo(st, st->hwndEditEnd, TRUE);
      return;
    default:
      return;
  }
}

void EditSpinChanged(AnalyzerState* st, USHORT id) {
  const bool start = id == IDC_AN_EDIT_START;
  if (!start && id != IDC_AN_EDIT_END) return;
  const ULONG value = SpinValue(start ? st->hwndEditStart : st->hwndEditEnd);
  sharedStore<ULONG>(start ? st->editStart : st->editEnd, value);
  const ULONG step = sharedLoad(st->bytesPerColumn);
  if (step == 0) return;
  LONG& column = start ? st->editStartColumn : st->editEndColumn;
  const LONG now = ColumnOf(st, value);
  if (now == sharedLoad(column)) return;
  sharedStore<LONG>(column, now);
  redraw(st);
}

void RepositionPlayback(AnalyzerState* st, BOOL toEnd, PCSZ finalStatus) {
  enableControl(st, IDC_AN_STOP, FALSE);
  sharedStore<BOOL>(st->pageMciBusy, 1);
  setStatus(st, "SEEKING");
  const ULONG position = sharedLoad(st->position);
  const ULONG end = sharedLoad(st->editEnd);
  logged(st, aliasCommand("STOP", "WAIT"));
  logged(st, aliasCommand("SEEK", "TO " + std::to_string(position) + " WAIT"));
  if (toEnd || end < position || sharedLoad(st->tidAnalyze) != 0)
    logged(st, aliasCommand("PLAY"));
  else
    logged(st, aliasCommand("PLAY", "TO " + std::to_string(end)));
  sharedStore<BOOL>(st->pageMciBusy, 0);
  setStatus(st, finalStatus);
  enableControl(st, IDC_AN_STOP, TRUE);
}

// ---- the page on a window larger than its template ---------------------------------------

namespace {

struct Home {
  USHORT id;
  SWP swp;
};
// Page thread only: the page's template size and its controls' places in it.
struct Layout {
  SWP page{};
  std::vector<Home> controls;
  bool mapPending = false;
};
Layout& layout() {
  static Layout l;
  return l;
}

constexpr USHORT kDropDowns[] = {IDC_AN_CAPACITY, IDC_AN_FREQUENCY,  IDC_AN_BITS,
                                 IDC_AN_CHANNELS, IDC_AN_FILE_TYPES, IDC_AN_FORMAT_TAGS,
                                 IDC_AN_INPUT};

const SWP* homeOf(USHORT id) {
  for (const Home& h : layout().controls)
    if (h.id == id) return &h.swp;
  return nullptr;
}

}  // namespace

void RememberLayout(const AnalyzerState* st) {
  Layout& l = layout();
  l.controls.clear();
  l.mapPending = false;
  WinQueryWindowPos(st->hwndPage, &l.page);
  for (USHORT id = IDD_ANALYZER; id < IDD_ANALYZER + 100; ++id) {
    const HWND h = WinWindowFromID(st->hwndPage, id);
    if (h == NULLHANDLE) continue;
    Home home{id, {}};
    WinQueryWindowPos(h, &home.swp);
    l.controls.push_back(home);
  }
}

void LayoutPage(AnalyzerState* st, LONG cx, LONG cy) {
  const Layout& l = layout();
  const SWP* channels = homeOf(IDC_AN_RECT_WAVE);
  const SWP* lowerBlock = homeOf(IDC_AN_FREQ_LABEL);
  if (l.controls.empty() || channels == nullptr || lowerBlock == nullptr) return;
  const SWP* channel1 = homeOf(IDC_AN_CHANNEL1);
  // No wider than the tables' columns, which are device pixels.
  const FIXED ratio = WinQueryDevicePixelRatio(WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL1));
  const auto widest =
      static_cast<LONG>(std::int64_t{kMostColumns} * kFixedOne / std::max(kFixedOne, ratio));
  const LONG wide = channel1 != nullptr ? std::min<LONG>(cx - l.page.cx, widest - channel1->cx) : 0;
  const LONG ex = std::max<LONG>(0, wide);
  const LONG ey = std::max<LONG>(0, cy - l.page.cy);
  // Above the lower block's top: the rows over and beside the channel windows, which keep their
  // distance to the top; the lower block keeps its distance to the bottom.
  const LONG blockTop = lowerBlock->y + lowerBlock->cy;
  // The time scale takes its row over the upper window out of the extra height, when there is
  // that much; the windows share the rest.
  const LONG scale = ey >= kTimeScaleHeight ? kTimeScaleHeight : 0;
  const LONG lower = (ey - scale) / 2;  // the lower channel window's share of the height
  for (const Home& h : l.controls) {
    LONG x = h.swp.x, y = h.swp.y, w = h.swp.cx, ht = h.swp.cy;
    switch (h.id) {
      case IDC_AN_CHANNEL2:
        w += ex;
        ht += lower;
        break;
      case IDC_AN_CHANNEL1:
        w += ex;
        y += lower;
        ht += ey - scale - lower;
        break;
      case IDC_AN_FRAME:
      case IDC_AN_RECT_WAVE:
        // The frames around the page and around the channel windows go round what grows.
        w += ex;
        ht += ey;
        break;
      case IDC_AN_FILENAME:
      case IDC_AN_RECT_FILE:
        // The file name's row spans the channel windows: it is as wide as they are.
        w += ex;
        y += ey;
        break;
      default: {
        // A drop-down list shows one line at the top of its rectangle: that line is where it is.
        const bool dropDown =
            std::find(std::begin(kDropDowns), std::end(kDropDowns), h.id) != std::end(kDropDowns);
        const LONG middle = dropDown ? y + ht - 8 : y + ht / 2;
        const bool upper = middle > blockTop;
        if (upper) y += ey;
        // Left of the channel windows stays at the left; the rows over them go with their right
        // edge; the lower block to the nearer side.
        const bool right = upper ? x >= channels->x : x + w / 2 > l.page.cx / 2;
        if (right) x += ex;
        break;
      }
    }
    WinSetWindowPos(WinWindowFromID(st->hwndPage, h.id), HWND_TOP, x, y, w, ht,
                    SWP_MOVE | SWP_SIZE);
  }
  MapColumns(st);
}

void MapPendingColumns(AnalyzerState* st) {
  // Also when the window went to a screen of another ratio: its channel windows have other
  // device pixels now.
  if (layout().mapPending ||
      WinQueryDevicePixelRatio(WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL1)) != PixelRatio(st))
    MapColumns(st);
}

void MapColumns(AnalyzerState* st) {
  Layout& l = layout();
  if (sharedLoad(st->tidAnalyze) != 0) {
    l.mapPending = true;
    return;
  }
  SWP one{}, two{};
  FIXED ratio = kFixedOne;
  QueryChannelWindows(st->hwndPage, &one, &two, &ratio);
  const bool changed = l.mapPending || ratio != PixelRatio(st) || one.cx != st->swpChannel1.cx ||
                       one.cy != st->swpChannel1.cy || two.cx != st->swpChannel2.cx ||
                       two.cy != st->swpChannel2.cy || one.x != st->swpChannel1.x ||
                       one.y != st->swpChannel1.y || two.x != st->swpChannel2.x ||
                       two.y != st->swpChannel2.y;
  l.mapPending = false;
  if (!changed || st->peakMax1 == nullptr) return;
  PauseRefinement();
  st->swpChannel1 = one;
  st->swpChannel2 = two;
  sharedStore(st->pixelRatio, ratio);
  st->centerY = static_cast<SHORT>(one.cy / 2);
  ResetPeaks(st);
  const LONG width = one.cx;
  ULONG step = sharedLoad(st->bytesPerColumn);
  if (step != 0 || sharedLoad(st->seekReady) == 1) {
    // A new width shows the whole file again.
    step = WholeView(sharedLoad(st->dataLength), width).perColumn;
    sharedStore(st->bytesPerColumn, step);
    sharedStore<ULONG>(st->viewStart, 0);
    if (sharedLoad(st->seekReady) == 1) showBytesPerColumn(st);
  }
  remapMarks(st);
  redraw(st);
  RefineAgain(st);
  showScrollBar(st);
}

// ---- the view: zoom, scroll and drag -----------------------------------------------------------

namespace {

// The scroll bar's positions: the first byte of the view over the bytes it can start at.
constexpr SHORT kScrollLast = 10000;

View currentView(const AnalyzerState* st) {
  return {sharedLoad(st->viewStart), sharedLoad(st->bytesPerColumn)};
}

bool viewAllowed(const AnalyzerState* st) {
  return clicksAllowed(st) && sharedLoad(st->tidAnalyze) == 0 &&
         sharedLoad(st->bytesPerColumn) != 0;
}

ULONG lastStart(const AnalyzerState* st, const View& v) {
  const unsigned long long shown =
      static_cast<unsigned long long>(v.perColumn) * static_cast<ULONG>(columns(st));
  const ULONG length = sharedLoad(st->dataLength);
  return shown >= length ? 0 : static_cast<ULONG>(length - shown);
}

// The drag of the left button over the channel windows (page thread only).
struct Drag {
  bool down = false;
  bool moved = false;
  LONG fromX = 0;
  ULONG fromByte = 0;
};
Drag& drag() {
  static Drag d;
  return d;
}

// x: pixels of the page.
ULONG byteAtX(const AnalyzerState* st, LONG x) {
  const LONG column = std::clamp<LONG>(ToDevicePels(st, x) - st->swpChannel2.x, 0, columns(st));
  return std::min(ByteOf(st, column), sharedLoad(st->dataLength));
}

}  // namespace

void remapMarks(AnalyzerState* st) {
  if (sharedLoad(st->bytesPerColumn) != 0) {
    const auto column = [st](ULONG byte) { return ColumnOf(st, byte); };
    sharedStore(st->editStartColumn, column(sharedLoad(st->editStart)));
    sharedStore(st->editEndColumn, column(sharedLoad(st->editEnd)));
    sharedStore(st->cursorColumn, column(sharedLoad(st->position)));
    const ULONG count = std::min<ULONG>(sharedLoad(st->flagCount), kMostFlags);
    for (ULONG i = 0; i < count; ++i) sharedStore(st->flagColumn[i], column(st->flagPosition[i]));
  }
  writeEndEntry(st);
}

void showScrollBar(AnalyzerState* st) {
  const HWND bar = WinWindowFromID(st->hwndPage, IDC_AN_SCROLL);
  if (bar == NULLHANDLE) return;
  const View v = currentView(st);
  // Called on every tick too (an analysis or a recording shows the whole file again): the bar is
  // placed and set only when the view or the windows changed.
  struct Shown {
    HWND bar;
    View v;
    LONG x, y, cx;
    ULONG length;
    bool operator==(const Shown&) const = default;
  };
  static Shown before{};
  // Placed in pixels, not in the record's device pixels.
  SWP lower{};
  WinQueryWindowPos(WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL2), &lower);
  const Shown now{bar, v, lower.x, lower.y, lower.cx, sharedLoad(st->dataLength)};
  if (now == before) return;
  before = now;
  const ULONG last = lastStart(st, v);
  const bool zoomed =
      v.perColumn != 0 &&
      (v.start != 0 || v.perColumn != WholeView(sharedLoad(st->dataLength), columns(st)).perColumn);
  if (!zoomed || last == 0) {
    WinShowWindow(bar, FALSE);
    return;
  }
  // Over the foot of the lower window: the page stays the template wherever nothing is zoomed.
  WinSetWindowPos(bar, HWND_TOP, lower.x, lower.y, lower.cx, kScrollBarHeight, SWP_MOVE | SWP_SIZE);
  const auto position =
      static_cast<SHORT>(static_cast<unsigned long long>(v.start) * kScrollLast / last);
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(static_cast<USHORT>(position)),
             MPFROM2SHORT(0, kScrollLast));
  const unsigned long long shown =
      static_cast<unsigned long long>(v.perColumn) * static_cast<ULONG>(columns(st));
  WinSendMsg(
      bar, SBM_SETTHUMBSIZE,
      MPFROM2SHORT(static_cast<USHORT>(std::max<unsigned long long>(1, shown * kScrollLast / last)),
                   kScrollLast),
      nullptr);
  WinShowWindow(bar, TRUE);
}

void SetView(AnalyzerState* st, const View& v) {
  if (v == currentView(st) || v.perColumn == 0) return;
  PauseRefinement();
  sharedStore(st->viewStart, v.start);
  sharedStore(st->bytesPerColumn, v.perColumn);
  showBytesPerColumn(st);
  ResetPeaks(st);
  remapMarks(st);
  redraw(st);
  RefineAgain(st);
  showScrollBar(st);
}

void WheelZoom(AnalyzerState* st, MPARAM mp1, MPARAM mp2) {
  const POINTL p = devicePoint(st, mp1);
  const auto turn = static_cast<SHORT>(SHORT1FROMMP(mp2));
  if (!(SHORT2FROMMP(mp2) & KC_CTRL) || turn == 0 || !viewAllowed(st) || !onChannels(st, p.x, p.y))
    return;
  const int steps = turn / 120 != 0 ? turn / 120 : (turn > 0 ? 1 : -1);
  SetView(st, ZoomAround(currentView(st), sharedLoad(st->dataLength), columns(st),
                         p.x - st->swpChannel2.x, steps));
}

void ViewCommand(AnalyzerState* st, USHORT id) {
  if (!viewAllowed(st)) return;
  const ULONG length = sharedLoad(st->dataLength);
  SetView(st, id == IDC_AN_ZOOM_WHOLE ? WholeView(length, columns(st))
                                      : ZoomToSpan(length, columns(st), sharedLoad(st->editStart),
                                                   sharedLoad(st->editEnd)));
}

void SetViewKeys(const AnalyzerState* st) {
  static constexpr ACCEL kKeys[] = {{AF_CHAR | AF_CONTROL, 'e', IDC_AN_ZOOM_EDIT},
                                    {AF_CHAR | AF_CONTROL, '0', IDC_AN_ZOOM_WHOLE}};
  WinSetAccelKeys(st->hwndPage, kKeys, std::size(kKeys));
}

void ViewScrolled(AnalyzerState* st, MPARAM mp2) {
  if (!viewAllowed(st)) return;
  const View v = currentView(st);
  const auto position = std::clamp<SHORT>(static_cast<SHORT>(SHORT1FROMMP(mp2)), 0, kScrollLast);
  const ULONG start = static_cast<ULONG>(static_cast<unsigned long long>(lastStart(st, v)) *
                                         position / kScrollLast);
  SetView(st, ScrollView(v, sharedLoad(st->dataLength), columns(st), start));
}

void DragPress(AnalyzerState* st, MPARAM mp1) {
  const LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  const POINTL p = devicePoint(st, mp1);
  Drag& d = drag();
  d = Drag{};
  if (!clicksAllowed(st) || sharedLoad(st->bytesPerColumn) == 0 || !onChannels(st, p.x, p.y))
    return;
  d.down = true;
  d.fromX = x;
  d.fromByte = byteAtX(st, x);
}

void DragMove(AnalyzerState* st, MPARAM mp1) {
  Drag& d = drag();
  if (!d.down || !clicksAllowed(st)) return;
  const LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  // A hand that shakes in a click does not select.
  if (!d.moved && std::abs(x - d.fromX) < kDragPixels) return;
  d.moved = true;
  const ULONG byte = byteAtX(st, x);
  SetSpinValue(st->hwndEditStart, std::min(d.fromByte, byte));
  SetSpinValue(st->hwndEditEnd, std::max(d.fromByte, byte));
}

void DragRelease(AnalyzerState* st, MPARAM mp1) {
  DragMove(st, mp1);
  drag() = Drag{};
}

namespace {

struct ControlTip {
  USHORT id;
  const char* english;
  const char* japanese;
};
constexpr ControlTip kControlTips[] = {
    {IDC_AN_EDITOR, "Open the file in the external editor", "外部エディターでファイルを開く"},
    {IDC_AN_TO_START, "Cursor to the start of the edit area", "カーソルを編集範囲の先頭へ"},
    {IDC_AN_TO_END, "Cursor to the end of the edit area", "カーソルを編集範囲の末尾へ"},
    {IDC_AN_CAPACITY, "What the file's I/O procedure can do",
     "ファイルのI/Oプロシージャが対応する機能"},
    {IDC_AN_HEAD, "Start of the edit area at the cursor", "編集範囲の先頭をカーソル位置に"},
    {IDC_AN_TAIL, "End of the edit area at the cursor", "編集範囲の末尾をカーソル位置に"},
    {IDC_AN_FLAG, "Set or remove a flag at the cursor", "カーソル位置のフラグを付ける／外す"},
    {IDC_AN_CDDA, "44100 Hz, 16 bits, 2 channels", "44100 Hz、16ビット、2チャンネル"},
    {IDC_AN_MUSIC, "22050 Hz, 16 bits, 2 channels", "22050 Hz、16ビット、2チャンネル"},
    {IDC_AN_VOICE, "11025 Hz, 16 bits, 1 channel", "11025 Hz、16ビット、1チャンネル"},
    {IDC_AN_FORMAT, "Switch between the file types to save and the formats to record",
     "保存するファイル形式と録音する形式を切り替える"},
    {IDC_AN_REW, "Back to the start", "先頭へ巻き戻す"},
    {IDC_AN_REC, "Record from the input", "入力から録音する"},
};

}  // namespace

void ShowControlTips(const AnalyzerState* st) {
  for (const ControlTip& t : kControlTips) {
    const char* tip = st->japanese ? t.japanese : t.english;
    WinSetPresParam(WinWindowFromID(st->hwndPage, t.id), PP_TOOLTIP,
                    static_cast<ULONG>(std::strlen(tip) + 1), const_cast<char*>(tip));
  }
}
