// The "Extend Convert" rule: a label (one of the presets, or any text) chooses rate, bits and
// channels by the keywords it holds, and the sample translations by its markers. The settings
// page applies it to its controls and telva to the profile; both take it from here, so the two
// cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os2/types.h"

namespace extendconv {

// ---- presets --------------------------------------------------------------------------------
// What choosing each does: rate, bits and channels come at once from the keyword rule (0 where
// it leaves them alone); the translation follows the label's marker when the page is saved.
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
inline constexpr std::size_t kPresetCount = std::size(kPresets);

// The preset labels as a list ended by a null entry, as list boxes are filled.
inline constexpr auto kPresetList = [] {
  std::array<PCSZ, kPresetCount + 1> labels{};
  for (std::size_t i = 0; i < kPresetCount; ++i) labels[i] = kPresets[i].label;
  labels[kPresetCount] = nullptr;
  return labels;
}();

// ---- keyword rule ---------------------------------------------------------------------------
// Tested in this order on the examined text; each one found sets its field, so a later match
// wins over an earlier one for the same field ("48KHZ" over "8KHZ").
enum class Field { Frequency, Bits, Channels };

struct Keyword {
  std::string_view keyword;
  Field field;
  PCSZ text;
};

inline constexpr Keyword kKeywords[] = {
    {"8BITS", Field::Bits, "8"},           {"16BITS", Field::Bits, "16"},
    {"8KHZ", Field::Frequency, "8800"},    {"11KHZ", Field::Frequency, "11025"},
    {"16KHZ", Field::Frequency, "16025"},  {"22KHZ", Field::Frequency, "22050"},
    {"33KHZ", Field::Frequency, "33075"},  {"38KHZ", Field::Frequency, "38587"},
    {"44KHZ", Field::Frequency, "44100"},  {"48KHZ", Field::Frequency, "48075"},
    {"96KHZ", Field::Frequency, "96150"},  {"MONORAL", Field::Channels, "1"},
    {"STEREO", Field::Channels, "2"},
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
inline constexpr std::size_t kMarkerCount = std::size(kMarkers);

// ---- the rule -------------------------------------------------------------------------------
// The label as the rule and the markers see it: cut to kLabelExamined, a to z upper-cased.
std::string examined(std::string_view label);

// What a label sets: the profile texts of the rate, bits and channels it names, and the four
// flags in the order of kMarkers (the order they are saved in).
struct Effect {
  std::optional<std::string> frequency;
  std::optional<std::string> bits;
  std::optional<std::string> channels;
  std::array<bool, kMarkerCount> flags{};

  bool changesFormat() const { return frequency || bits || channels; }
  bool anyFlag() const;
  const std::optional<std::string>& field(Field f) const;
  std::optional<std::string>& field(Field f);
};

Effect apply(std::string_view label);

// A preset label by its exact text or a unique prefix, letter case ignored; nothing when none
// or several match.
std::optional<std::string_view> findPreset(std::string_view text);

}  // namespace extendconv
