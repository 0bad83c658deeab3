#include "extendconv.h"

#include <gtest/gtest.h>

namespace {

using telva::applyConvertKeywords;
using telva::ConvertEffect;

// What choosing each preset does, as the settings page documents it: rate, bits, channels ("" =
// unchanged) and the translation it switches on.
struct PresetEffect {
  std::string_view label;
  std::string_view rate, bits, channels;
  std::string_view translation;  // key of the one flag set, "" for none
};

constexpr PresetEffect kPresetEffects[] = {
    {"NONE", "", "", "", ""},
    {"CDDA [16Bits Stereo 44kHz]", "44100", "16", "2", ""},
    {"DAT [16Bits Stereo 48kHz]", "48075", "16", "2", ""},
    {"DCC [16Bits Stereo 96kHz]", "96150", "16", "2", ""},
    {"16Bits H/L Swap [16Bits] (SWP)", "", "16", "", "ECV_SWAP"},
    {"PC98 Harlem Blade [16Bits Monoral 8kHz] (Swp)", "8800", "16", "1", "ECV_SWAP"},
    {"MegaCD [16Bits Monoral 16kHz] (Swp)", "16025", "16", "1", "ECV_SWAP"},
    {"GenesisCD [16Bits Monoral 16kHz] (Swp)", "16025", "16", "1", "ECV_SWAP"},
    {"8Bits Invert [8Bits] (Ivt)", "", "8", "", "ECV_INVERT"},
    {"8Bits Invert-2 [8Bits] (Iv2)", "", "8", "", "ECV_INVERT2"},
    {"MegaCD SD4 [8Bits Monoral 16kHz] (Iv2)", "16025", "8", "1", "ECV_INVERT2"},
    {"MegaCD Burai Voice.dat [8Bits Monoral 22kHz] (Iv2)", "22050", "8", "1", "ECV_INVERT2"},
};

std::string_view orEmpty(const std::optional<std::string>& s) {
  return s ? std::string_view(*s) : std::string_view{};
}

TEST(ConvertKeywords, EveryPresetHasItsDocumentedEffect) {
  ASSERT_EQ(std::size(kPresetEffects), telva::kConvertPresets.size());
  for (std::size_t i = 0; i < telva::kConvertPresets.size(); ++i) {
    const auto& want = kPresetEffects[i];
    ASSERT_EQ(telva::kConvertPresets[i], want.label);
    const ConvertEffect e = applyConvertKeywords(want.label);
    EXPECT_EQ(orEmpty(e.frequency), want.rate) << want.label;
    EXPECT_EQ(orEmpty(e.bits), want.bits) << want.label;
    EXPECT_EQ(orEmpty(e.channels), want.channels) << want.label;
    for (std::size_t f = 0; f < telva::kConvertMarkers.size(); ++f) {
      EXPECT_EQ(e.flags[f], telva::kConvertMarkers[f].key == want.translation)
          << want.label << " " << telva::kConvertMarkers[f].key;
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
  EXPECT_EQ(e.flags, (std::array<bool, 4>{false, false, true, true}));
}

TEST(ConvertKeywords, OnlyTheFirst78CharactersCount) {
  const std::string pad(74, ' ');
  EXPECT_TRUE(applyConvertKeywords(pad + "8KHZ").frequency);   // ends at 78
  EXPECT_FALSE(applyConvertKeywords(pad + " 8KHZ").frequency);  // runs past 78
  EXPECT_TRUE(applyConvertKeywords(pad + "(SWP)").flags[3] == false);
  EXPECT_TRUE(applyConvertKeywords(std::string(73, ' ') + "(SWP)").flags[3]);
}

TEST(FindConvertPreset, ExactOrUniquePrefixIgnoringCase) {
  EXPECT_EQ(telva::findConvertPreset("cdda"), "CDDA [16Bits Stereo 44kHz]");
  EXPECT_EQ(telva::findConvertPreset("none"), "NONE");
  EXPECT_EQ(telva::findConvertPreset("8bits invert [8bits] (ivt)"), "8Bits Invert [8Bits] (Ivt)");
  EXPECT_FALSE(telva::findConvertPreset("MegaCD"));  // three presets start so
  EXPECT_FALSE(telva::findConvertPreset("8Bits Invert"));  // and two here
  EXPECT_FALSE(telva::findConvertPreset("monoral 8bits"));
  EXPECT_FALSE(telva::findConvertPreset(""));
}

}  // namespace
