// The PCM File Setup page: edits the settings the I/O procedure reads at its next open.
#include "setup/setup_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "prf/prf.h"
#include "setup/exports.h"
#include "setup/module_state.h"
#include "setup/page_help.h"
#include "setup/setup_tables.h"
#include "shared/catalogue.h"
#include "shared/extendconv.h"
#include "shared/support.h"

namespace {

// Texts go through buffers of this size on their way between a control and the profile.
constexpr ULONG kItemBuffer = 2048;
// The limit passed to the text calls, two below the buffer size, so the last two bytes keep the
// zeros the buffer starts with. Longer text is cut.
constexpr ULONG kItemBufferUsed = 2046;

// The lookup result is dereferenced unchecked, so a new row in kControlSettings needs its
// catalogue entry first.
const SettingEntry& entryOf(PCSZ key) {
  // Every key of the page's table is in the catalogue; the catalogue test keeps it so.
  return *findSetting(key);
}

std::string pageDefaultText(PCSZ key) { return std::string(pageDefault(entryOf(key), fJapaneseUi != 0)); }

// The "Extend Convert" text, as much of it as the rule looks at.
std::string convertLabel(HWND hwndPage) {
  // One byte more than the rule examines, for the terminating null.
  char buf[extendconv::kLabelExamined + 1] = "";
  WinQueryDlgItemText(hwndPage, IDC_CONVERT, sizeof buf, buf);
  return buf;
}

LONG itemNumber(HWND hwndPage, USHORT id) {
  char buf[extendconv::kLabelExamined + 1] = "";
  WinQueryDlgItemText(hwndPage, id, sizeof buf, buf);
  return DecimalToLong(buf);
}

void setItemNumber(HWND hwndPage, USHORT id, ULONG value) {
  // Room enough for the largest 32-bit value, 4294967295: ten digits and the null.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(value));
  WinSetDlgItemText(hwndPage, id, buf);
}

// A missing key falls back by kind: a check box takes pageMissingCheck, a text its page default.
// The temporary default string lives until LoadItemText returns.
void loadControl(HWND hwndPage, const setup::ControlSetting& c) {
  const SettingEntry& e = entryOf(c.key);
  if (c.kind == setup::Kind::Check)
    LoadItemCheck(HINI_USERPROFILE, kSettingsApp, c.key, hwndPage, c.id, pageMissingCheck(e));
  else
    LoadItemText(HINI_USERPROFILE, kSettingsApp, c.key, hwndPage, c.id, pageDefaultText(c.key).c_str());
}

// Works from the text now in the control, not from the stored preset. Every marker's key is
// written, 0 included, so a keyword removed from the text also clears the flag it set earlier.
void saveTranslationFlags(HWND hwndPage) {
  const extendconv::Effect effect = extendconv::apply(convertLabel(hwndPage));
  for (std::size_t i = 0; i < extendconv::kMarkerCount; ++i)
    PrfWriteLong(HINI_USERPROFILE, kSettingsApp, extendconv::kMarkers[i].key, effect.flags[i] ? 1 : 0);
}

// Null before initialise has set the window word and after destroy has cleared it; callers must
// check.
SetupPageData* pageData(HWND hwndPage) { return static_cast<SetupPageData*>(WinQueryWindowPtr(hwndPage, QWL_USER)); }

// A control's value as it would be stored: its text, or "0"/"1" for a check box.
std::string shownValue(HWND hwndPage, const setup::ControlSetting& c) {
  if (c.kind == setup::Kind::Check)
    return SHORT1FROMMR(WinSendDlgItemMsg(hwndPage, c.id, BM_QUERYCHECK, nullptr, nullptr)) != 0
               ? "1"
               : "0";
  // Same buffer and limit as SaveItemText, so the text compared for changes is the text that would
  // be stored.
  char buf[kItemBuffer] = "";
  WinQueryDlgItemText(hwndPage, c.id, kItemBufferUsed, buf);
  return buf;
}

// Reads the controls back instead of keeping the profile's values, so a value the page shows
// differently does not count as an edit. A check setting stored as 5 shows unchecked and is
// recorded as "0"; closing the page untouched leaves the 5 in place.
void rememberShown(HWND hwndPage) {
  SetupPageData* data = pageData(hwndPage);
  if (!data) return;
  data->stored.clear();
  for (const setup::ControlSetting& c : setup::kControlSettings)
    data->stored.push_back(shownValue(hwndPage, c));
}

// The argument must be a reference into kControlSettings itself, never a copy, because the index
// is the distance from the table's start. The IDC_CONVERT row gives 1.
std::size_t tableIndex(const setup::ControlSetting& c) {
  return static_cast<std::size_t>(&c - setup::kControlSettings);
}

// Loading comes last: rememberShown puts its record in the block that the window word must already
// point to.
void initialise(HWND hwndPage) {
  auto data = std::make_unique<SetupPageData>();
  data->hwndHelp = CreatePageHelp(hwndPage, setup::kHelpLibrary, fJapaneseUi ? setup::kHelpTitleJa : setup::kHelpTitle);
  // The window owns the block from here until WM_DESTROY.
  WinSetWindowPtr(hwndPage, QWL_USER, data.release());

  struct ListFill {
    USHORT id;
    const PCSZ* table;
  };
  const ListFill lists[] = {
      {IDC_FREQUENCY, setup::kFrequencyList}, {IDC_BITS, setup::kBitsList},
      {IDC_CHANNELS, setup::kChannelsList},   {IDC_TIMES, setup::kTimesList},
      {IDC_CONVERT, extendconv::kPresetList.data()},
  };
  for (const ListFill& l : lists) {
    const HWND list = WinWindowFromID(hwndPage, l.id);
    // Emptied first so that entries already in the list are not doubled.
    WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
    FillItemList(list, LIT_END, l.table);
  }
  // The step buttons show bare glyphs; their tooltips say what they do, in the language the
  // hosts chose the template by.
  struct StepTip {
    USHORT id;
    const char* english;
    const char* japanese;
  };
  static constexpr StepTip kStepTips[] = {
      {IDC_FREQUENCY_DOWN, "Frequency down by 100", "周波数を100下げる"},
      {IDC_FREQUENCY_UP, "Frequency up by 100", "周波数を100上げる"},
  };
  // Asked afresh instead of read from fJapaneseUi, which stays 0 in a host that never runs the
  // insertion. The help title and the default texts do follow that flag.
  const bool japanese = QueryJapaneseCp() != 0;
  for (const StepTip& t : kStepTips) {
    const char* tip = japanese ? t.japanese : t.english;
    // The length is in bytes and includes the null: "Frequency up by 100" passes 20. Counting
    // bytes also covers the multi-byte Japanese text.
    WinSetPresParam(WinWindowFromID(hwndPage, t.id), PP_TOOLTIP, static_cast<ULONG>(std::strlen(tip) + 1), const_cast<char*>(tip));
  }
  LoadSetupPage(hwndPage);
}

// Closing the page stores pending edits without asking. The save must run first, since it needs
// the record in the window word; the word is then cleared before the block is freed, so a later
// message finds null and not a dangling pointer.
void destroy(HWND hwndPage) {
  SaveChangedSetupPage(hwndPage);
  std::unique_ptr<SetupPageData> data(pageData(hwndPage));
  WinSetWindowPtr(hwndPage, QWL_USER, nullptr);
  if (data) DestroyPageHelp(data->hwndHelp);
}

}  // namespace

