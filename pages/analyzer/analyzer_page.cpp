// The PCM File Analyzer page: reacts to the user and keeps the display current; every slow job
// runs in a worker of its own, and the page never waits for one.
#include "analyzer/analyzer_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_state.h"
#include "analyzer/dragdrop.h"
#include "analyzer/drawing.h"
#include "analyzer/log_page.h"
#include "analyzer/positions.h"
#include "analyzer/timeline.h"
#include "mci/mci.h"
#include "os2/dos.h"
#include "pm/closer.h"
#include "pm/drg.h"
#include "pm/filedlg.h"
#include "pm/frame.h"
#include "pm/gpi.h"
#include "prf/prf.h"
#include "res/DIALOG.h"
#include "res/analyzer_templates.h"
#include "setup/setup_tables.h"
#include "shared/catalogue.h"
#include "shared/support.h"
#include "workers/mci_helpers.h"
#include "workers/worker_support.h"
#include "workers/workers.h"

namespace {

// The lists of the page, filled in this order.
// Rates, bits and channels are the same lists as the settings page's.
using setup::kBitsList;
using setup::kChannelsList;
using setup::kFrequencyList;

constexpr PCSZ kOpenTitle = "OPEN - Select Multimedia Waveaudio file";
constexpr PCSZ kOpenTypes[] = {"Digital Audio (*.PCM;*.SD4;*.RAW;*.DAT;*.BIN;*.S32)",
                               "WAV (*.WAV)",
                               "VOC (*.VOC)",
                               "SND (*.SND)",
                               "TIFF (*.TIF;*.TIFF)",
                               "AU (*.AU)",
                               "_AU (*._AU)",
                               "AIF (*.AIF;*.AIFF)"};
// Goes into the name buffer of the Open dialog as its starting filter, so it must fit in
// kPathChars with its NUL.
constexpr PCSZ kOpenPattern = "*.WAV;*.PCM;*.RAW;*.SD4;*.S32;*.DAT;*.BIN;*.SND;*.VOC;*.AU;*._AU;*.CDA;*.WDF;*.WMX";
constexpr PCSZ kSaveTitle = "SAVE - ZEZ Izovidevod Waveaudio file";
constexpr ULONG kDialogFlags = FDS_CENTER | FDS_FILTERUNION | FDS_INCLUDE_EAS | FDS_ENABLEFILELB;

constexpr PCSZ kNewFile = "NEW FILE";
constexpr PCSZ kNewFileJa = "新規";
constexpr PCSZ kNewStatus = "NEW FILE [RECORD/LOAD]";
constexpr PCSZ kNewStatusJa = "新規［読み込み／録音可能］";
constexpr PCSZ kNoFileType = "NO FILE TYPE";

// Asked before a take that was never saved would go (closing, New, Open).
constexpr PCSZ kUnsavedTake =
    "The recording has not been saved.\n\nYes: save it now\nNo: discard it\nCancel: keep it and go "
    "back";
constexpr PCSZ kUnsavedTakeJa =
    "録音はまだ保存されていません。\n\nはい: 今すぐ保存する\nいいえ: 破棄する\nキャンセル: "
    "残して戻る";
constexpr PCSZ kUnsavedCaption = "PCM File Analyzer";
constexpr PCSZ kUnsavedCaptionJa = "PCMファイルアナライザー";

constexpr ULONG kTimerId = 10;
// In milliseconds: the cursor is followed about ten times a second.
constexpr ULONG kTimerPeriod = 100;
// Marks the notification of the SAVE command that stop sends. It comes back in the high word of
// mp1, where the window procedure compares it with notifyUserParm.
constexpr USHORT kSaveNotifyParm = 2048;

// The six settings the page keeps, in the order they are written back.
struct PageSetting {
  PCSZ key;
  USHORT id;
};
// loadSettings and saveSettings both walk this table, so a row added here is read and written back
// under the same key.
constexpr PageSetting kPageSettings[] = {
    {"RECORD_INPUTAMPMIXDEVICE", IDC_AN_INPUT}, {"RECORD_INPUTGAIN", IDC_AN_GAIN},
    {"RECORD_FREQUENCY", IDC_AN_FREQUENCY},     {"RECORD_BITS", IDC_AN_BITS},
    {"RECORD_CHANNELS", IDC_AN_CHANNELS},       {"RECORD_PLAYVOLUME", IDC_AN_VOLUME},
};
constexpr ULONG kSettingBuffer = 2048;
constexpr ULONG kSettingChars = 2046;

// What the six controls showed when the page read its settings: closing writes back only those
// the user changed since, so a setting changed elsewhere meanwhile (another analyzer, telva
// settings) is not put back.
std::array<std::string, std::size(kPageSettings)> gLoadedSettings;

std::string settingText(HWND hwndPage, USHORT id) {
  char buf[kSettingChars + 1] = "";
  WinQueryDlgItemText(hwndPage, id, sizeof buf, buf);
  return buf;
}

// The presets of the format boxes.
struct FormatPreset {
  USHORT id;
  PCSZ rate, bits, channels;
};
// The default branch of command looks a pressed button up here, so a new preset needs only a row.
constexpr FormatPreset kPresets[] = {
    {IDC_AN_CDDA, "44100", "16", "2"},
    {IDC_AN_MUSIC, "22050", "16", "2"},
    {IDC_AN_VOICE, "11025", "16", "1"},
};

HWND control(const AnalyzerState* st, USHORT id) { return WinWindowFromID(st->hwndPage, id); }

// Null entries are skipped, so an array may have unused places. New items go to the end, which
// keeps the order of the array.
template <std::size_t N>
void fillList(HWND hwndPage, USHORT id, const PCSZ (&items)[N]) {
  for (PCSZ s : items)
    if (s != nullptr) WinSendDlgItemMsg(hwndPage, id, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(s));
}

// The limits are sent before the value, so that the value is set within its new range.
// SPBM_SETLIMITS takes the upper limit first, the reverse of this function's own parameters.
void setSpin(HWND hwndSpin, ULONG lower, ULONG upper, ULONG value) {
  WinSendMsg(hwndSpin, SPBM_SETLIMITS, MPFROMLONG(upper), MPFROMLONG(lower));
  WinSendMsg(hwndSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(value), nullptr);
}
// The three position spin buttons back to 0..0 at 0, in the order edit start, cursor, edit end.
void resetPositionSpins(const AnalyzerState* st) {
  for (HWND h : {st->hwndEditStart, st->hwndCursor, st->hwndEditEnd}) setSpin(h, 0, 0, 0);
}

void setSlider(const AnalyzerState* st, USHORT id, LONG position) {
  WinSendMsg(control(st, id), SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
             MPFROMLONG(static_cast<ULONG>(position)));
}
LONG sliderPosition(const AnalyzerState* st, USHORT id) {
  return static_cast<LONG>(LONGFROMMR(WinSendMsg(control(st, id), SLM_QUERYSLIDERINFO,
                                                 MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), nullptr)));
}

