/*
 * Checks how the text of the conversion setting is turned into overrides and flags, and how typed
 * text is matched to a preset label. apply() looks for keywords and markers anywhere in the first
 * 78 characters and returns an Effect, in which an absent value means that the text says nothing
 * about it. findPreset() is stricter and accepts only a whole label or a beginning that fits a
 * single one. The first test walks the whole preset table, so a preset added there is checked
 * without a change here.
 */
#include "shared/extendconv.h"

#include <gtest/gtest.h>

namespace {

using extendconv::Effect;

// The view points into the optional's own string, so the Effect has to outlive it. Never pass a
// temporary that is used after the statement.
std::string_view orEmpty(const std::optional<std::string>& s) {
  return s ? std::string_view(*s) : std::string_view{};
}

// A preset writes "not set" as 0 where an Effect leaves the optional empty. Both become the empty
// string here, so they compare equal.
std::string numberOrEmpty(ULONG v) { return v == 0 ? std::string() : std::to_string(v); }

// The flag each translation of the page's preset table switches on.
std::string_view flagOf(extendconv::Translation t) {
  switch (t) {
    case extendconv::Translation::Swap: return "ECV_SWAP";
    case extendconv::Translation::Invert: return "ECV_INVERT";
    case extendconv::Translation::Invert2: return "ECV_INVERT2";
    case extendconv::Translation::None: break;
  }
  // The empty name equals no marker key, so a preset without a translation must leave all its
  // flags off.
  return "";
}

TEST(ConvertKeywords, EveryPresetHasThePagesDocumentedEffect) {
  for (const auto& preset : extendconv::kPresets) {
    const Effect e = extendconv::apply(preset.label);
    EXPECT_EQ(orEmpty(e.frequency), numberOrEmpty(preset.rate)) << preset.label;
    EXPECT_EQ(orEmpty(e.bits), numberOrEmpty(preset.bits)) << preset.label;
    EXPECT_EQ(orEmpty(e.channels), numberOrEmpty(preset.channels)) << preset.label;
    for (std::size_t f = 0; f < extendconv::kMarkerCount; ++f) {
      // Each flag is compared with whether it is the expected one, so a flag switched on in
      // addition fails just as a missing one does.
      EXPECT_EQ(e.flags[f], std::string_view(extendconv::kMarkers[f].key) == flagOf(preset.translation))
          << preset.label << " " << extendconv::kMarkers[f].key;
    }
  }
}

TEST(ConvertKeywords, TypedTextInAnyCase) {
  // "monoral 8bits" sets 8 bits and one channel at once and no translation.
  const Effect e = extendconv::apply("monoral 8bits");
  EXPECT_EQ(orEmpty(e.bits), "8");
  EXPECT_EQ(orEmpty(e.channels), "1");
  EXPECT_FALSE(e.frequency);
  EXPECT_FALSE(e.anyFlag());
}

TEST(ConvertKeywords, SeveralMarkersAndTheTypedOnlyIgnore2nd) {
  const Effect e = extendconv::apply("x (ig2)(swp)");
  EXPECT_EQ(e.flags, (std::array<bool, 4>{false, false, true, true}));
}

TEST(ConvertKeywords, OnlyTheFirst78CharactersCount) {
  // 74 blanks and the four characters of "8KHZ" make exactly 78. The five of "(SWP)" need a pad of
  // 73, and with 74 the closing bracket is lost and the marker no longer counts.
  const std::string pad(74, ' ');
  EXPECT_TRUE(extendconv::apply(pad + "8KHZ").frequency);   // ends at 78
  EXPECT_FALSE(extendconv::apply(pad + " 8KHZ").frequency);  // runs past 78
  EXPECT_FALSE(extendconv::apply(pad + "(SWP)").flags[3]);
  EXPECT_TRUE(extendconv::apply(std::string(73, ' ') + "(SWP)").flags[3]);
}

TEST(ConvertPresets, ExactOrUniquePrefixIgnoringCase) {
  EXPECT_EQ(extendconv::findPreset("cdda"), "CDDA [16Bits Stereo 44kHz]");
  EXPECT_EQ(extendconv::findPreset("none"), "NONE");
  EXPECT_EQ(extendconv::findPreset("8bits invert [8bits] (ivt)"), "8Bits Invert [8Bits] (Ivt)");
  EXPECT_FALSE(extendconv::findPreset("MegaCD"));  // three presets start so
  EXPECT_FALSE(extendconv::findPreset("8Bits Invert"));  // and two here
  EXPECT_FALSE(extendconv::findPreset("monoral 8bits"));
  EXPECT_FALSE(extendconv::findPreset(""));
}

}  // namespace