void LoadItemText(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem, PCSZ pszDefault) {
  char buf[kItemBuffer] = "";
  PrfQueryProfileString(hini, pszApp, pszKey, pszDefault, buf, kItemBufferUsed);
  if (idItem == 0)
    WinSetWindowText(hwnd, buf);
  else
    WinSetDlgItemText(hwnd, idItem, buf);
}

void SaveItemText(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem) {
  char buf[kItemBuffer] = "";
  if (idItem == 0)
    WinQueryWindowText(hwnd, kItemBufferUsed, buf);
  else
    WinQueryDlgItemText(hwnd, idItem, kItemBufferUsed, buf);
  // An emptied field is written as an empty string; a null pointer would delete the key instead.
  PrfWriteProfileString(hini, pszApp, pszKey, buf);
}

void LoadItemCheck(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem, LONG lDefault) {
  const LONG value = PrfQueryProfileInt(hini, pszApp, pszKey, lDefault);
  // Only a value of exactly 1 checks the box; 0, 2 or -1 leave it unchecked.
  WinSendDlgItemMsg(hwnd, idItem, BM_SETCHECK, MPFROMSHORT(value == 1 ? 1 : 0), nullptr);
}

void SaveItemCheck(HINI hini, PCSZ pszApp, PCSZ pszKey, HWND hwnd, USHORT idItem) {
  const USHORT checked = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, idItem, BM_QUERYCHECK, nullptr, nullptr));
  PrfWriteLong(hini, pszApp, pszKey, checked);
}

