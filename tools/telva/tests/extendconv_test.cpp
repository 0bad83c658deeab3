/*
 * Checks how a conversion text is turned into settings, and how a typed name is matched to a
 * preset label. The first test runs every label of the setup preset table through
 * applyConvertKeywords and compares the effect with that preset's own columns, so table and
 * keyword reader cannot drift apart. The others cover typed text, the length limit and ambiguous
 * names.
 */
#include "extendconv.h"

#include <gtest/gtest.h>

namespace {

using telva::applyConvertKeywords;
using telva::ConvertEffect;

// The view points into the caller's string, so the effect must outlive it.
std::string_view orEmpty(const std::optional<std::string>& s) {
  return s ? std::string_view(*s) : std::string_view{};
}

// A 0 in the preset table stands for a setting the label leaves alone.
std::string numberOrEmpty(ULONG v) { return v == 0 ? std::string() : std::to_string(v); }

// The flag each translation of the page's preset table switches on.
std::string_view flagOf(setup::Translation t) {
  switch (t) {
    case setup::Translation::Swap: return "ECV_SWAP";
    case setup::Translation::Invert: return "ECV_INVERT";
    case setup::Translation::Invert2: return "ECV_INVERT2";
    case setup::Translation::None: break;
  }
  return "";
}

TEST(ConvertKeywords, EveryPresetHasThePagesDocumentedEffect) {
  for (const auto& preset : setup::kPresets) {
    const ConvertEffect e = applyConvertKeywords(preset.label);
    EXPECT_EQ(orEmpty(e.frequency), numberOrEmpty(preset.rate)) << preset.label;
    EXPECT_EQ(orEmpty(e.bits), numberOrEmpty(preset.bits)) << preset.label;
    EXPECT_EQ(orEmpty(e.channels), numberOrEmpty(preset.channels)) << preset.label;
    for (std::size_t f = 0; f < telva::kConvertMarkerCount; ++f) {
      // Compared in both directions, so a flag that is on without reason fails as well as a
      // missing one.
      EXPECT_EQ(e.flags[f], std::string_view(setup::kMarkers[f].key) == flagOf(preset.translation))
          << preset.label << " " << setup::kMarkers[f].key;
    }
  }
}

TEST(ConvertKeywords, TypedTextInAnyCase) {
  // "monoral 8bits" sets 8 bits and one channel at once and no translation.
  const ConvertEffect e = applyConvertKeywords("monoral 8bits");
  EXPECT_EQ(orEmpty(e.bits), "8");
  EXPECT_EQ(orEmpty(e.channels), "1");
  EXPECT_FALSE(e.frequency);
  EXPECT_FALSE(e.anyFlag());
}

TEST(ConvertKeywords, SeveralMarkersAndTheTypedOnlyIgnore2nd) {
  const ConvertEffect e = applyConvertKeywords("x (ig2)(swp)");
  // Flags are indexed by marker: 3 is (SWP), as the next test also uses it, and 2 is (ig2).
  EXPECT_EQ(e.flags, (std::array<bool, 4>{false, false, true, true}));
}

TEST(ConvertKeywords, OnlyTheFirst78CharactersCount) {
  // 74 spaces and the four letters of 8KHZ make 78. The five of (SWP) need 73 spaces, and a marker
  // cut by the limit does not count.
  const std::string pad(74, ' ');
  EXPECT_TRUE(applyConvertKeywords(pad + "8KHZ").frequency);   // ends at 78
  EXPECT_FALSE(applyConvertKeywords(pad + " 8KHZ").frequency);  // runs past 78
  EXPECT_FALSE(applyConvertKeywords(pad + "(SWP)").flags[3]);
  EXPECT_TRUE(applyConvertKeywords(std::string(73, ' ') + "(SWP)").flags[3]);
}

TEST(FindConvertPreset, ExactOrUniquePrefixIgnoringCase) {
  EXPECT_EQ(telva::findConvertPreset("cdda"), "CDDA [16Bits Stereo 44kHz]");
  EXPECT_EQ(telva::findConvertPreset("none"), "NONE");
  EXPECT_EQ(telva::findConvertPreset("8bits invert [8bits] (ivt)"), "8Bits Invert [8Bits] (Ivt)");
  EXPECT_FALSE(telva::findConvertPreset("MegaCD"));  // three presets start so
  EXPECT_FALSE(telva::findConvertPreset("8Bits Invert"));  // and two here
  EXPECT_FALSE(telva::findConvertPreset("monoral 8bits"));
  // An empty text is a prefix of every label, so it cannot be a unique one.
  EXPECT_FALSE(telva::findConvertPreset(""));
}

}  // namespace
