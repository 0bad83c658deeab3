// Time beside bytes and the view of the columns. A position's time is its sample frame over the
// rate; the frame is bits × channels wide, which for 4-bit formats is not a whole byte, so the
// arithmetic is in bits.
#include "analyzer/timeline.h"

#include <algorithm>
#include <cstdio>

#include "analyzer/drawing.h"
#include "analyzer/positions.h"
#include "pm/win.h"
#include "res/DIALOG.h"

// The format boxes: the analysis puts the file's format there (the record's copy is taken only
// when a device worker starts).
SampleFormat FormatOf(const AnalyzerState* st) {
  return {controlNumber(st, IDC_AN_FREQUENCY), controlNumber(st, IDC_AN_BITS),
          controlNumber(st, IDC_AN_CHANNELS)};
}

unsigned long long SampleAt(ULONG byte, const SampleFormat& f) {
  if (f.bitsPerSample <= 0 || f.channels <= 0) return 0;
  return static_cast<unsigned long long>(byte) * 8 /
         (static_cast<unsigned long long>(f.bitsPerSample) *
          static_cast<unsigned long long>(f.channels));
}

std::string TimeText(ULONG byte, const SampleFormat& f) {
  if (f.frequency <= 0 || f.bitsPerSample <= 0 || f.channels <= 0) return {};
  const unsigned long long ms =
      SampleAt(byte, f) * 1000 / static_cast<unsigned long long>(f.frequency);
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

std::string PositionText(ULONG byte, const SampleFormat& f, bool japanese) {
  const std::string time = TimeText(byte, f);
  if (time.empty()) return {};
  return time + (japanese ? "、サンプル " : ", sample ") + std::to_string(SampleAt(byte, f));
}

namespace {

struct PositionTip {
  USHORT id;
  HWND AnalyzerState::*spin;
  const char* english;
  const char* japanese;
};
// The same words as the buttons' fixed tips, with the time after them.
constexpr PositionTip kPositionTips[] = {
    {IDC_AN_CURSOR, &AnalyzerState::hwndCursor, "Cursor position in bytes",
     "カーソル位置（バイト）"},
    {IDC_AN_EDIT_START, &AnalyzerState::hwndEditStart, "Start of the edit area in bytes",
     "編集範囲の先頭（バイト）"},
    {IDC_AN_EDIT_END, &AnalyzerState::hwndEditEnd, "End of the edit area in bytes",
     "編集範囲の末尾（バイト）"},
};

// Page thread only: the tips as last set on which page, so a tick that changes nothing costs no
// window call.
struct ShownTips {
  HWND page = NULLHANDLE;
  std::string tips[std::size(kPositionTips)];
};
ShownTips& shownTips() {
  static ShownTips shown;
  return shown;
}

constexpr USHORT kFirstScaleLabel = IDC_AN_TIME_SCALE;
constexpr LONG kMostScaleLabels = 16;
constexpr LONG kScaleLabelWidth = 90;
constexpr LONG kScaleStep = 120;

}  // namespace

void ShowPositionTips(AnalyzerState* st) {
  const SampleFormat f = FormatOf(st);
  const bool known = sharedLoad(st->dataLength) != 0 || sharedLoad(st->seekReady) != 0;
  ShownTips& shown = shownTips();
  if (shown.page != st->hwndPage) shown = ShownTips{st->hwndPage, {}};
  for (std::size_t i = 0; i < std::size(kPositionTips); ++i) {
    const PositionTip& t = kPositionTips[i];
    std::string tip = st->japanese ? t.japanese : t.english;
    const HWND spin = st->*t.spin;
    if (spin == NULLHANDLE) continue;
    if (known) {
      const std::string where = PositionText(SpinValue(spin), f, st->japanese != 0);
      if (!where.empty()) tip += (st->japanese ? "：" : ": ") + where;
    }
    if (tip == shown.tips[i]) continue;
    shown.tips[i] = tip;
    WinSetPresParam(WinWindowFromID(st->hwndPage, t.id), PP_TOOLTIP,
                    static_cast<ULONG>(tip.size() + 1), const_cast<char*>(tip.c_str()));
  }
}

void ShowTimeScale(AnalyzerState* st) {
  SWP one{}, above{};
  WinQueryWindowPos(WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL1), &one);
  WinQueryWindowPos(WinWindowFromID(st->hwndPage, IDC_AN_EDIT_START), &above);
  // Shown where the layout left the row free between the upper window and the spin buttons.
  const bool room = above.y - (one.y + one.cy) >= kTimeScaleHeight;
  const SampleFormat f = FormatOf(st);
  const bool known = sharedLoad(st->bytesPerColumn) != 0 && f.frequency > 0;
  // Called on every tick: the labels are written again only when what they show has changed.
  struct Shown {
    HWND page;
    LONG x, y, cx;
    bool room, known;
    ULONG start, perColumn;
    LONG frequency, bits, channels;
    bool operator==(const Shown&) const = default;
  };
  static Shown last{};
  const Shown now{st->hwndPage,
                  one.x,
                  one.y + one.cy,
                  one.cx,
                  room,
                  known,
                  sharedLoad(st->viewStart),
                  sharedLoad(st->bytesPerColumn),
                  f.frequency,
                  f.bitsPerSample,
                  f.channels};
  if (now == last) return;
  last = now;
  const LONG step = std::max<LONG>(kScaleStep, one.cx / kMostScaleLabels + 1);
  for (LONG i = 0; i < kMostScaleLabels; ++i) {
    const USHORT id = static_cast<USHORT>(kFirstScaleLabel + i);
    HWND label = WinWindowFromID(st->hwndPage, id);
    const LONG column = i * step;
    const bool shown = room && known && column + kScaleLabelWidth <= one.cx;
    if (!shown) {
      if (label != NULLHANDLE) WinShowWindow(label, FALSE);
      continue;
    }
    // The label's place is pixels; the columns are device pixels.
    const std::string text = "|" + TimeText(ByteOf(st, ToDevicePels(st, column)), f);
    if (label == NULLHANDLE) {
      label = WinCreateWindow(st->hwndPage, WC_STATIC, text.c_str(), SS_TEXT | DT_LEFT, 0, 0, 0, 0,
                              st->hwndPage, HWND_TOP, id, nullptr, nullptr);
    } else {
      WinSetWindowText(label, text.c_str());
    }
    WinSetWindowPos(label, HWND_TOP, one.x + column, one.y + one.cy, kScaleLabelWidth,
                    kTimeScaleHeight, SWP_MOVE | SWP_SIZE);
    WinShowWindow(label, TRUE);
  }
}