// The flag alone is not enough: a recording or playback thread must also be registered. The slider
// and channel handlers ask this before they send a setting to the mixer.
bool deviceWorkerActive(const AnalyzerState* st) {
  return sharedLoad(st->deviceActive) == 1 && (sharedLoad(st->tidRecord) != 0 || sharedLoad(st->tidPlay) != 0);
}

// Copies a path into one of the record's 260-character fields; false (nothing copied) when it
// would not fit with its NUL.
bool copyPath(CHAR (&field)[kPathChars], std::string_view path) {
  // The longest path that fits has kPathChars - 1 characters, as the last place is kept for the
  // NUL. A refused path leaves the field as it was.
  if (path.size() >= kPathChars) return false;
  std::memcpy(field, path.data(), path.size());
  field[path.size()] = '\0';
  return true;
}

// ---- creation and destruction -----------------------------------------------------------------

void loadSettings(AnalyzerState* st) {
  // The inputs are the device's connector types; each name is a literal, zero-terminated.
  for (std::string_view s : mci::kConnectorTypes)
    WinSendDlgItemMsg(st->hwndPage, IDC_AN_INPUT, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(s.data()));
  fillList(st->hwndPage, IDC_AN_FREQUENCY, kFrequencyList);
  fillList(st->hwndPage, IDC_AN_BITS, kBitsList);
  fillList(st->hwndPage, IDC_AN_CHANNELS, kChannelsList);
  for (const PageSetting& s : kPageSettings) {
    const SettingEntry* e = findSetting(s.key);
    const std::string def(e ? e->pageDefault : std::string_view{});
    char buf[kSettingBuffer] = "";
    PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, s.key, def.c_str(), buf, sizeof buf);
    WinSetDlgItemText(st->hwndPage, s.id, buf);
  }
  st->recordGain = controlNumber(st, IDC_AN_GAIN);
  setSlider(st, IDC_AN_GAIN_SLIDER, st->recordGain);
  st->playVolume = controlNumber(st, IDC_AN_VOLUME);
  setSlider(st, IDC_AN_VOLUME_SLIDER, st->playVolume);
  for (std::size_t i = 0; i < std::size(kPageSettings); ++i)
    gLoadedSettings[i] = settingText(st->hwndPage, kPageSettings[i].id);
}

