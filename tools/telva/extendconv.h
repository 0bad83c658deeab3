// The "Extend Convert" presets and the rule that turns a label into settings: keywords in the
// label choose rate, bits and channels; markers choose the sample translations. The settings
// page applies the same rule; `telva settings preset` writes what the page's Save would.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace telva {

inline constexpr std::array<std::string_view, 12> kConvertPresets{
    "NONE",
    "CDDA [16Bits Stereo 44kHz]",
    "DAT [16Bits Stereo 48kHz]",
    "DCC [16Bits Stereo 96kHz]",
    "16Bits H/L Swap [16Bits] (SWP)",
    "PC98 Harlem Blade [16Bits Monoral 8kHz] (Swp)",
    "MegaCD [16Bits Monoral 16kHz] (Swp)",
    "GenesisCD [16Bits Monoral 16kHz] (Swp)",
    "8Bits Invert [8Bits] (Ivt)",
    "8Bits Invert-2 [8Bits] (Iv2)",
    "MegaCD SD4 [8Bits Monoral 16kHz] (Iv2)",
    "MegaCD Burai Voice.dat [8Bits Monoral 22kHz] (Iv2)",
};

// Only this much of the label is looked at, by the keywords and by the markers alike.
inline constexpr std::size_t kConvertLabelExamined = 78;

enum class ConvertTarget { Bits, Frequency, Channels };

struct ConvertKeyword {
  std::string_view keyword;  // upper case
  ConvertTarget target;
  std::string_view value;
};

// Tested in this order; a later match overrides an earlier one ("48KHZ" also holds "8KHZ").
inline constexpr std::array kConvertKeywords{
    ConvertKeyword{"8BITS", ConvertTarget::Bits, "8"},
    ConvertKeyword{"16BITS", ConvertTarget::Bits, "16"},
    ConvertKeyword{"8KHZ", ConvertTarget::Frequency, "8800"},
    ConvertKeyword{"11KHZ", ConvertTarget::Frequency, "11025"},
    ConvertKeyword{"16KHZ", ConvertTarget::Frequency, "16025"},
    ConvertKeyword{"22KHZ", ConvertTarget::Frequency, "22050"},
    ConvertKeyword{"33KHZ", ConvertTarget::Frequency, "33075"},
    ConvertKeyword{"38KHZ", ConvertTarget::Frequency, "38587"},
    ConvertKeyword{"44KHZ", ConvertTarget::Frequency, "44100"},
    ConvertKeyword{"48KHZ", ConvertTarget::Frequency, "48075"},
    ConvertKeyword{"96KHZ", ConvertTarget::Frequency, "96150"},
    ConvertKeyword{"MONORAL", ConvertTarget::Channels, "1"},
    ConvertKeyword{"STEREO", ConvertTarget::Channels, "2"},
};

struct ConvertMarker {
  std::string_view key;     // profile key of the translation flag
  std::string_view marker;  // upper case
};

// In the order Save writes them.
inline constexpr std::array kConvertMarkers{
    ConvertMarker{"ECV_INVERT", "(IVT)"},
    ConvertMarker{"ECV_INVERT2", "(IV2)"},
    ConvertMarker{"ECV_IGNORE2ND", "(IG2)"},
    ConvertMarker{"ECV_SWAP", "(SWP)"},
};

// What a label sets: the texts of the rate, bits and channels fields it names, and the four
// flags in the order of kConvertMarkers.
struct ConvertEffect {
  std::optional<std::string> frequency;
  std::optional<std::string> bits;
  std::optional<std::string> channels;
  std::array<bool, kConvertMarkers.size()> flags{};

  bool changesFormat() const { return frequency || bits || channels; }
  bool anyFlag() const;
};

ConvertEffect applyConvertKeywords(std::string_view label);

// A preset label by its exact text or a unique prefix, letter case ignored; nothing when none
// or several match.
std::optional<std::string_view> findConvertPreset(std::string_view text);

}  // namespace telva