// ---- the view -------------------------------------------------------------------------------

namespace {

ULONG wholePerColumn(ULONG length, LONG width) {
  return width > 0 ? (length / static_cast<ULONG>(width)) & ~ULONG{7} : 0;
}

// A first byte on an 8-byte boundary that leaves no column past the data empty, 0 at zoom 1.
View kept(ULONG length, LONG width, ULONG start, ULONG perColumn) {
  const ULONG whole = wholePerColumn(length, width);
  perColumn = std::clamp(perColumn, std::min(kFinestPerColumn, whole), whole);
  if (perColumn == whole) return {0, whole};
  const unsigned long long shown =
      static_cast<unsigned long long>(perColumn) * static_cast<ULONG>(width);
  const ULONG last = shown >= length ? 0 : static_cast<ULONG>(length - shown);
  return {std::min(start, last) & ~ULONG{7}, perColumn};
}

}  // namespace

View WholeView(ULONG length, LONG width) { return {0, wholePerColumn(length, width)}; }

View ZoomAround(const View& now, ULONG length, LONG width, LONG column, int steps) {
  if (now.perColumn == 0 || width <= 0) return now;
  column = std::clamp<LONG>(column, 0, width - 1);
  const unsigned long long anchor =
      now.start + static_cast<unsigned long long>(column) * now.perColumn;
  unsigned long long perColumn = now.perColumn;
  for (int i = 0; i < steps && perColumn > kFinestPerColumn; ++i) perColumn /= 2;
  for (int i = 0; i > steps && perColumn < length; --i) perColumn *= 2;
  perColumn = std::min<unsigned long long>(perColumn, wholePerColumn(length, width)) & ~7ull;
  const unsigned long long before = static_cast<unsigned long long>(column) * perColumn;
  const ULONG start = anchor > before ? static_cast<ULONG>(anchor - before) : 0;
  return kept(length, width, start, static_cast<ULONG>(perColumn));
}

View ZoomToSpan(ULONG length, LONG width, ULONG from, ULONG to) {
  if (width <= 0) return {0, 0};
  if (to < from) std::swap(from, to);
  return kept(length, width, from, ((to - from) / static_cast<ULONG>(width)) & ~ULONG{7});
}

View ScrollView(const View& now, ULONG length, LONG width, ULONG start) {
  if (now.perColumn == 0) return now;
  return kept(length, width, start, now.perColumn);
}

LONG ColumnOf(const AnalyzerState* st, ULONG byte) {
  const ULONG step = sharedLoad(st->bytesPerColumn);
  const ULONG start = sharedLoad(st->viewStart);
  if (step == 0) return 0;
  if (byte >= start) return static_cast<LONG>((byte - start) / step);
  return -static_cast<LONG>((start - byte + step - 1) / step);
}

ULONG ByteOf(const AnalyzerState* st, LONG column) {
  return sharedLoad(st->viewStart) + static_cast<ULONG>(column) * sharedLoad(st->bytesPerColumn);
}
