// Templates 100 (English) and 400 (Japanese) of the PCM File Setup page. Both carry the same
// controls at the same places; only the texts and two sizes differ, so one table of rows holds
// both and each template is made from it.
#pragma once

#include <array>

#include "pm/dialog.h"
#include "res/DIALOG.h"

namespace setupres {

// Builds the English and the Japanese template of the settings page from one table during
// compilation. setupItems runs over kSetupRows once per language, picks that language's text and
// size for each row, and the two resulting arrays feed kSetupDialog and kSetupDialogJa. Both
// templates thus have the same ids in the same order, so one page procedure can serve either. A
// control added to the table appears in both languages at once.
struct SetupRow {
  const char* pszClass;
  USHORT id;
  ULONG flStyle;
  const char* english;
  const char* japanese;
  SHORT x, y, cx, cy;
  SHORT cxJapanese = 0;  // 0: as in English
  SHORT cyJapanese = 0;
};

inline constexpr ULONG kShown = WS_VISIBLE;
inline constexpr ULONG kTab = WS_VISIBLE | WS_TABSTOP;
inline constexpr ULONG kGroupBox = kShown | SS_GROUPBOX;
inline constexpr ULONG kText = kShown | SS_TEXT | DT_LEFT;
// Used for captions that end next to their field, such as "Times" and "Head pos", and for the
// service title at the right edge.
inline constexpr ULONG kTextRight = kShown | SS_TEXT | DT_RIGHT;
inline constexpr ULONG kButton = kTab | BS_PUSHBUTTON;
// An automatic check box changes its own mark on a click, so the page need only read the state.
inline constexpr ULONG kCheck = kTab | BS_AUTOCHECKBOX;
inline constexpr ULONG kEntry = kTab | ES_LEFT;
// Choice from the list only. The conversion list uses CBS_DROPDOWN instead, which also accepts
// typed text.
inline constexpr ULONG kDropList = kTab | CBS_DROPDOWNLIST;

// Positions count upwards from the bottom edge, and a combo box's height includes its opened list.
// The frequency box has y 47 and height 83, so its top is at 130, just under its label at 131; the
// bits box ends at 54 + 55 = 109 under a label at 110. To lengthen a list, lower y by the amount
// added to the height, or the field moves up into the label. BS_HELP makes the help button send
// WM_HELP rather than WM_COMMAND.
inline constexpr SetupRow kSetupRows[] = {
    {WC_STATIC, IDC_SETUP_FRAME, kGroupBox, "PCM File Setup", "PCMファイル設定", 1, 1, 255, 182},
    {WC_STATIC, IDC_NAME_LABEL, kText, "Name", "名前", 5, 165, 38, 8},
    {WC_ENTRYFIELD, IDC_NAME, kTab | ES_CENTER, "PCM Audio", "PCMオーディオ", 5, 153, 99, 8},
    {WC_BUTTON, IDC_SAVE, kButton, "~Save", "保存(~S)", 109, 148, 39, 16},
    {WC_BUTTON, IDC_DEFAULT, kButton, "~Default", "省略時(~D)", 151, 148, 49, 16},
    {WC_BUTTON, IDC_UNDO, kButton, "~Undo", "やり直し(~U)", 202, 148, 52, 16},
    {WC_BUTTON, IDC_HELP, kButton | BS_HELP, "~Help", "ヘルプ(~H)", 202, 131, 52, 16},
    {WC_STATIC, IDC_SERVICE_TITLE, kTextRight, "TELVAIOP - PCM Audio File Read/Write Service",
     "TELVAIOP - PCMオーディオファイル 読取/書込サービス", 47, 165, 206, 10},
    {WC_STATIC, IDC_READ_GROUP, kGroupBox, "PCM Read Setup (Next time)", "次回のPCM読込/演奏設定", 3, 3, 130, 146},
    {WC_STATIC, IDC_FREQUENCY_LABEL, kText, "Frequency (SPS)", "周波数(SPS)", 6, 131, 72, 8, 51},
    {WC_COMBOBOX, IDC_FREQUENCY, kDropList, "44100", "44100", 15, 47, 62, 83},
    {WC_BUTTON, IDC_FREQUENCY_DOWN, kButton | BS_NOBORDER, "-", "-", 100, 120, 10, 8},
    {WC_BUTTON, IDC_FREQUENCY_UP, kButton | BS_NOBORDER, "+", "+", 100, 129, 10, 8},
    {WC_STATIC, IDC_FREQUENCY_UNIT, kText, "Hz", "Hz", 78, 121, 21, 8},
    {WC_STATIC, IDC_BITS_LABEL, kText, "Bits", "ビット数", 6, 110, 51, 8},
    {WC_COMBOBOX, IDC_BITS, kDropList, "16", "16", 15, 54, 62, 55},
    {WC_STATIC, IDC_BITS_UNIT, kText, "Bits", "Bits", 78, 99, 40, 8},
    {WC_STATIC, IDC_CHANNELS_LABEL, kText, "Channels", "チャンネル数", 6, 89, 51, 8},
    {WC_COMBOBOX, IDC_CHANNELS, kDropList, "2", "2", 15, 42, 62, 46},
    {WC_STATIC, IDC_CHANNELS_UNIT, kText, "Channels", "Channels", 78, 78, 40, 8},
    {WC_STATIC, IDC_CONVERT_LABEL, kText, "Extend Convert", "拡張変換", 6, 68, 51, 8},
    {WC_COMBOBOX, IDC_CONVERT, kTab | CBS_DROPDOWN, "", "", 15, 2, 109, 65},
    {WC_STATIC, IDC_IDENTIFY_LABEL, kText, "Identify", "自動認識", 6, 47, 41, 8},
    {WC_BUTTON, IDC_AUTO_IDENTIFY, kCheck | WS_DISABLED, "V2Odor (Auto Identify)", "V2Odor (自動検索)", 48, 46, 82, 10},
    {WC_BUTTON, IDC_READ_HEADER, kCheck, "Check OS/2 PCM Header", "OS/2PCMヘッダを有効にする", 6, 37, 125, 10},
    {WC_BUTTON, IDC_GET_FORMATS, kCheck, "Get Formats", "ヘッダから情報獲得", 15, 27, 116, 10},
    {WC_BUTTON, IDC_LOOP_ENABLE, kCheck, "Loop play mode (Warn!)", "循環演奏許可(注意!)", 15, 17, 116, 10},
    {WC_BUTTON, IDC_ADD_EXT, kCheck, "PCM File EXT", "PCMファイル追加拡張子", 6, 6, 96, 10},
    {WC_ENTRYFIELD, IDC_EXT, kEntry, "S32", "S32", 106, 7, 20, 8},
    {WC_STATIC, IDC_WRITE_GROUP, kGroupBox, "PCM Write Setup (Next time)", "次回のPCM書込設定", 134, 32, 118, 98},
    {WC_BUTTON, IDC_WRITE_HEADER, kCheck, "Write OS/2 PCM Header", "OS/2PCMヘッダを書き込む", 138, 110, 112, 10},
    {WC_STATIC, IDC_LOOP_GROUP, kGroupBox, "Loop play mode", "循環演奏", 138, 36, 111, 75, 0, 74},
    {WC_STATIC, IDC_TIMES_LABEL, kTextRight, "Times", "回数", 141, 93, 42, 8},
    {WC_COMBOBOX, IDC_TIMES, kDropList, "0", "0", 186, 40, 60, 63},
    {WC_STATIC, IDC_HEAD_LABEL, kTextRight, "Head pos", "開始位置", 140, 82, 42, 8},
    {WC_ENTRYFIELD, IDC_HEAD_POS, kEntry, "0", "0", 188, 82, 56, 8},
    {WC_STATIC, IDC_TAIL_LABEL, kTextRight, "Tail pos", "終了位置", 141, 70, 41, 8},
    {WC_ENTRYFIELD, IDC_TAIL_POS, kEntry, "0", "0", 188, 70, 56, 8},
    {WC_STATIC, IDC_ADDRESS_LABEL, kTextRight, "Address", "アドレス", 209, 59, 37, 8},
    {WC_ENTRYFIELD, IDC_ADDRESS, kEntry, "0", "0", 144, 56, 44, 7},
    {WC_BUTTON, IDC_CALC, kButton, "Calc (Sec > Address)", "秒をアドレスへ計算", 142, 39, 105, 14},
    {WC_STATIC, IDC_PAGE_NAME, kShown | SS_TEXT | DT_RIGHT | DT_BOTTOM, "PCM Audio", "PCM Audio", 139, 4, 114, 8},
};

// One count serves both languages, since every row yields one control in each.
inline constexpr std::size_t kSetupControlCount = std::size(kSetupRows);

// The text has no fallback to English: a row must give both, which is why texts such as "44100"
// and "Hz" stand twice.
constexpr std::array<DLGITEM, kSetupControlCount> setupItems(bool japanese) {
  std::array<DLGITEM, kSetupControlCount> items{};
  for (std::size_t i = 0; i < kSetupControlCount; ++i) {
    const SetupRow& r = kSetupRows[i];
    // The arguments go by position, and DLGITEM wants the text before the style, the reverse of a
    // row. A Japanese size counts only when it is not 0. The frequency label is 72 wide in English
    // and 51 in Japanese; the loop group gives 0 and 74, so it stays 111 wide while its height
    // goes from 75 to 74. An override of 0 can't be expressed.
    items[i] = DLGITEM{r.pszClass,
                       r.id,
                       japanese ? r.japanese : r.english,
                       r.flStyle,
                       r.x,
                       r.y,
                       japanese && r.cxJapanese ? r.cxJapanese : r.cx,
                       japanese && r.cyJapanese ? r.cyJapanese : r.cy};
  }
  return items;
}

// Both arrays are constants made by the compiler, so the language is chosen later by template id
// and not by calling setupItems again.
inline constexpr auto kSetupItems = setupItems(false);
inline constexpr auto kSetupItemsJa = setupItems(true);

// The host puts its own text on the frame; the template's text names the service.
inline constexpr DLGTEMPLATE kSetupDialog{IDD_SETUP, "PCM Audio File Read/Write Service", 0, 0, 40, 51, 257, 183,
                                          kSetupItems};
// One unit taller than the English template, though the outer frame row is the same size in both.
inline constexpr DLGTEMPLATE kSetupDialogJa{IDD_SETUP_JA, "PCM Audio Encode & Decode Service", 0, 0, 40, 51, 257, 184,
                                            kSetupItemsJa};

}  // namespace setupres