void saveSettings(const AnalyzerState* st) {
  for (std::size_t i = 0; i < std::size(kPageSettings); ++i) {
    const std::string shown = settingText(st->hwndPage, kPageSettings[i].id);
    if (shown != gLoadedSettings[i])
      PrfWriteProfileString(HINI_USERPROFILE, kSettingsApp, kPageSettings[i].key, shown.c_str());
  }
}

SHORT* allocPeaks(LONG columns) {
  // Room for the widest channel windows, so that a new width never reallocates them.
  const ULONG n = static_cast<ULONG>(std::max(columns, kMostColumns));
  return static_cast<SHORT*>(MemAlloc(n * sizeof(SHORT)));
}

void create(HWND hwnd) {
  AnalyzerState* st = analyzerState();
  std::memset(st, 0, sizeof *st);
  st->hwndPage = hwnd;
  ClearLog();
  st->japanese = QueryJapaneseCp();

  startWorker(&st->tidFormats, FormatListWorker, kStackFormats);

  WinSendMsg(control(st, IDC_AN_FILENAME), EM_SETTEXTLIMIT, MPFROMSHORT(kPathChars), nullptr);
  workers::enableControls(st,
                          {IDC_AN_EDITOR, IDC_AN_FLAG, IDC_AN_TAIL, IDC_AN_HEAD, IDC_AN_EDIT_START, IDC_AN_EDIT_END,
                           IDC_AN_CURSOR, IDC_AN_PLAY, IDC_AN_RETRY, IDC_AN_STOP},
                          FALSE);

  if (st->japanese) {
    WinSetDlgItemText(hwnd, IDC_AN_FILENAME, kNewFileJa);
    setStatus(st, kNewStatusJa);
    for (const analyzerres::AnalyzerRow& r : analyzerres::kAnalyzerRows)
      if (r.japanese) WinSetDlgItemText(hwnd, r.id, r.japanese);
  } else {
    WinSetDlgItemText(hwnd, IDC_AN_FILENAME, kNewFile);
    setStatus(st, kNewStatus);
  }

  for (USHORT id : {IDC_AN_CH1_ON, IDC_AN_CH2_ON}) WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(1), nullptr);
  st->channel1On = 1;
  st->channel2On = 1;

  QueryChannelWindows(hwnd, &st->swpChannel1, &st->swpChannel2, &st->pixelRatio);
  RGB2 black = 0;
  for (USHORT id : {IDC_AN_CHANNEL1, IDC_AN_CHANNEL2})
    WinSetPresParam(control(st, id), PP_FOREGROUNDCOLOR, sizeof black, &black);

  st->centerY = static_cast<SHORT>(st->swpChannel1.cy / 2);
  st->peakMax1 = allocPeaks(st->swpChannel1.cx);
  st->peakMin1 = allocPeaks(st->swpChannel1.cx);
  st->peakMax2 = allocPeaks(st->swpChannel2.cx);
  st->peakMin2 = allocPeaks(st->swpChannel2.cx);
  ResetPeaks(st);

  loadSettings(st);

  st->hwndCursor = control(st, IDC_AN_CURSOR);
  st->hwndEditStart = control(st, IDC_AN_EDIT_START);
  st->hwndEditEnd = control(st, IDC_AN_EDIT_END);
  resetPositionSpins(st);

  st->hab = WinQueryAnchorBlock(hwnd);
  st->timerId = WinStartTimer(st->hab, hwnd, kTimerId, kTimerPeriod);
  RememberLayout(st);
  WinCreateWindow(hwnd, WC_SCROLLBAR, "", SBS_HORZ, 0, 0, 0, 0, hwnd, HWND_TOP, IDC_AN_SCROLL,
                  nullptr, nullptr);
  ShowControlTips(st);
  ShowPositionTips(st);
  SetViewKeys(st);
}

