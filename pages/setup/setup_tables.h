// The tables of the PCM File Setup page: its list contents, the "Extend Convert" presets, the
// keyword rule, the translation markers and which control edits which setting. The page and
// its tests read these same tables.
#pragma once

#include <array>
#include <string_view>

#include "DIALOG.h"
#include "os2/types.h"

namespace setup {

// ---- list contents, in the order they are inserted ------------------------------------------
inline constexpr PCSZ kFrequencyList[] = {"96150", "48075", "46040", "45020", "44100", "39700",
                                          "38587", "35240", "33075", "26450", "22050", "16025",
                                          "11025", "8800",  "8000",  "4400",  nullptr};
inline constexpr PCSZ kBitsList[] = {"16", "8", "4", nullptr};
inline constexpr PCSZ kChannelsList[] = {"2", "1", nullptr};
inline constexpr PCSZ kTimesList[] = {"0",  "1",  "2",  "3",   "4",   "5",   "6",   "7",   "8",   "9",
                                      "10", "20", "40", "80", "100", "150", "200", "254", "255", nullptr};

// ---- "Extend Convert" presets ---------------------------------------------------------------
// What choosing each does: rate, bits and channels come at once from the keyword rule (0 where
// it leaves the control alone); the translation follows the label's marker when the page is
// saved.
enum class Translation { None, Swap, Invert, Invert2 };

struct Preset {
  PCSZ label;
  ULONG rate;
  USHORT bits;
  USHORT channels;
  Translation translation;
};

inline constexpr Preset kPresets[] = {
    {"NONE", 0, 0, 0, Translation::None},
    {"CDDA [16Bits Stereo 44kHz]", 44100, 16, 2, Translation::None},
    {"DAT [16Bits Stereo 48kHz]", 48075, 16, 2, Translation::None},
    {"DCC [16Bits Stereo 96kHz]", 96150, 16, 2, Translation::None},
    {"16Bits H/L Swap [16Bits] (SWP)", 0, 16, 0, Translation::Swap},
    {"PC98 Harlem Blade [16Bits Monoral 8kHz] (Swp)", 8800, 16, 1, Translation::Swap},
    {"MegaCD [16Bits Monoral 16kHz] (Swp)", 16025, 16, 1, Translation::Swap},
    {"GenesisCD [16Bits Monoral 16kHz] (Swp)", 16025, 16, 1, Translation::Swap},
    {"8Bits Invert [8Bits] (Ivt)", 0, 8, 0, Translation::Invert},
    {"8Bits Invert-2 [8Bits] (Iv2)", 0, 8, 0, Translation::Invert2},
    {"MegaCD SD4 [8Bits Monoral 16kHz] (Iv2)", 16025, 8, 1, Translation::Invert2},
    {"MegaCD Burai Voice.dat [8Bits Monoral 22kHz] (Iv2)", 22050, 8, 1, Translation::Invert2},
};

// The preset labels as the list of the combination box.
inline constexpr auto kPresetList = [] {
  std::array<PCSZ, std::size(kPresets) + 1> labels{};
  for (std::size_t i = 0; i < std::size(kPresets); ++i) labels[i] = kPresets[i].label;
  labels[std::size(kPresets)] = nullptr;
  return labels;
}();

// ---- keyword rule ---------------------------------------------------------------------------
// Tested in this order on the upper-cased text; each one found sets its control, so a later
// match wins over an earlier one for the same control ("48KHZ" over "8KHZ").
struct Keyword {
  std::string_view keyword;
  USHORT idControl;
  PCSZ text;
};

inline constexpr Keyword kKeywords[] = {
    {"8BITS", IDC_BITS, "8"},          {"16BITS", IDC_BITS, "16"},
    {"8KHZ", IDC_FREQUENCY, "8800"},   {"11KHZ", IDC_FREQUENCY, "11025"},
    {"16KHZ", IDC_FREQUENCY, "16025"}, {"22KHZ", IDC_FREQUENCY, "22050"},
    {"33KHZ", IDC_FREQUENCY, "33075"}, {"38KHZ", IDC_FREQUENCY, "38587"},
    {"44KHZ", IDC_FREQUENCY, "44100"}, {"48KHZ", IDC_FREQUENCY, "48075"},
    {"96KHZ", IDC_FREQUENCY, "96150"}, {"MONORAL", IDC_CHANNELS, "1"},
    {"STEREO", IDC_CHANNELS, "2"},
};

// Both the keyword rule and the markers look at no more of the label than this.
inline constexpr ULONG kLabelExamined = 78;

// ---- translation markers, in the order their flags are written ------------------------------
struct Marker {
  PCSZ key;
  std::string_view marker;
};

inline constexpr Marker kMarkers[] = {
    {"ECV_INVERT", "(IVT)"},
    {"ECV_INVERT2", "(IV2)"},
    {"ECV_IGNORE2ND", "(IG2)"},
    {"ECV_SWAP", "(SWP)"},
};

// ---- controls and the settings behind them --------------------------------------------------
// In the order the page loads them. What a control shows for a missing key is the settings
// catalogue's page default.
enum class Kind { Text, Check };

struct ControlSetting {
  USHORT id;
  PCSZ key;
  Kind kind;
};

inline constexpr ControlSetting kControlSettings[] = {
    {IDC_NAME, "TELVASET_TITLE", Kind::Text},      {IDC_CONVERT, "EXTENDCONV", Kind::Text},
    {IDC_FREQUENCY, "FREQUENCY", Kind::Text},      {IDC_BITS, "BITS", Kind::Text},
    {IDC_CHANNELS, "CHANNELS", Kind::Text},        {IDC_READ_HEADER, "READ_HEADER", Kind::Check},
    {IDC_GET_FORMATS, "READ_ANALIZEP", Kind::Check}, {IDC_ADD_EXT, "READ_ADDEXT", Kind::Check},
    {IDC_EXT, "EXT", Kind::Text},                  {IDC_WRITE_HEADER, "WRITE_HEADER", Kind::Check},
    {IDC_LOOP_ENABLE, "LOOPENABLE", Kind::Check},  {IDC_TIMES, "WRITE_LOOP_TIMES", Kind::Text},
    {IDC_HEAD_POS, "WRITE_LOOP_STARTPOS", Kind::Text}, {IDC_TAIL_POS, "WRITE_LOOP_ENDPOS", Kind::Text},
};

// The order of saving: name and preset first, then the translation flags the preset implies
// (kTranslationFlags stands for them), then the rest.
inline constexpr USHORT kTranslationFlags = 0;
inline constexpr USHORT kSaveOrder[] = {
    IDC_NAME,   IDC_CONVERT,   kTranslationFlags, IDC_FREQUENCY,    IDC_BITS,  IDC_CHANNELS, IDC_READ_HEADER,
    IDC_GET_FORMATS, IDC_ADD_EXT, IDC_EXT,        IDC_LOOP_ENABLE, IDC_WRITE_HEADER, IDC_TIMES, IDC_HEAD_POS,
    IDC_TAIL_POS,
};

// What Default puts back (to the catalogue's page defaults); the rest keep what they show.
inline constexpr USHORT kDefaultReset[] = {IDC_CONVERT,     IDC_READ_HEADER, IDC_WRITE_HEADER,
                                           IDC_GET_FORMATS, IDC_ADD_EXT,     IDC_LOOP_ENABLE,
                                           IDC_TIMES,       IDC_HEAD_POS,    IDC_TAIL_POS};

constexpr const ControlSetting* controlSetting(USHORT id) {
  for (const ControlSetting& c : kControlSettings)
    if (c.id == id) return &c;
  return nullptr;
}

// ---- texts the page sets itself -------------------------------------------------------------
inline constexpr PCSZ kHelpLibrary = "TELVASET.INF";
inline constexpr PCSZ kHelpTitle = "HELP FOR TELVAIOP";
inline constexpr PCSZ kHelpTitleJa = "TELVAIOP取扱説明書";

}  // namespace setup
