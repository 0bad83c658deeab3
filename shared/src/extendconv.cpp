/*
 * Turns a label into format settings and translation flags by plain substring search. apply and
 * findPreset both compare through examined, so neither sees letter case or text beyond the
 * examined length.
 */
#include "shared/extendconv.h"

#include <utility>

namespace extendconv {

std::string examined(std::string_view label) {
  std::string upper(label.substr(0, kLabelExamined));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool Effect::anyFlag() const {
  for (bool f : flags) {
    if (f) return true;
  }
  return false;
}

const std::optional<std::string>& Effect::field(Field f) const {
  return f == Field::Bits ? bits : f == Field::Frequency ? frequency : channels;
}

std::optional<std::string>& Effect::field(Field f) {
  return const_cast<std::optional<std::string>&>(std::as_const(*this).field(f));
}

Effect apply(std::string_view label) {
  const std::string upper = examined(label);
  Effect effect;
  for (const Keyword& kw : kKeywords) {
    // "DAT [16Bits Stereo 48kHz]" first gets 8800, from the "8KHZ" inside "48KHZ", then 48075
    // replaces it, so the table order matters.
    if (upper.find(kw.keyword) != std::string::npos) effect.field(kw.field) = std::string(kw.text);
  }
  for (std::size_t i = 0; i < kMarkerCount; ++i) {
    effect.flags[i] = upper.find(kMarkers[i].marker) != std::string::npos;
  }
  return effect;
}

std::optional<std::string_view> findPreset(std::string_view text) {
  const std::string wanted = examined(text);
  // An empty text would be a prefix of every label.
  if (wanted.empty()) return std::nullopt;
  std::optional<std::string_view> match;
  for (const Preset& preset : kPresets) {
    const std::string_view label = preset.label;
    const std::string upper = examined(label);
    if (upper == wanted) return label;
    // "dc" finds the DCC preset alone, but "d" fits both DAT and DCC and gives nothing.
    if (upper.rfind(wanted, 0) == 0) {
      if (match) return std::nullopt;  // ambiguous prefix
      match = label;
    }
  }
  return match;
}

}  // namespace extendconv
