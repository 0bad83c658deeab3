// The program's own resources: the frame that holds the notebook, the device page in English
// and Japanese, the icon, and every text the program shows itself. The program carries them
// (module 0) and exports PMQUERYRESOURCES from resources.cpp.
#pragma once

#include <array>
#include <string_view>

#include "pm/dialog.h"

namespace mmsetup {

// ---- ids ------------------------------------------------------------------------------------
inline constexpr USHORT IDD_FRAME = 1;
inline constexpr USHORT IDC_NOTEBOOK = 10;
inline constexpr USHORT IDI_PROGRAM = 1;

inline constexpr USHORT IDD_DEVICE = 100;
inline constexpr USHORT IDD_DEVICE_JA = 101;
inline constexpr USHORT IDC_DEVICE_GROUP = 110;
inline constexpr USHORT IDC_DEVICE_LABEL = 111;
inline constexpr USHORT IDC_BACKEND_LABEL = 112;
inline constexpr USHORT IDC_RATE_LABEL = 113;
inline constexpr USHORT IDC_FORMAT_LABEL = 114;
inline constexpr USHORT IDC_PAGES_GROUP = 115;
inline constexpr USHORT IDC_REGISTRY_LABEL = 116;
inline constexpr USHORT IDC_LIBRARIES_LABEL = 117;
inline constexpr USHORT IDC_DEVICE = 121;
inline constexpr USHORT IDC_BACKEND = 122;
inline constexpr USHORT IDC_RATE = 123;
inline constexpr USHORT IDC_FORMAT = 124;
inline constexpr USHORT IDC_REGISTRY = 126;
inline constexpr USHORT IDC_LIBRARIES = 127;
inline constexpr USHORT IDC_NOTE = 128;

// ---- texts ----------------------------------------------------------------------------------
// Every text the program words, in both languages. Numbers go in where a text has "%u"/"%s".
struct Text {
  const char* english;
  const char* japanese;
  constexpr const char* in(bool ja) const { return ja ? japanese : english; }
};

inline constexpr Text kFrameTitle{"Multimedia Setup - Waveform Audio",
                                  "マルチメディア・セットアップ - ウェーブ・オーディオ"};
// The task list takes fewer characters than the title bar.
inline constexpr Text kSwitchTitle{"Multimedia Setup", "マルチメディア・セットアップ"};
inline constexpr Text kDeviceTab{"Device", "デバイス"};
inline constexpr Text kDeviceStatus{"Waveform-audio device", "ウェーブ・オーディオ・デバイス"};
inline constexpr Text kDeviceName{"Waveform audio (WAVEAUDIO)", "ウェーブ・オーディオ (WAVEAUDIO)"};
inline constexpr Text kRate{"%u Hz", "%u Hz"};
inline constexpr Text kFormat{"%u bits, %s", "%u ビット、%s"};
inline constexpr Text kMono{"mono", "モノラル"};
inline constexpr Text kStereo{"stereo", "ステレオ"};
inline constexpr Text kChannels{"%u channels", "%u チャンネル"};
inline constexpr Text kNotAvailable{"not available: %s", "使用できません: %s"};
inline constexpr Text kUnknown{"-", "-"};
inline constexpr Text kNoneRegistered{"none registered", "登録されていません"};
// Loaded first, registered second.
inline constexpr Text kLibrariesLoaded{"%1$u of %2$u loaded", "%2$u 個中 %1$u 個を読み込みました"};

// The audio back ends the device layer names, as a user reads them.
struct BackendName {
  std::string_view name;  // as the device layer gives it
  Text text;
};
inline constexpr std::array<BackendName, 3> kBackends{{
    {"pulse", {"PulseAudio", "PulseAudio"}},
    {"alsa", {"ALSA", "ALSA"}},
    {"null", {"none: no sound device, audio is played silently",
              "なし (デバイスなし、無音で再生)"}},
}};

// ---- the device page ------------------------------------------------------------------------
// Both templates carry the same controls at the same places; one table of rows holds both texts.
struct PageRow {
  const char* pszClass;
  USHORT id;
  ULONG flStyle;
  Text text;
  SHORT x, y, cx, cy;
};

inline constexpr ULONG kGroupBox = WS_VISIBLE | SS_GROUPBOX;
inline constexpr ULONG kLabel = WS_VISIBLE | SS_TEXT | DT_LEFT;
inline constexpr ULONG kValue = WS_VISIBLE | SS_TEXT | DT_LEFT;
inline constexpr ULONG kLongValue = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_WORDBREAK;

// The page fills the page area (which is taller than the pages that follow, whose section has a
// second row of tabs); its texts sit from the top of that area. Values are filled in when the
// page is created.
inline constexpr SHORT kPageCx = 257;
inline constexpr SHORT kPageCy = 197;
inline constexpr SHORT kLabelX = 14, kLabelCx = 86, kValueX = 102, kValueCx = 146;

inline constexpr PageRow kPageRows[] = {
    {WC_STATIC, IDC_DEVICE_GROUP, kGroupBox, {"Waveform Audio Device", "ウェーブ・オーディオ・デバイス"}, 6, 112, 245, 78},
    {WC_STATIC, IDC_DEVICE_LABEL, kLabel, {"Device:", "デバイス:"}, kLabelX, 168, kLabelCx, 8},
    {WC_STATIC, IDC_DEVICE, kValue, {"", ""}, kValueX, 168, kValueCx, 8},
    {WC_STATIC, IDC_BACKEND_LABEL, kLabel, {"Audio back end:", "オーディオ出力:"}, kLabelX, 154, kLabelCx, 8},
    {WC_STATIC, IDC_BACKEND, kLongValue, {"", ""}, kValueX, 146, kValueCx, 16},
    {WC_STATIC, IDC_RATE_LABEL, kLabel, {"Default rate:", "既定の周波数:"}, kLabelX, 134, kLabelCx, 8},
    {WC_STATIC, IDC_RATE, kValue, {"", ""}, kValueX, 134, kValueCx, 8},
    {WC_STATIC, IDC_FORMAT_LABEL, kLabel, {"Default format:", "既定の形式:"}, kLabelX, 120, kLabelCx, 8},
    {WC_STATIC, IDC_FORMAT, kValue, {"", ""}, kValueX, 120, kValueCx, 8},
    {WC_STATIC, IDC_PAGES_GROUP, kGroupBox, {"Setup Pages", "セットアップ・ページ"}, 6, 50, 245, 54},
    {WC_STATIC, IDC_REGISTRY_LABEL, kLabel, {"Registered in:", "登録ファイル:"}, kLabelX, 80, kLabelCx, 8},
    {WC_STATIC, IDC_REGISTRY, kLongValue, {"", ""}, kValueX, 72, kValueCx, 16},
    {WC_STATIC, IDC_LIBRARIES_LABEL, kLabel, {"Page libraries:", "ページ・ライブラリー:"}, kLabelX, 58, kLabelCx, 8},
    {WC_STATIC, IDC_LIBRARIES, kValue, {"", ""}, kValueX, 58, kValueCx, 8},
    {WC_STATIC, IDC_NOTE, kLongValue,
     {"The pages after this one come from the page libraries registered for the waveform-audio "
      "device. A library that cannot be loaded is left out and named on the terminal.",
      "このページの後には、ウェーブ・オーディオ・デバイスに登録されたページ・ライブラリーの"
      "ページが続きます。読み込めないライブラリーは省かれ、端末に表示されます。"},
     8, 14, 241, 26},
};
inline constexpr std::size_t kPageControlCount = std::size(kPageRows);

constexpr std::array<DLGITEM, kPageControlCount> pageItems(bool japanese) {
  std::array<DLGITEM, kPageControlCount> items{};
  for (std::size_t i = 0; i < kPageControlCount; ++i) {
    const PageRow& r = kPageRows[i];
    items[i] = DLGITEM{r.pszClass, r.id, r.text.in(japanese), r.flStyle, r.x, r.y, r.cx, r.cy};
  }
  return items;
}
inline constexpr auto kPageItems = pageItems(false);
inline constexpr auto kPageItemsJa = pageItems(true);

// No WS_VISIBLE: the notebook shows the page it turns to.
inline constexpr DLGTEMPLATE kDevicePage{IDD_DEVICE, "Waveform Audio", 0, 0, 0, 0, kPageCx, kPageCy, kPageItems};
inline constexpr DLGTEMPLATE kDevicePageJa{IDD_DEVICE_JA, "ウェーブ・オーディオ", 0, 0, 0, 0, kPageCx, kPageCy,
                                           kPageItemsJa};

// ---- the frame ------------------------------------------------------------------------------
// Room for a page of the size above, the two rows of tabs and the status line; the notebook
// keeps this margin to the frame's edges when the frame is sized.
inline constexpr SHORT kMargin = 4;
inline constexpr SHORT kFrameCx = 272;
inline constexpr SHORT kFrameCy = 236;
inline constexpr ULONG kNotebookStyle = WS_VISIBLE | WS_TABSTOP | BKS_TABBEDDIALOG | BKS_MAJORTABTOP | BKS_BACKPAGESTR;
inline constexpr DLGITEM kFrameItems[] = {
    {WC_NOTEBOOK, IDC_NOTEBOOK, "", kNotebookStyle, kMargin, kMargin, kFrameCx - 2 * kMargin, kFrameCy - 2 * kMargin},
};
// Hidden until the notebook is filled and the stored position restored; the title is set in
// the language of the run.
inline constexpr DLGTEMPLATE kFrame{IDD_FRAME, "Multimedia Setup", WS_CLIPSIBLINGS | FS_SIZEBORDER | FS_TASKLIST,
                                    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER | FCF_ICON,
                                    40, 40, kFrameCx, kFrameCy, kFrameItems};

}  // namespace mmsetup
