// Templates 200 (English) and 700 (Japanese) of the product information page: fixed texts only.
#pragma once

#include "pm/dialog.h"
#include "res/DIALOG.h"

namespace productres {

// Holds the two language versions of a page that only shows text, as two separate item tables with
// a template over each. The tables are not generated from shared rows, because they differ in
// number of controls, wording and position. The insertion code chooses one template by its id
// according to the UI language. A change of layout or wording therefore has to be made in each
// table.
inline constexpr ULONG kGroupBox = WS_VISIBLE | SS_GROUPBOX;
inline constexpr ULONG kCentred = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER;
inline constexpr ULONG kLeft = WS_VISIBLE | SS_TEXT | DT_LEFT;
inline constexpr ULONG kRight = WS_VISIBLE | SS_TEXT | DT_RIGHT;

// The lines that are ours to word: who makes it, what it is, where to ask.
inline constexpr const char* kNoticeEn = "TELVAIOP I/O procedure and TELVASET setup pages";
inline constexpr const char* kRightsEn = "(C) telva project - provided as is, without warranty";
inline constexpr const char* kMailEn = "Contact: see \"Contact\" in the README";
inline constexpr const char* kWebEn = "Web: the telva project's README.md";
inline constexpr const char* kMakerEn = "telva project";

// The Japanese counterparts of the constants above; only kProductItemsJa uses them.
inline constexpr const char* kNoticeJa = "TELVAIOP 入出力プロシージャと TELVASET 設定ページ";
inline constexpr const char* kRightsJa = "(C) telva project - 無保証で提供されます";
inline constexpr const char* kMailJa = "連絡先: README の「Contact」をご覧ください";
inline constexpr const char* kWebJa = "Web: telva プロジェクトの README.md";
inline constexpr const char* kMakerJa = "telva プロジェクト";

// Eleven controls, placed from the bottom edge up: the motto at y 20 is the lowest text, and the
// product name at 136 is the highest inside the inner group.
inline constexpr DLGITEM kProductItems[] = {
    {WC_STATIC, IDC_PRODUCT_FRAME, "Product Information", kGroupBox, 1, 1, 255, 182},
    {WC_STATIC, IDC_PRODUCT_GROUP, "Product Information", kGroupBox, 28, 72, 200, 86},
    {WC_STATIC, IDC_PRODUCT_LINE1, "TELVAIOP", kCentred, 30, 136, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE2, "PCM/RAW Audio Decode & Encode Service", kCentred, 30, 124, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE3, "Multimedia Setup Program", kCentred, 30, 112, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE4, kNoticeEn, kCentred, 30, 92, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE5, kRightsEn, kCentred, 30, 80, 196, 12},
    {WC_STATIC, IDC_PRODUCT_MAIL, kMailEn, kLeft, 30, 58, 196, 8},
    {WC_STATIC, IDC_PRODUCT_WEB, kWebEn, kLeft, 30, 48, 196, 8},
    {WC_STATIC, IDC_PRODUCT_MAKER, kMakerEn, kCentred, 30, 30, 196, 8},
    {WC_STATIC, IDC_PRODUCT_MOTTO, "Multimedia Communications !", kRight, 30, 20, 196, 8},
};

// One control more than in English: the wide product name takes the top line, so the numbered
// lines shift. IDC_PRODUCT_LINE1 is the product name in English but the service description here,
// and LINE4 is the notice there and the maker here. Code that sets a text by id must not assume
// the same content in both languages.
inline constexpr DLGITEM kProductItemsJa[] = {
    {WC_STATIC, IDC_PRODUCT_FRAME, "Product Information", kGroupBox, 1, 1, 255, 182},
    {WC_STATIC, IDC_PRODUCT_GROUP, "製品情報", kGroupBox, 28, 73, 200, 86},
    {WC_STATIC, IDC_PRODUCT_WIDE_NAME, "ＴＥＬＶＡＩＯＰ", kCentred, 30, 137, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE1, "パルスコード変調オーディオ 相互変換サービス", kCentred, 30, 125, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE2, "マルチメディア・セットアップ・プログラム", kCentred, 30, 115, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE3, kNoticeJa, kCentred, 30, 101, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE4, kMakerJa, kCentred, 30, 91, 196, 12},
    {WC_STATIC, IDC_PRODUCT_LINE5, kRightsJa, kCentred, 30, 81, 196, 12},
    {WC_STATIC, IDC_PRODUCT_MAIL, kMailJa, kLeft, 30, 59, 196, 8},
    {WC_STATIC, IDC_PRODUCT_WEB, kWebJa, kLeft, 30, 49, 196, 8},
    {WC_STATIC, IDC_PRODUCT_MAKER, kMakerJa, kLeft, 30, 31, 196, 8},
    {WC_STATIC, IDC_PRODUCT_MOTTO, "Multimedia Communications !", kRight, 30, 21, 196, 8},
};

// The title lasts only until the page is inserted, when appendPage sets the tab text as the window
// text.
inline constexpr DLGTEMPLATE kProductDialog{IDD_PRODUCT, "Product information", 0, 0, 40, 51, 257, 183, kProductItems};
inline constexpr DLGTEMPLATE kProductDialogJa{IDD_PRODUCT_JA, "Product information", 0, 0, 40, 51, 257, 185,
                                              kProductItemsJa};

}  // namespace productres