// A killed worker runs on to its next platform call, and the save worker is never killed: the
// peak tables they draw from may be released only once none of them runs any more, and the
// page waits a moment for that. One that has
// not ended after a short wait keeps them (a few kilobytes, once per process) rather than have
// memory freed under it.
template <std::size_t N>
bool drawingWorkersEnded(const TID (&tids)[N]) {
  // The limit holds for each thread, not for the whole list. With 5 ms steps that is 200 sleeps
  // before the answer is false, and the first thread that runs out of time ends the check.
  constexpr ULONG kWaitMs = 1000;
  constexpr ULONG kStepMs = 5;
  for (TID tid : tids) {
    if (tid == 0) continue;
    ULONG waited = 0;
    // DosWaitThread gets a copy because it writes to its argument; the copy is renewed from tid
    // for each try. Any answer other than "not terminated" counts as ended.
    for (TID t = tid; DosWaitThread(&t, DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED; t = tid) {
      if (waited >= kWaitMs) return false;
      DosSleep(kStepMs);
      waited += kStepMs;
    }
  }
  return true;
}

// A take recorded into the work path and not yet saved elsewhere (a successful save deletes it
// and empties tempFile).
bool unsavedTake(const AnalyzerState* st) {
  if (st->tempFile[0] == '\0') return false;
  struct stat s {};
  return ::stat(st->tempFile, &s) == 0 && S_ISREG(s.st_mode);
}

void destroy(AnalyzerState* st) {
  WinStopTimer(st->hab, st->hwndPage, kTimerId);
  // The workers that draw from the peak tables, taken before their ids are cleared, and the
  // format list worker, which fills lists that go with the page: killed, so that it does not
  // outlive the page into the end of the process.
  const TID drawing[] = {sharedLoad(st->tidRecord), sharedLoad(st->tidPlay), sharedLoad(st->tidAnalyze),
                         sharedLoad(st->tidSave), sharedLoad(st->tidFormats)};
  if (sharedLoad(st->tidFormats) != 0) DosKillThread(sharedLoad(st->tidFormats));
  if (sharedLoad(st->tidRecord) != 0) {
    DosKillThread(sharedLoad(st->tidRecord));
    sharedStore<TID>(st->tidRecord, 0);
    sharedStore<BOOL>(st->deviceActive, 0);
    logged(st, aliasCommand("STOP", "WAIT"));
    logged(st, aliasCommand("CLOSE", "WAIT"));
  }
  if (sharedLoad(st->tidPlay) != 0) {
    DosKillThread(sharedLoad(st->tidPlay));
    mciStopClose();
    sharedStore<TID>(st->tidPlay, 0);
  }
  if (sharedLoad(st->tidAnalyze) != 0) {
    DosKillThread(sharedLoad(st->tidAnalyze));
    sharedStore<TID>(st->tidAnalyze, 0);
  }
  const bool ended = drawingWorkersEnded(drawing);
  // Only now: an analysis that ends on the way may still have started a refinement.
  StopRefinement();
  if (ended) {
    for (SHORT** p : {&st->peakMax1, &st->peakMax2, &st->peakMin1, &st->peakMin2}) {
      if (*p) MemFree(*p);
      *p = nullptr;
    }
  }
  // A take the user has not saved nor discarded stays where it was recorded (closing by a signal,
  // a host that asks no questions); the user is told where.
  if (unsavedTake(st))
    std::fprintf(stderr, "%s: the recording that was not saved is kept in %s\n",
                 program_invocation_short_name, st->tempFile);
  saveSettings(st);
}

// ---- commands ---------------------------------------------------------------------------------

void redraw(const AnalyzerState* st) { RedrawChannels(st, st->hwndPage); }

void stop(AnalyzerState* st) {
  if (sharedLoad(st->tidPlay) != 0) {
    setStatus(st, "STOPPING");
    enableControl(st, IDC_AN_STOP, FALSE);
    DosKillThread(sharedLoad(st->tidPlay));
    sharedStore<TID>(st->tidPlay, 0);
    mciStopClose();
    if (!(st->ioFlags & MMIO_CANSEEKTRANSLATED)) sharedStore<ULONG>(st->position, 0);
    sharedStore<BOOL>(st->redrawRequest, 1);
    workers::enableControls(st, {IDC_AN_PLAY, IDC_AN_REW, IDC_AN_NEW, IDC_AN_SAVE, IDC_AN_RETRY, IDC_AN_EDITOR}, TRUE);
    setStatus(st, "STOPPED");
  }
  if (sharedLoad(st->tidRecord) != 0) {
    setStatus(st, "STOPPING");
    enableControl(st, IDC_AN_STOP, FALSE);
    DosKillThread(sharedLoad(st->tidRecord));
    sharedStore<TID>(st->tidRecord, 0);
    sharedStore<BOOL>(st->deviceActive, 0);
    setStatus(st, "STOP");
    logged(st, aliasCommand("STOP", "WAIT"));
    setStatus(st, "RECORDED DATA SAVING");
    st->notifyUserParm = kSaveNotifyParm;
    const std::string save = aliasCommand("SAVE", std::string("\"") + st->recordFile + "\" NOTIFY");
    const ULONG rc = mciCommand(st, save.c_str(), nullptr, 0, st->hwndPage, st->notifyUserParm);
    if (mci::errorCode(rc) != 0) logged(st, aliasCommand("CLOSE", "WAIT"));
    st->takeSaving = mci::errorCode(rc) == 0 ? TRUE : FALSE;
  }
  redraw(st);
}

enum class TakeAnswer { GoOn, Saving, Back };
TakeAnswer askAboutTake(AnalyzerState* st);

void newFile(AnalyzerState* st) {
  if (askAboutTake(st) != TakeAnswer::GoOn) return;
  StopRefinement();
  setStatus(st, "INITIALIZING");
  ClearLog();
  st->seekReady = 0;
  enableControl(st, IDC_AN_PLAY, FALSE);
  enableControl(st, IDC_AN_REC, TRUE);
  workers::enableControls(st, {IDC_AN_REW, IDC_AN_NEW, IDC_AN_SAVE}, FALSE);
  enableControl(st, IDC_AN_OPEN, TRUE);
  workers::enableControls(st, {IDC_AN_RETRY, IDC_AN_EDITOR}, FALSE);
  st->currentFile[0] = '\0';
  WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME, st->japanese ? kNewFileJa : kNewFile);
  setStatus(st, st->japanese ? kNewStatusJa : kNewStatus);
  ResetPeaks(st);
  for (HWND h : {st->hwndCursor, st->hwndEditStart, st->hwndEditEnd}) setSpin(h, 0, 0, 0);
  st->editStart = 0;
  st->editEnd = 0;
  sharedStore<ULONG>(st->position, 0);
  redraw(st);
  setStatus(st, "READY");
}

