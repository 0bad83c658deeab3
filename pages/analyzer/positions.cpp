// Positions, the edit area and flags. Head, Tail and the track selection only set the edit spin
// buttons: their change notification is the one place where the edit area itself changes.
#include "positions.h"

#include <cstdio>
#include <string>

#include "DIALOG.h"
#include "drawing.h"
#include "log_page.h"
#include "os2/dos.h"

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
// A click within this many columns of a flag takes it away.
constexpr LONG kFlagReach = 2;
constexpr ULONG kMostFlags = kMaxFlags - 1;  // the last entry is the end entry

void beep(Beep b) { DosBeep(b.frequency, b.milliseconds); }

void redraw(const AnalyzerState* st) { RedrawChannels(st, st->hwndPage); }

LONG columns(const AnalyzerState* st) { return st->swpChannel1.cx; }

// Keeps one extra entry just past the last flag, holding the data length and the window width, so
// that the stretch after the last flag has an end like the others. The slot is found from
// flagCount, so the new count must be stored before this is called.
void writeEndEntry(AnalyzerState* st) {
  const ULONG n = sharedLoad(st->flagCount);
  st->flagPosition[n] = sharedLoad(st->dataLength);
  st->flagColumn[n] = columns(st);
}

// Whether a point of the page lies on the channel windows: across window 505, from the bottom
// of 505 to the top of 504, edges included.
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
  for (ULONG i = 0; i < sharedLoad(st->flagCount); ++i) {
    const LONG c = st->flagColumn[i];
    if (column < c - kFlagReach || column > c + kFlagReach) continue;
    const ULONG count = sharedLoad(st->flagCount);
    // Closes the gap by moving each later entry down one place. The last step reads index count,
    // which is the end entry.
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
  const LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  const LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
  if (!clicksAllowed(st) || !onChannels(st, x, y)) return;
  const LONG column = x - st->swpChannel2.x;
  // A column stands for bytesPerColumn bytes: with the window at x = 20 and 4096 bytes per column,
  // a click at x = 120 is column 100, byte 409600.
  const ULONG byte = static_cast<ULONG>(column) * sharedLoad(st->bytesPerColumn);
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
      // The test for a zero step also protects the division below.
      if (sharedLoad(st->tidRecord) != 0 || sharedLoad(st->seekReady) == 0 || step == 0) return;
      const ULONG position = sharedLoad(st->position);
      // The flag keeps the exact position while its column is rounded down: position 10000 at 4096
      // bytes per column gives column 2 but byte 10000.
      ToggleFlag(st, static_cast<LONG>(position / step), position);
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
  // The exact value is stored first, even when no column can be worked out yet or the column stays
  // the same.
  sharedStore<ULONG>(start ? st->editStart : st->editEnd, value);
  const ULONG step = sharedLoad(st->bytesPerColumn);
  if (step == 0) return;
  LONG& column = start ? st->editStartColumn : st->editEndColumn;
  const LONG now = static_cast<LONG>(value / step);
  // Changes smaller than a column need no redraw: at 4096 bytes per column, 8192 and 12287 both
  // fall in column 2.
  if (now == sharedLoad(column)) return;
  sharedStore<LONG>(column, now);
  redraw(st);
}

// Takes its target from position, so callers store that first. Stop is disabled and pageMciBusy is
// set while the commands run, and both are restored at the end whatever the commands returned.
void RepositionPlayback(AnalyzerState* st, BOOL toEnd, PCSZ finalStatus) {
  enableControl(st, IDC_AN_STOP, FALSE);
  sharedStore<BOOL>(st->pageMciBusy, 1);
  setStatus(st, "SEEKING");
  const ULONG position = sharedLoad(st->position);
  const ULONG end = sharedLoad(st->editEnd);
  // WAIT makes the stop finish before the seek and the seek before the play. PLAY has no WAIT, so
  // this returns while the sound is running.
  logged(st, "STOP AliasPav WAIT");
  logged(st, "SEEK AliasPav TO " + std::to_string(position) + " WAIT");
  // An end before the new position cannot serve as a target, so with position 5000 and end 3000
  // the playback gets no TO. The same applies while an analysis is running.
  if (toEnd || end < position || sharedLoad(st->tidAnalyze) != 0)
    logged(st, "PLAY AliasPav");
  else
    logged(st, "PLAY AliasPav TO " + std::to_string(end));
  sharedStore<BOOL>(st->pageMciBusy, 0);
  setStatus(st, finalStatus);
  enableControl(st, IDC_AN_STOP, TRUE);
}
