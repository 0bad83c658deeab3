// The test dialog: one control of each kind the pages use. The template is data of the test
// module PMTESTDLG; the tests read the same table.
#pragma once

#include <array>

#include "pm/dialog.h"

namespace testdlg {

// These tables describe dialogs as constant data: a template holds an id, title, style, position
// and size and refers to an array of items, one for each control. The test module hands the
// templates out and its procedure fills the controls by the ids given here, while the tests
// compare what they see with the same constants. The English and Japanese dialogs share ids,
// styles and geometry and differ only in their own id and their texts, so one procedure serves
// both. A change to a control therefore belongs in both item arrays.
inline constexpr USHORT kDialogId = 10;
inline constexpr USHORT kJapaneseDialogId = 11;

// The values count up from 1000 in this order, which makes kPush 1007, kEntry 1012 and
// kEntryHidden 1015. The pmview tests write 1007 and 1015 as plain numbers, so a new id belongs at
// the end; one put in the middle would shift those behind it.
enum Id : USHORT {
  kGroup = 1000,
  kTextLeft,
  kTextCentre,
  kTextRight,
  kTextBottomRight,
  kFilledRect,
  kFrameRect,
  kPush,
  kFlat,
  kHelp,
  kCheck,
  kAutoCheck,
  kEntry,
  kEntryCentred,
  kEntryReadOnly,
  kEntryHidden,
  kDropList,
  kDropCombo,
  kList,
  kSpin,
  kHSlider,
  kVSlider,
};

// 101 increments give the arm positions 0 to 100, so the 50 that the module sets is the exact
// middle.
inline constexpr SLDCDATA kSlider101{sizeof(SLDCDATA), 101, 0, 0, 0};

inline constexpr ULONG kVis = WS_VISIBLE;
// For controls the user can reach with the Tab key; labels and rectangles use kVis and are passed
// over.
inline constexpr ULONG kTab = WS_VISIBLE | WS_TABSTOP;

// The numbers after the style are x, y, width and height in dialog units, with y counted upwards
// from the bottom edge: the labels at 140 are near the top of the 160 units, the lists at 4 and 10
// near the bottom. A combo box's height of 52 includes its opened list. kEntryHidden leaves out
// WS_VISIBLE on purpose, as a test expects hidden controls in the tree too.
inline constexpr DLGITEM kItems[] = {
    {WC_STATIC, kGroup, "All controls", kVis | SS_GROUPBOX, 1, 1, 238, 158},
    {WC_STATIC, kTextLeft, "Left", kVis | SS_TEXT | DT_LEFT, 6, 140, 50, 8},
    {WC_STATIC, kTextCentre, "Centre", kVis | SS_TEXT | DT_CENTER, 60, 140, 50, 8},
    {WC_STATIC, kTextRight, "Right", kVis | SS_TEXT | DT_RIGHT, 114, 140, 50, 8},
    {WC_STATIC, kTextBottomRight, "Bottom right", kVis | SS_TEXT | DT_RIGHT | DT_BOTTOM, 168, 136, 66, 12},
    {WC_STATIC, kFilledRect, "", kVis | SS_FGNDRECT, 6, 104, 100, 30},
    {WC_STATIC, kFrameRect, "", kVis | SS_FGNDFRAME, 110, 104, 124, 30},
    {WC_BUTTON, kPush, "~Push", kTab | BS_PUSHBUTTON, 6, 84, 40, 16},
    {WC_BUTTON, kFlat, "+", kTab | BS_PUSHBUTTON | BS_NOBORDER, 50, 88, 10, 8},
    {WC_BUTTON, kHelp, "~Help", kTab | BS_PUSHBUTTON | BS_HELP, 64, 84, 40, 16},
    {WC_BUTTON, kCheck, "Check", kTab | BS_CHECKBOX, 110, 88, 60, 10},
    {WC_BUTTON, kAutoCheck, "Auto check", kTab | BS_AUTOCHECKBOX, 172, 88, 62, 10},
    {WC_ENTRYFIELD, kEntry, "entry", kTab | ES_MARGIN, 8, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryCentred, "centred", kTab | ES_CENTER | ES_MARGIN, 76, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryReadOnly, "read-only", kTab | ES_READONLY | ES_MARGIN, 144, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryHidden, "0", WS_DISABLED | ES_MARGIN, 212, 70, 20, 8},
    {WC_COMBOBOX, kDropList, "44100", kTab | CBS_DROPDOWNLIST, 6, 10, 70, 52},
    {WC_COMBOBOX, kDropCombo, "", kTab | CBS_DROPDOWN, 80, 10, 90, 52},
    {WC_LISTBOX, kList, "", kTab, 6, 4, 90, 30},
    {WC_SPINBUTTON, kSpin, "", kTab | SPBS_NUMERICONLY | SPBS_MASTER | SPBS_JUSTCENTER, 176, 48, 56, 12},
    {WC_SLIDER, kHSlider, "", kTab | SLS_HORIZONTAL, 100, 6, 100, 12, &kSlider101},
    {WC_SLIDER, kVSlider, "", kTab | SLS_VERTICAL, 214, 4, 14, 40, &kSlider101},
};

// The group box starts at 1,1 and measures 238 by 158, which leaves a margin of one unit on each
// side of the 240 by 160 area.
inline constexpr DLGTEMPLATE kDialog{kDialogId, "Test dialog", WS_VISIBLE, 0, 20, 20, 240, 160, kItems};

// The same dialog with Japanese texts, to look at.
inline constexpr DLGITEM kItemsJa[] = {
    {WC_STATIC, kGroup, "すべてのコントロール", kVis | SS_GROUPBOX, 1, 1, 238, 158},
    {WC_STATIC, kTextLeft, "左寄せ", kVis | SS_TEXT | DT_LEFT, 6, 140, 50, 8},
    {WC_STATIC, kTextCentre, "中央", kVis | SS_TEXT | DT_CENTER, 60, 140, 50, 8},
    {WC_STATIC, kTextRight, "右寄せ", kVis | SS_TEXT | DT_RIGHT, 114, 140, 50, 8},
    {WC_STATIC, kTextBottomRight, "右下", kVis | SS_TEXT | DT_RIGHT | DT_BOTTOM, 168, 136, 66, 12},
    {WC_STATIC, kFilledRect, "", kVis | SS_FGNDRECT, 6, 104, 100, 30},
    {WC_STATIC, kFrameRect, "", kVis | SS_FGNDFRAME, 110, 104, 124, 30},
    {WC_BUTTON, kPush, "押す(~P)", kTab | BS_PUSHBUTTON, 6, 84, 40, 16},
    {WC_BUTTON, kFlat, "+", kTab | BS_PUSHBUTTON | BS_NOBORDER, 50, 88, 10, 8},
    {WC_BUTTON, kHelp, "ヘルプ(~H)", kTab | BS_PUSHBUTTON | BS_HELP, 64, 84, 40, 16},
    {WC_BUTTON, kCheck, "チェック", kTab | BS_CHECKBOX, 110, 88, 60, 10},
    {WC_BUTTON, kAutoCheck, "自動チェック", kTab | BS_AUTOCHECKBOX, 172, 88, 62, 10},
    {WC_ENTRYFIELD, kEntry, "入力", kTab | ES_MARGIN, 8, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryCentred, "中央", kTab | ES_CENTER | ES_MARGIN, 76, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryReadOnly, "読取専用", kTab | ES_READONLY | ES_MARGIN, 144, 70, 60, 8},
    {WC_ENTRYFIELD, kEntryHidden, "0", WS_DISABLED | ES_MARGIN, 212, 70, 20, 8},
    {WC_COMBOBOX, kDropList, "44100", kTab | CBS_DROPDOWNLIST, 6, 10, 70, 52},
    {WC_COMBOBOX, kDropCombo, "", kTab | CBS_DROPDOWN, 80, 10, 90, 52},
    {WC_LISTBOX, kList, "", kTab, 6, 4, 90, 30},
    {WC_SPINBUTTON, kSpin, "", kTab | SPBS_NUMERICONLY | SPBS_MASTER | SPBS_JUSTCENTER, 176, 48, 56, 12},
    {WC_SLIDER, kHSlider, "", kTab | SLS_HORIZONTAL, 100, 6, 100, 12, &kSlider101},
    {WC_SLIDER, kVSlider, "", kTab | SLS_VERTICAL, 214, 4, 14, 40, &kSlider101},
};
// Keep the size equal to kDialog's: the test of the scaled Japanese picture computes its expected
// width from kDialog.
inline constexpr DLGTEMPLATE kDialogJa{kJapaneseDialogId, "テスト", WS_VISIBLE, 0, 20, 20, 240, 160, kItemsJa};

// A frame of its own on the desktop, with frame controls and a title line at its bottom.
inline constexpr USHORT kFrameId = 12;
inline constexpr USHORT kTitleLine = 1501;
inline constexpr DLGITEM kFrameItems[] = {
    {WC_STATIC, kTitleLine, "Title line", kVis | SS_TEXT | DT_LEFT, 1, 0, 280, 8},
};
// Unlike the two dialogs it has no WS_VISIBLE, so it stays hidden after loading until it is shown.
// The FCF_ flags stand where the dialogs have 0 and ask for the title bar, system menu and size
// buttons.
inline constexpr DLGTEMPLATE kFrame{kFrameId, "Frame", WS_CLIPSIBLINGS | WS_SYNCPAINT | FS_SIZEBORDER,
                                    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, 12, 6, 282, 206, kFrameItems};

// The order matters: the module appends the entries one by one, and a pmview test looks for them
// in the tree in this sequence.
inline constexpr std::array<const char*, 3> kRates = {"48000", "44100", "22050"};
inline constexpr std::array<const char*, 3> kPresets = {"NONE", "CDDA [16Bits Stereo 44kHz]", "DAT [16Bits Stereo 48kHz]"};

// What the module's procedure writes into the entry field on a command: "COMMAND <id>".
inline constexpr const char* kCommandPrefix = "COMMAND ";
// A command that also starts a one-shot timer, after which the entry field shows kTicked: a
// page whose text changes later, as one with a worker does.
inline constexpr USHORT kStartTicker = 1099;
// Has to stay well between the 50 ms and the 700 ms used by the pmview tests, which rely on the
// text being still unchanged after the first and changed after the second.
inline constexpr ULONG kTickerMs = 300;
inline constexpr const char* kTicked = "TICKED";

}  // namespace testdlg