// Opens and analyses a path given by the user (Open, a drop, UM_OPENFILE); false when the path
// does not fit the record.
bool openPath(AnalyzerState* st, PCSZ path) {
  // A null path is turned into an empty one first, since a string_view must not be built from a
  // null pointer.
  if (!copyPath(st->currentFile, path ? path : "")) {
    setStatus(st, kPathTooLong);
    return false;
  }
  // currentFile is complete before the worker starts, because the worker opens the file by that
  // field. For the same reason the callers first make sure that no analysis is running.
  WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME, st->currentFile);
  StartAnalysis(st);
  return true;
}

void openCommand(AnalyzerState* st) {
  if (sharedLoad(st->tidAnalyze) != 0) return;
  if (askAboutTake(st) != TakeAnswer::GoOn) return;
  FILEDLG fd{};
  fd.cbSize = sizeof fd;
  fd.fl = kDialogFlags | FDS_OPEN_DIALOG;
  PSZ types[std::size(kOpenTypes) + 1] = {};
  for (std::size_t i = 0; i < std::size(kOpenTypes); ++i) types[i] = const_cast<PSZ>(kOpenTypes[i]);
  fd.papszITypeList = types;
  fd.pszIType = types[0];
  fd.pszTitle = const_cast<PSZ>(kOpenTitle);
  char buf[kPathChars] = "";
  std::snprintf(buf, sizeof buf, "%s", kOpenPattern);
  if (AskFileName(st->hwndPage, buf, kOpenTitle, &fd) != 0) return;
  openPath(st, buf);
}

void saveCommand(AnalyzerState* st) {
  if (sharedLoad(st->tidAnalyze) != 0) return;
  char typeText[80] = "";
  WinQueryDlgItemText(st->hwndPage, IDC_AN_FILE_TYPES, sizeof typeText, typeText);
  const LONG index = static_cast<LONG>(
      LONGFROMMR(WinSendDlgItemMsg(st->hwndPage, IDC_AN_FILE_TYPES, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)));
  // Without a selected type there is no procedure to write with: nothing is started.
  if (index < 0 || index >= static_cast<LONG>(kMaxFormats) || st->formatFourcc[index] == 0) {
    setStatus(st, kNoFileType);
    return;
  }
  const std::string ext(st->formatExt[index], strnlen(st->formatExt[index], sizeof st->formatExt[index]));
  st->saveFourcc = st->formatFourcc[index];

  FILEDLG fd{};
  fd.cbSize = sizeof fd;
  fd.fl = kDialogFlags | FDS_SAVEAS_DIALOG;
  PSZ types[2] = {typeText, nullptr};
  fd.papszITypeList = types;
  fd.pszIType = typeText;
  fd.pszTitle = const_cast<PSZ>(kSaveTitle);
  char buf[kPathChars] = "";
  std::snprintf(buf, sizeof buf, "*.%s", ext.c_str());
  if (AskFileName(st->hwndPage, buf, kSaveTitle, &fd) != 0) return;

  std::string target(buf);
  if (target.find('.') == std::string::npos) target += "." + ext;
  if (!copyPath(st->saveFile, target)) {
    setStatus(st, kPathTooLong);
    return;
  }
  ClearLog();
  st->saveWatched = TRUE;
  startWorker(&st->tidSave, SaveWorker, kStackSave);
}

