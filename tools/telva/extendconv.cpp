/*
 * Turns a preset label into format texts and flags, and finds a preset from typed text. Both jobs
 * first cut their text to setup::kLabelExamined characters and raise ASCII letters, so characters
 * past that limit can neither trigger a keyword nor tell two labels apart.
 */
#include "extendconv.h"

namespace telva {

namespace {

std::string examinedUpper(std::string_view label) {
  std::string upper(label.substr(0, setup::kLabelExamined));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

bool ConvertEffect::anyFlag() const {
  for (bool f : flags) {
    if (f) return true;
  }
  return false;
}

ConvertEffect applyConvertKeywords(std::string_view label) {
  const std::string upper = examinedUpper(label);
  ConvertEffect effect;
  for (const auto& kw : setup::kKeywords) {
    if (upper.find(kw.keyword) == std::string::npos) continue;
    // Any control other than IDC_BITS and IDC_FREQUENCY falls through to channels.
    std::optional<std::string>& field = kw.idControl == IDC_BITS        ? effect.bits
                                        : kw.idControl == IDC_FREQUENCY ? effect.frequency
                                                                        : effect.channels;
    // When two keywords for one field occur in the label, the later table row wins.
    field = std::string(kw.text);
  }
  for (std::size_t i = 0; i < kConvertMarkerCount; ++i) {
    effect.flags[i] = upper.find(setup::kMarkers[i].marker) != std::string::npos;
  }
  return effect;
}

std::optional<std::string_view> findConvertPreset(std::string_view text) {
  const std::string wanted = examinedUpper(text);
  // Empty text would count as a prefix of every label.
  if (wanted.empty()) return std::nullopt;
  std::optional<std::string_view> match;
  for (const auto& preset : setup::kPresets) {
    const std::string_view label = preset.label;
    const std::string upper = examinedUpper(label);
    if (upper == wanted) return label;
    if (upper.rfind(wanted, 0) == 0) {
      if (match) return std::nullopt;  // ambiguous prefix
      match = label;
    }
  }
  return match;
}

}  // namespace telva