// Each entry is sent with the same position. LIT_END keeps the table's order, whereas a fixed
// position such as 0 would put each entry before the last and reverse it.
void FillItemList(HWND hwndList, LONG lPosition, const PCSZ* table) {
  for (; *table != nullptr; ++table)
    WinSendMsg(hwndList, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(lPosition)), MPFROMP(*table));
}

void LoadSetupPage(HWND hwndPage) {
  // Setting the preset runs the keyword rule; the stored rate, bits and channels come after it
  // and so win over what the preset implies.
  for (const setup::ControlSetting& c : setup::kControlSettings) loadControl(hwndPage, c);
  // Taken after all controls are set, so fields filled by the preset rule during loading are not
  // mistaken for edits.
  rememberShown(hwndPage);
}

namespace {

// Stores the controls in the save order; `changed` says which of them to store.
template <class Changed>
void saveControls(HWND hwndPage, Changed changed) {
  // Each id in kSaveOrder other than kTranslationFlags needs a row in kControlSettings, as the
  // lookup is dereferenced unchecked.
  for (USHORT id : setup::kSaveOrder) {
    // The translation flags follow from the preset text and go with it.
    const setup::ControlSetting& c =
        *setup::controlSetting(id == setup::kTranslationFlags ? IDC_CONVERT : id);
    // The preset's row is asked about twice, for its text and for its flags. Both answers agree
    // because the record is renewed only after the loop.
    if (!changed(c)) continue;
    if (id == setup::kTranslationFlags)
      saveTranslationFlags(hwndPage);
    else if (c.kind == setup::Kind::Check)
      SaveItemCheck(HINI_USERPROFILE, kSettingsApp, c.key, hwndPage, c.id);
    else
      SaveItemText(HINI_USERPROFILE, kSettingsApp, c.key, hwndPage, c.id);
  }
  rememberShown(hwndPage);
}

}  // namespace

// Stores defaults that are merely shown as well, so after this every setting of the page has a key
// of its own.
void SaveSetupPage(HWND hwndPage) {
  saveControls(hwndPage, [](const setup::ControlSetting&) { return true; });
}

void SaveChangedSetupPage(HWND hwndPage) {
  const SetupPageData* data = pageData(hwndPage);
  // Without a record of what was shown, nothing can be told apart from a change: all is stored.
  if (!data || data->stored.size() != std::size(setup::kControlSettings)) {
    SaveSetupPage(hwndPage);
    return;
  }
  // A copy, because saveControls rewrites data->stored before it returns. If the record holds
  // "44100" and the field shows "48075", FREQUENCY is written; BITS, still "16", is not.
  const std::vector<std::string> stored = data->stored;
  saveControls(hwndPage, [&](const setup::ControlSetting& c) {
    return shownValue(hwndPage, c) != stored[tableIndex(c)];
  });
}

// Changes controls only; nothing reaches the profile until a save or the page's end. A field the
// text says nothing about keeps its content. The fields set here are not IDC_CONVERT, so their own
// notifications do not run the rule again.
void ApplyConvertKeywords(HWND hwndPage) {
  const extendconv::Effect effect = extendconv::apply(convertLabel(hwndPage));
  struct FieldControl {
    extendconv::Field field;
    USHORT id;
  };
  static constexpr FieldControl kFieldControls[] = {{extendconv::Field::Frequency, IDC_FREQUENCY},
                                                     {extendconv::Field::Bits, IDC_BITS},
                                                     {extendconv::Field::Channels, IDC_CHANNELS}};
  for (const FieldControl& fc : kFieldControls)
    if (const auto& text = effect.field(fc.field)) WinSetDlgItemText(hwndPage, fc.id, text->c_str());
}

