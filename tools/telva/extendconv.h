// The "Extend Convert" rule applied to the profile instead of the page's controls: keywords in a
// label choose rate, bits and channels; markers choose the sample translations. The presets,
// keywords and markers are the settings page's own tables (setup_tables.h, header only), so the
// page and `telva settings preset` cannot drift apart.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "setup_tables.h"

namespace telva {

inline constexpr std::size_t kConvertPresetCount = std::size(setup::kPresets);
inline constexpr std::size_t kConvertMarkerCount = std::size(setup::kMarkers);

// What a label sets: the profile texts of the rate, bits and channels it names, and the four
// flags in the order of setup::kMarkers (the order Save writes them).
struct ConvertEffect {
  std::optional<std::string> frequency;
  std::optional<std::string> bits;
  std::optional<std::string> channels;
  std::array<bool, kConvertMarkerCount> flags{};

  bool changesFormat() const { return frequency || bits || channels; }
  bool anyFlag() const;
};

ConvertEffect applyConvertKeywords(std::string_view label);

// A preset label by its exact text or a unique prefix, letter case ignored; nothing when none
// or several match.
std::optional<std::string_view> findConvertPreset(std::string_view text);

}  // namespace telva