// Before the unsaved take would be lost: save it (the Save dialog; what was asked for waits),
// discard it (deleted now), or go back.
TakeAnswer askAboutTake(AnalyzerState* st) {
  if (!unsavedTake(st)) return TakeAnswer::GoOn;
  const ULONG answer =
      WinMessageBox(HWND_DESKTOP, st->hwndPage, st->japanese ? kUnsavedTakeJa : kUnsavedTake,
                    st->japanese ? kUnsavedCaptionJa : kUnsavedCaption, 0,
                    MB_YESNOCANCEL | MB_WARNING | MB_MOVEABLE);
  switch (answer) {
    case MBID_YES:
      saveCommand(st);
      return TakeAnswer::Saving;
    case MBID_NO:
      DosDelete(st->tempFile);
      st->tempFile[0] = '\0';
      return TakeAnswer::GoOn;
    default:
      return TakeAnswer::Back;
  }
}

// The frame is to close. A running save is waited for, its progress in the status line, and a
// running recording is first finished as Stop finishes it (saved into the take, then analysed):
// the frame is closed again once all that has ended, and the take is then asked about.
BOOL queryClose(AnalyzerState* st, HWND frame, bool bySignal) {
  const auto closeWhenDone = [&] {
    st->closeWhenDone = frame;
    st->closeBySignal = bySignal ? TRUE : FALSE;
    st->closeWaitTicks = 0;
    return FALSE;
  };
  if (sharedLoad(st->tidRecord) != 0) stop(st);
  if (sharedLoad(st->tidSave) != 0 || st->takeSaving) return closeWhenDone();
  if (bySignal) return TRUE;
  switch (askAboutTake(st)) {
    case TakeAnswer::GoOn:
      return TRUE;
    case TakeAnswer::Saving:
      if (sharedLoad(st->tidSave) != 0) return closeWhenDone();
      return FALSE;
    case TakeAnswer::Back:
    default:
      return FALSE;
  }
}

// A close that waited goes ahead once no save, no saving of the take and no analysis (which
// both of them end with) runs. The
// device's notice that the take is saved is waited for at most a minute: a close must not hang
// on a notice that never comes.
void closeWhenDone(AnalyzerState* st) {
  const HWND frame = st->closeWhenDone;
  if (frame == NULLHANDLE) return;
  constexpr ULONG kNoticeTicks = 600;
  if (st->takeSaving && ++st->closeWaitTicks < kNoticeTicks) return;
  if (sharedLoad(st->tidSave) != 0 || sharedLoad(st->tidAnalyze) != 0) return;
  st->closeWhenDone = NULLHANDLE;
  WinPostMsg(frame, WM_CLOSE, st->closeBySignal ? MPFROMLONG(pm::kCloseBySignal) : nullptr,
             nullptr);
}

// The save worker's failure end leaves Open, New and Retry disabled, where nothing else would
// enable them again; the page puts them back once the save has ended without starting an
// analysis.
void watchSave(AnalyzerState* st) {
  if (!st->saveWatched || sharedLoad(st->tidSave) != 0) return;
  st->saveWatched = FALSE;
  if (sharedLoad(st->tidAnalyze) == 0) {
    workers::enableControls(st, {IDC_AN_OPEN, IDC_AN_NEW, IDC_AN_RETRY}, TRUE);
    if (!sharedLoad(st->fileReadable)) enableControl(st, IDC_AN_SAVE, FALSE);
  }
}

// Switches between two lists, of which one is visible at a time. A mode of 0 shows the tags and
// becomes 1; the next press goes back. The hidden list is also disabled, so that it takes no
// input.
void formatCommand(AnalyzerState* st) {
  const bool tags = st->formatTagMode != 1;
  st->formatTagMode = tags ? 1 : 0;
  WinShowWindow(control(st, IDC_AN_FORMAT_TAGS), tags);
  WinEnableWindow(control(st, IDC_AN_FORMAT_TAGS), tags);
  WinShowWindow(control(st, IDC_AN_FILE_TYPES), !tags);
  WinEnableWindow(control(st, IDC_AN_FILE_TYPES), !tags);
}