// The limit is tested before the step: going up, 127900 becomes 128000 and stays there; going
// down, 600 becomes 500 and stays.
void StepFrequency(HWND hwndPage, bool up) {
  auto value = static_cast<ULONG>(itemNumber(hwndPage, IDC_FREQUENCY));
  if (up) {
    if (value < 128000) value += 100;
  } else if (value > 500) {
    value -= 100;
  }
  // Written even when no step was taken, so the field then shows the number as it was read.
  setItemNumber(hwndPage, IDC_FREQUENCY, value);
}

// IDC_ADDRESS is both input and output: its seconds are replaced by the byte count, so a second
// press would take those bytes as seconds. The field has no settings row and is never stored.
void CalcSecondsToBytes(HWND hwndPage) {
  MMAUDIOHEADER header{};
  header.ulSamplesPerSec = static_cast<ULONG>(itemNumber(hwndPage, IDC_FREQUENCY));
  header.usBitsPerSample = static_cast<USHORT>(itemNumber(hwndPage, IDC_BITS));
  header.usChannels = static_cast<USHORT>(itemNumber(hwndPage, IDC_CHANNELS));
  // Seconds as milliseconds, held within 32 bits instead of wrapping round to a small number;
  // a negative count of seconds is none.
  const long long seconds = itemNumber(hwndPage, IDC_ADDRESS);
  // The product is formed in 64 bits before the cap: 4294967 seconds give 4294967000 and fit,
  // 4294968 seconds are held at 4294967295.
  const long long ms = seconds <= 0 ? 0 : std::min<long long>(seconds * 1000, 0xFFFFFFFFLL);
  setItemNumber(hwndPage, IDC_ADDRESS, AudioMsToBytes(static_cast<ULONG>(ms), &header));
}

// Touches only the controls, so Undo can still bring back the stored values until a save. Check
// boxes follow the page default here, not the pageMissingCheck value that loadControl uses.
void ResetSetupPage(HWND hwndPage) {
  for (USHORT id : setup::kDefaultReset) {
    const setup::ControlSetting& c = *setup::controlSetting(id);
    const std::string value = pageDefaultText(c.key);
    if (c.kind == setup::Kind::Check)
      WinSendDlgItemMsg(hwndPage, id, BM_SETCHECK, MPFROMSHORT(value == "1" ? 1 : 0), nullptr);
    else
      WinSetDlgItemText(hwndPage, id, value.c_str());
  }
  // Reset by hand because this field has no row in the settings table.
  WinSetDlgItemText(hwndPage, IDC_ADDRESS, "0");
}

MODULE_EXPORT MRESULT EXPENTRY MMSETUPPAGEDLGPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      initialise(hwnd);
      break;
    case WM_CONTROL:
      // Typing in the entry field and choosing from the list both run the keyword rule.
      if (SHORT1FROMMP(mp1) == IDC_CONVERT &&
          (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_ENTER))
        ApplyConvertKeywords(hwnd);
      break;
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_SAVE:
          SaveSetupPage(hwnd);
          break;
        case IDC_UNDO:
          LoadSetupPage(hwnd);
          break;
        case IDC_DEFAULT:
          ResetSetupPage(hwnd);
          break;
        case IDC_HELP:
          // Posted, so the button's command finishes before help opens, and the button shares the
          // WM_HELP path below.
          WinPostMsg(hwnd, WM_HELP, mp1, mp2);
          break;
        case IDC_FREQUENCY_DOWN:
          StepFrequency(hwnd, false);
          break;
        case IDC_FREQUENCY_UP:
          StepFrequency(hwnd, true);
          break;
        case IDC_CALC:
          CalcSecondsToBytes(hwnd);
          break;
        default:
          break;
      }
      return MRFROMLONG(0);
    case WM_HELP:
      // Without a help window the request is still answered as handled, and nothing opens.
      if (const SetupPageData* data = pageData(hwnd); data && data->hwndHelp != NULLHANDLE)
        WinSendMsg(data->hwndHelp, HM_HELP_CONTENTS, nullptr, nullptr);
      return MRFROMLONG(TRUE);
    case WM_DESTROY:
      destroy(hwnd);
      break;
    case WM_TRANSLATEACCEL:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      break;
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
