// Templates 500 (the PCM File Analyzer page) and 600 (its log page). The analyzer has one
// template for both languages: the page puts the Japanese texts of its rows in place at creation.
#pragma once

#include <array>

#include "pm/dialog.h"
#include "res/DIALOG.h"

namespace analyzerres {

// Describes the analyzer page and its log page as compile-time tables that end in two dialog
// templates. The analyzer's controls are rows of kAnalyzerRows, which carry both languages;
// analyzerItems turns them into dialog items with the English text, and kAnalyzerDialog wraps the
// result. The log page has just two controls, so its items are written directly, without the row
// step. The resource table takes the addresses of both templates, and the ids in the rows are the
// link to the code that addresses the controls.
struct AnalyzerRow {
  const char* pszClass;
  USHORT id;
  ULONG flStyle;
  const char* english;
  const char* japanese;  // null: the same text in both languages
  SHORT x, y, cx, cy;
  const void* pCtlData = nullptr;
};

inline constexpr ULONG kShown = WS_VISIBLE;
// WS_TABSTOP lets the Tab key stop at the control; styles for plain texts and frames build on
// kShown instead.
inline constexpr ULONG kTab = WS_VISIBLE | WS_TABSTOP;
inline constexpr ULONG kGroupBox = kShown | SS_GROUPBOX;
// Draws an outline only; the two channel windows use SS_FGNDRECT, a filled rectangle, instead.
inline constexpr ULONG kFrameRect = kShown | SS_FGNDFRAME;
// Alignment is part of this style, so a text aligned otherwise starts from kShown, as "EDIT AREA"
// does with DT_CENTER.
inline constexpr ULONG kText = kShown | SS_TEXT | DT_LEFT;
inline constexpr ULONG kButton = kTab | BS_PUSHBUTTON;
// The user can pick from the list but not type. The row's height covers the opened list too, not
// just the closed field.
inline constexpr ULONG kDropList = kTab | CBS_DROPDOWNLIST;
inline constexpr ULONG kReadOnly = kTab | ES_READONLY;
// A master spin button has its own entry field, here for digits only. The three disabled spin
// buttons beside the format lists do without these flags.
inline constexpr ULONG kSpin = kTab | SPBS_MASTER | SPBS_NUMERICONLY;

// 101 increments give the positions 0 to 100. Both sliders point to this one constant, so a change
// here alters gain and volume together.
inline constexpr SLDCDATA kSlider101{sizeof(SLDCDATA), 101, 0, 0, 0};

// Coordinates are dialog units with y growing upwards from the bottom edge. A drop-down list
// therefore hangs below its field: the frequency list has y 5 and height 68, so its top is at 73,
// beside the "Hz" text at 63. The file type and format tag lists share one rectangle, and only the
// first starts visible, so both must not be shown at once. The channel boxes are BS_CHECKBOX,
// which do not toggle themselves on a click as the BS_AUTOCHECKBOX of "Auto Rew Play" does; the
// page has to set their check mark.
inline constexpr AnalyzerRow kAnalyzerRows[] = {
    {WC_STATIC, IDC_AN_FRAME, kGroupBox, "PCM File Analyzer", "PCMファイルアナライザー", 1, 1, 255, 182},
    {WC_STATIC, IDC_AN_RECT_POSITION, kFrameRect, "", nullptr, 5, 104, 68, 21},
    {WC_STATIC, IDC_AN_RECT_FILE, kFrameRect, "", nullptr, 5, 163, 249, 10},
    {WC_STATIC, IDC_AN_RECT_CURSOR, kFrameRect, "", nullptr, 5, 126, 68, 36},
    {WC_STATIC, IDC_AN_RECT_WAVE, kFrameRect, "", nullptr, 74, 76, 180, 86},
    {WC_STATIC, IDC_AN_FILE_LABEL, kText, "FileName", "ファイル装置", 6, 164, 57, 8},
    {WC_ENTRYFIELD, IDC_AN_FILENAME, kReadOnly | ES_LEFT, "", nullptr, 76, 164, 177, 8},
    {WC_BUTTON, IDC_AN_EDITOR, kButton, "-", nullptr, 64, 164, 10, 8},
    {WC_STATIC, IDC_AN_CURSOR_LABEL, kText, "CURSOR", "アドレス", 6, 152, 61, 8},
    {WC_SPINBUTTON, IDC_AN_CURSOR, kSpin | SPBS_JUSTCENTER, "", nullptr, 7, 142, 64, 12},
    {WC_BUTTON, IDC_AN_HEAD, kButton, "~Head", nullptr, 6, 127, 22, 14},
    {WC_BUTTON, IDC_AN_FLAG, kButton, "~Flag", nullptr, 28, 127, 21, 14},
    {WC_BUTTON, IDC_AN_TAIL, kButton, "~Tail", nullptr, 49, 127, 22, 14},
    {WC_ENTRYFIELD, IDC_AN_BYTES_PER_COLUMN, WS_DISABLED | ES_LEFT, "0", nullptr, 67, 153, 4, 8},
    {WC_SPINBUTTON, IDC_AN_EDIT_START, kSpin, "", nullptr, 75, 152, 52, 12},
    {WC_BUTTON, IDC_AN_TO_START, kButton, "<<", nullptr, 127, 152, 13, 9},
    {WC_STATIC, IDC_AN_EDIT_LABEL, kShown | SS_TEXT | DT_CENTER, "EDIT AREA", nullptr, 141, 152, 45, 8},
    {WC_BUTTON, IDC_AN_TO_END, kButton, ">>", nullptr, 187, 152, 13, 9},
    {WC_SPINBUTTON, IDC_AN_EDIT_END, kSpin, "", nullptr, 201, 152, 52, 12},
    {WC_STATIC, IDC_AN_CHANNEL1, kShown | SS_FGNDRECT, "", nullptr, 75, 115, 178, 36},
    {WC_STATIC, IDC_AN_CHANNEL2, kShown | SS_FGNDRECT, "", nullptr, 75, 77, 178, 36},
    {WC_BUTTON, IDC_AN_CH1_ON, kTab | BS_CHECKBOX, "Channel 1 [L]", "ＣＨ１ [左]", 7, 114, 64, 10},
    {WC_BUTTON, IDC_AN_CH2_ON, kTab | BS_CHECKBOX, "Channel 2 [R]", "ＣＨ２ [右]", 7, 105, 64, 10},
    {WC_STATIC, IDC_AN_CAPACITY_LABEL, kText, "MMIO Capacity", "MMIOサービス対応", 5, 95, 67, 9},
    {WC_COMBOBOX, IDC_AN_CAPACITY, kDropList, "", nullptr, 5, 1, 68, 93},
    {WC_STATIC, IDC_AN_FREQ_LABEL, kText, "Frequency (SPS)", nullptr, 5, 75, 68, 8},
    {WC_STATIC, IDC_AN_FREQ_UNIT, kText, "Hz", nullptr, 61, 63, 20, 8},
    {WC_COMBOBOX, IDC_AN_FREQUENCY, kDropList, "44100", nullptr, 5, 5, 44, 68},
    {WC_STATIC, IDC_AN_BITS_LABEL, kText, "Bits", nullptr, 5, 53, 53, 8},
    {WC_STATIC, IDC_AN_BITS_UNIT, kText, "Bits", nullptr, 61, 43, 22, 8},
    {WC_COMBOBOX, IDC_AN_BITS, kDropList, "16", nullptr, 5, 5, 44, 48},
    {WC_STATIC, IDC_AN_CHANNELS_LABEL, kText, "Channels", nullptr, 5, 33, 53, 8},
    {WC_STATIC, IDC_AN_CHANNELS_UNIT, kText, "Chs", nullptr, 61, 23, 20, 8},
    {WC_COMBOBOX, IDC_AN_CHANNELS, kDropList, "2", nullptr, 5, 1, 44, 31},
    {WC_SPINBUTTON, IDC_AN_SPIN_FREQ, kShown | WS_DISABLED, "", nullptr, 49, 63, 10, 12},
    {WC_SPINBUTTON, IDC_AN_SPIN_BITS, kShown | WS_DISABLED, "", nullptr, 49, 43, 10, 12},
    {WC_SPINBUTTON, IDC_AN_SPIN_CHANNELS, kShown | WS_DISABLED, "", nullptr, 49, 22, 10, 12},
    {WC_BUTTON, IDC_AN_CDDA, kButton, "CD~DA", nullptr, 59, 51, 26, 12},
    {WC_BUTTON, IDC_AN_MUSIC, kButton, "~Music", nullptr, 59, 31, 26, 12},
    {WC_BUTTON, IDC_AN_VOICE, kButton, "~Voice", nullptr, 85, 31, 26, 12},
    {WC_BUTTON, IDC_AN_AUTOREW, kTab | BS_AUTOCHECKBOX, "Auto Rew Play", "自動巻き戻し演奏", 5, 11, 88, 10},
    {WC_STATIC, IDC_AN_DROP, kGroupBox, "Drop!", nullptr, 85, 44, 26, 31},
    {WC_STATIC, IDC_AN_VOLUME_LABEL, kText, "Volume", nullptr, 81, 23, 30, 8},
    {WC_ENTRYFIELD, IDC_AN_VOLUME, kReadOnly | ES_LEFT, "0", nullptr, 95, 13, 17, 8},
    {WC_SLIDER, IDC_AN_VOLUME_SLIDER, kTab | SLS_VERTICAL, "", nullptr, 111, 3, 14, 70, &kSlider101},
    {WC_STATIC, IDC_AN_RECORD_GROUP, kGroupBox, "RECORD", "録音", 126, 35, 127, 40},
    {WC_BUTTON, IDC_AN_FORMAT, kButton, "FORMAT", nullptr, 128, 58, 34, 10},
    {WC_COMBOBOX, IDC_AN_FILE_TYPES, kDropList, "WAVE", nullptr, 163, 1, 88, 68},
    {WC_COMBOBOX, IDC_AN_FORMAT_TAGS, WS_TABSTOP | CBS_DROPDOWNLIST, "PCM", nullptr, 163, 1, 88, 68},
    {WC_STATIC, IDC_AN_INPUT_LABEL, kText, "INPUT", nullptr, 129, 48, 31, 8},
    {WC_COMBOBOX, IDC_AN_INPUT, kDropList, "LINE IN", nullptr, 163, 1, 88, 57},
    {WC_STATIC, IDC_AN_GAIN_LABEL, kText, "GAIN", nullptr, 129, 38, 31, 8},
    {WC_ENTRYFIELD, IDC_AN_GAIN, kReadOnly | ES_LEFT, "50", nullptr, 163, 38, 16, 8},
    {WC_SLIDER, IDC_AN_GAIN_SLIDER, kTab | SLS_HORIZONTAL, "", nullptr, 179, 37, 72, 10, &kSlider101},
    {WC_BUTTON, IDC_AN_NEW, kButton, "~New", nullptr, 125, 19, 20, 16},
    {WC_BUTTON, IDC_AN_OPEN, kButton, "~Open", "開く(~L)", 145, 19, 36, 16},
    {WC_BUTTON, IDC_AN_SAVE, kButton | WS_DISABLED, "Sa~ve", "保存(~V)", 181, 19, 32, 16},
    {WC_BUTTON, IDC_AN_RETRY, kButton, "Re~try", "再解析(~R)", 213, 19, 40, 16},
    {WC_BUTTON, IDC_AN_REW, kButton, "~Rew", nullptr, 125, 3, 20, 16},
    {WC_BUTTON, IDC_AN_PLAY, kButton, "~Play", "演奏(~P)", 145, 3, 36, 16},
    {WC_BUTTON, IDC_AN_REC, kButton, "Re~c", "録音(~C)", 181, 3, 32, 16},
    {WC_BUTTON, IDC_AN_STOP, kButton, "~Stop", "停止(~S)", 213, 3, 40, 16},
    {WC_ENTRYFIELD, IDC_AN_STATUS, kTab | ES_CENTER, "", nullptr, 5, 3, 107, 8},
};

// Taken from the table, so a row can be added or removed without a number to adjust elsewhere.
inline constexpr std::size_t kAnalyzerControlCount = std::size(kAnalyzerRows);

// Copies row i to item i, so the order of the table is the order of the controls in the template,
// which also decides how Tab moves between them. The japanese column is not read here, so its
// nulls never reach an item.
constexpr std::array<DLGITEM, kAnalyzerControlCount> analyzerItems() {
  std::array<DLGITEM, kAnalyzerControlCount> items{};
  for (std::size_t i = 0; i < kAnalyzerControlCount; ++i) {
    const AnalyzerRow& r = kAnalyzerRows[i];
    // DLGITEM takes the text before the style, while a row has the style first; the fields are
    // matched by position, so keep this order. The control data is null except for the two
    // sliders.
    items[i] = DLGITEM{r.pszClass, r.id, r.english, r.flStyle, r.x, r.y, r.cx, r.cy, r.pCtlData};
  }
  return items;
}

// Being constexpr, the table is converted during compilation and no start-up code has to run
// before the template is used.
inline constexpr auto kAnalyzerItems = analyzerItems();
// The frame row spans 1 to 256 across and 1 to 183 up, which leaves one unit free on each side of
// 257 by 184. Enlarge both together.
inline constexpr DLGTEMPLATE kAnalyzerDialog{IDD_ANALYZER, "PCM File Analizer", 0, 0, 0, 0, 257, 184, kAnalyzerItems};

// The list box ends at 4 + 169 = 173, ten units below the frame's top at 183, which keeps it clear
// of the group box title.
inline constexpr DLGITEM kLogItems[] = {
    {WC_STATIC, IDC_LOG_FRAME, "PCM File Analyzer - LOG", kGroupBox, 1, 1, 255, 182},
    {WC_LISTBOX, IDC_LOG_LIST, "", kTab | LS_HORZSCROLL, 4, 4, 249, 169},
};
inline constexpr DLGTEMPLATE kLogDialog{IDD_LOG, "LOG WINDOW", 0, 0, 0, 0, 257, 185, kLogItems};

}  // namespace analyzerres