void handleCommand(AnalyzerState* st, USHORT id) {
  switch (id) {
    case IDC_AN_PLAY:
      if (sharedLoad(st->tidRecord) != 0 || sharedLoad(st->tidPlay) != 0) return;
      ClearLog();
      enableControl(st, IDC_AN_SAVE, FALSE);
      enableControl(st, IDC_AN_REW, TRUE);
      workers::enableControls(st, {IDC_AN_PLAY, IDC_AN_RETRY}, FALSE);
      startWorker(&st->tidPlay, PlaybackWorker, kStackPlay);
      return;
    case IDC_AN_REC:
      if (sharedLoad(st->tidRecord) != 0 || sharedLoad(st->tidPlay) != 0) return;
      ClearLog();
      workers::enableControls(st, {IDC_AN_SAVE, IDC_AN_REC, IDC_AN_RETRY}, FALSE);
      startWorker(&st->tidRecord, RecordingWorker, kStackRecord);
      return;
    case IDC_AN_REW:
      sharedStore<ULONG>(st->position, 0);
      sharedStore<BOOL>(st->redrawRequest, 1);
      stop(st);
      return;
    case IDC_AN_STOP:
      stop(st);
      return;
    case IDC_AN_NEW:
      newFile(st);
      return;
    case IDC_AN_OPEN:
      openCommand(st);
      return;
    case IDC_AN_SAVE:
      saveCommand(st);
      return;
    case IDC_AN_RETRY:
      if (sharedLoad(st->tidAnalyze) != 0) return;
      ClearLog();
      StartAnalysis(st);
      sharedStore<BOOL>(st->redrawRequest, 1);
      return;
    case IDC_AN_HEAD:
    case IDC_AN_TAIL:
    case IDC_AN_FLAG:
    case IDC_AN_TO_START:
    case IDC_AN_TO_END:
      PositionCommand(st, id);
      return;
    case IDC_AN_ZOOM_EDIT:
    case IDC_AN_ZOOM_WHOLE:
      ViewCommand(st, id);
      return;
    case IDC_AN_FORMAT:
      formatCommand(st);
      return;
    case IDC_AN_EDITOR:
      startWorker(&st->tidEditor, EditorWorker, kStackEditor);
      return;
    default:
      for (const FormatPreset& p : kPresets) {
        if (p.id != id) continue;
        WinSetDlgItemText(st->hwndPage, IDC_AN_FREQUENCY, p.rate);
        WinSetDlgItemText(st->hwndPage, IDC_AN_BITS, p.bits);
        WinSetDlgItemText(st->hwndPage, IDC_AN_CHANNELS, p.channels);
      }
      return;
  }
}

// ---- notifications ----------------------------------------------------------------------------

void channelClicked(AnalyzerState* st, USHORT id) {
  // The boxes are plain check boxes that leave their state to the page: a click toggles them.
  const HWND box = control(st, id);
  const BOOL checked = SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)) != 0;
  WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(checked ? 0 : 1), nullptr);
  // The state is read back from the box, so the record holds what the box really shows. It is
  // stored even when no device worker runs.
  const LONG on = SHORT1FROMMR(WinSendMsg(box, BM_QUERYCHECK, nullptr, nullptr)) != 0 ? 1 : 0;
  (id == IDC_AN_CH1_ON ? st->channel1On : st->channel2On) = on;
  if (!deviceWorkerActive(st)) return;
  char cmd[300];
  std::snprintf(cmd, sizeof cmd, "SET %s AUDIO %s %s", st->mixerName, id == IDC_AN_CH1_ON ? "LEFT" : "RIGHT",
                workers::channelWord(on));
  logged(st, cmd);
}

void sliderChanged(AnalyzerState* st, USHORT id) {
  const bool gain = id == IDC_AN_GAIN_SLIDER;
  // A reference to the field, so the assignment below updates the record itself. The number box
  // follows in any case; the mixer is told only while a device worker is active.
  LONG& value = gain ? st->recordGain : st->playVolume;
  value = sliderPosition(st, id);
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  WinSetDlgItemText(st->hwndPage, gain ? IDC_AN_GAIN : IDC_AN_VOLUME, text);
  if (!deviceWorkerActive(st)) return;
  char cmd[300];
  // With the gain slider at 75 the command reads SET, the mixer name, then AUDIO GAIN 75.
  std::snprintf(cmd, sizeof cmd, "SET %s AUDIO %s %ld", st->mixerName, gain ? "GAIN" : "VOLUME",
                static_cast<long>(value));
  logged(st, cmd);
}

