// The tables of the PCM File Setup page: its list contents and which control edits which
// setting (the "Extend Convert" presets and rule are shared/extendconv.h). The page and its
// tests read these same tables.
#pragma once

#include <array>
#include <string_view>

#include "os2/types.h"
#include "res/DIALOG.h"

namespace setup {

// ---- list contents, in the order they are inserted ------------------------------------------
inline constexpr PCSZ kFrequencyList[] = {"96150", "48075", "46040", "45020", "44100", "39700",
                                          "38587", "35240", "33075", "26450", "22050", "16025",
                                          "11025", "8800",  "8000",  "4400",  nullptr};
inline constexpr PCSZ kBitsList[] = {"16", "8", "4", nullptr};
inline constexpr PCSZ kChannelsList[] = {"2", "1", nullptr};
inline constexpr PCSZ kTimesList[] = {"0",  "1",  "2",  "3",   "4",   "5",   "6",   "7",   "8",   "9",
                                      "10", "20", "40", "80", "100", "150", "200", "254", "255", nullptr};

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