void controlNotice(AnalyzerState* st, USHORT id, USHORT code) {
  switch (id) {
    case IDC_AN_CH1_ON:
    case IDC_AN_CH2_ON:
      if (code == BN_CLICKED) channelClicked(st, id);
      return;
    case IDC_AN_EDIT_START:
    case IDC_AN_EDIT_END:
      if (code == SPBN_CHANGE) EditSpinChanged(st, id);
      return;
    case IDC_AN_GAIN_SLIDER:
    case IDC_AN_VOLUME_SLIDER:
      if (code == SLN_CHANGE) sliderChanged(st, id);
      return;
    default:
      return;
  }
}

void saveNotified(AnalyzerState* st, MPARAM mp1) {
  st->takeSaving = FALSE;
  switch (SHORT1FROMMP(mp1)) {
    case MCI_NOTIFY_SUCCESSFUL:
      setStatus(st, "SUCCESSFUL");
      break;
    case MCI_NOTIFY_SUPERSEDED:
      setStatus(st, "SUPERSEDED");
      break;
    case MCI_NOTIFY_ABORTED:
      setStatus(st, "ABORTED");
      break;
    default:
      setStatus(st, "UNKNOWN ERROR");
      break;
  }
  logged(st, aliasCommand("CLOSE", "WAIT"));
  std::memcpy(st->currentFile, st->recordFile, sizeof st->currentFile);
  StartAnalysis(st);
}

}  // namespace

MRESULT EXPENTRY MMSETUPPAGEDLGPROC3(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  AnalyzerState* st = analyzerState();
  switch (msg) {
    case WM_INITDLG:
      create(hwnd);
      break;
    case WM_DESTROY:
      destroy(st);
      return nullptr;
    case WM_COMMAND:
      handleCommand(st, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CONTROL:
      controlNotice(st, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      break;
    case WM_PAINT:
      WinPostMsg(hwnd, UM_REDRAW, nullptr, nullptr);
      break;
    case UM_REDRAW:
      redraw(st);
      break;
    case WM_TIMER:
      watchSave(st);
      closeWhenDone(st);
      TrackCursor(st);
      MapPendingColumns(st);
      ShowPositionTips(st);
      ShowTimeScale(st);
      showScrollBar(st);
      break;
    case WM_SIZE:
      // Laid out here; the default would only centre the template.
      LayoutPage(st, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
      return nullptr;
    case WM_BUTTON1CLICK:
      WaveformClick(st, ClickKind::Position, mp1);
      break;
    case WM_BUTTON1DOWN:
      DragPress(st, mp1);
      break;
    case WM_MOUSEMOVE:
      DragMove(st, mp1);
      break;
    case WM_BUTTON1UP:
      DragRelease(st, mp1);
      break;
    case WM_MOUSEWHEEL:
      WheelZoom(st, mp1, mp2);
      break;
    case WM_HSCROLL:
      if (SHORT1FROMMP(mp1) == IDC_AN_SCROLL) ViewScrolled(st, mp2);
      break;
    case WM_BUTTON1DBLCLK:
      WaveformClick(st, ClickKind::SelectTrack, mp1);
      break;
    case WM_BUTTON2DBLCLK:
      WaveformClick(st, ClickKind::ToggleFlag, mp1);
      break;
    case DM_DRAGOVER:
      if (sharedLoad(st->tidAnalyze) == 0) return DragOverFiles(static_cast<PDRAGINFO>(mp1));
      break;
    case DM_DROP:
      if (sharedLoad(st->tidAnalyze) == 0) return DropFiles(hwnd, static_cast<PDRAGINFO>(mp1));
      break;
    case MM_MCINOTIFY:
      if (SHORT2FROMMP(mp1) == st->notifyUserParm) saveNotified(st, mp1);
      break;
    case UM_OPENFILE:
      if (sharedLoad(st->tidAnalyze) == 0 && askAboutTake(st) == TakeAnswer::GoOn)
        openPath(st, static_cast<PCSZ>(mp1));
      break;
    case UM_QUERYCLOSE:
      return MRFROMLONG(queryClose(st, HWNDFROMMP(mp1), mp2 != nullptr));
    default:
      break;
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
