/*
 * Writes text values under the settings application's keys and checks what the readers make of
 * them: readIopSettings for the whole set, readIopSetting for one key. The first test also
 * compares the table's entries with the values the settings page shows. The fixture tests share
 * one pattern: store, read, compare. A settings structure holds what was stored when it was read,
 * so a test reads again after changing a key.
 */
#include <gtest/gtest.h>

#include <string>

#include "prf/prf.h"
#include "shared/catalogue.h"
#include "testsupport/private_profile.h"

namespace {

// GoogleTest builds a new fixture for each test, so profile_ exists before the test body runs; the
// defaults test relies on finding no keys from other tests.
class Catalogue : public ::testing::Test {
 protected:
  testsupport::PrivateProfile profile_;
  // A failed ASSERT_TRUE returns from this helper only, so the calling test carries on and its
  // later checks may fail too.
  void store(const char* key, const char* text) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, kSettingsApp, key, text));
  }
};

TEST_F(Catalogue, WithNoKeysTheProcedureReadsItsDefaults) {
  const IopSettings s = readIopSettings();
  EXPECT_EQ(s.ulFrequency, 44100u);
  EXPECT_EQ(s.usBits, 16);
  EXPECT_EQ(s.usChannels, 2);
  EXPECT_TRUE(s.fReadHeader);
  EXPECT_TRUE(s.fReadAnalizeP);
  EXPECT_FALSE(s.fLoopEnable);
  EXPECT_TRUE(s.fReadAddExt);
  EXPECT_STREQ(s.szExt, "S32");
  EXPECT_TRUE(s.fWriteHeader);
  EXPECT_EQ(s.lWriteLoopTimes, 0);
  EXPECT_EQ(s.lWriteLoopStart, 0);
  EXPECT_EQ(s.lWriteLoopEnd, 0);
  EXPECT_FALSE(s.fEcvSwap || s.fEcvInvert || s.fEcvInvert2 || s.fEcvIgnore2nd);
  // The settings page shows a missing flag as the procedure takes it, and its Default button
  // turns "Get Formats" and "PCM File EXT" off.
  for (const char* key : {"READ_HEADER", "READ_ANALIZEP", "LOOPENABLE", "READ_ADDEXT", "WRITE_HEADER"}) {
    // findSetting returns nullptr for an unknown key, so every name in this list must be in the
    // table.
    const SettingEntry& e = *findSetting(key);
    EXPECT_EQ(pageMissingCheck(e), e.iopDefault) << key;
  }
  EXPECT_EQ(pageCheckDefault(*findSetting("READ_ANALIZEP")), 0);
  EXPECT_EQ(pageCheckDefault(*findSetting("READ_ADDEXT")), 0);
  EXPECT_EQ(pageCheckDefault(*findSetting("READ_HEADER")), 1);
  EXPECT_EQ(pageCheckDefault(*findSetting("WRITE_HEADER")), 1);
}

TEST_F(Catalogue, NumbersOutsideTheAcceptedRangeReadAsTheDefault) {
  struct Case {
    const char* key;
    const char* stored;
    LONG used;
  };
  // The bounds are inclusive: 2000 to 129000, 4 to 32 and 1 to 32. BITS and CHANNELS are cut to 16
  // bits before the range check: 65544 is 65536 + 8 and reads as 8, while -1 becomes 65535 and
  // falls back to 16. Loop positions may be negative, and a flag of 2 reads as 1.
  const Case cases[] = {
      {"FREQUENCY", "1999", 44100},   {"FREQUENCY", "2000", 2000},    {"FREQUENCY", "129000", 129000},
      {"FREQUENCY", "129001", 44100}, {"FREQUENCY", "-8000", 44100},  {"FREQUENCY", "abc", 44100},
      {"BITS", "3", 16},              {"BITS", "4", 4},               {"BITS", "32", 32},
      {"BITS", "33", 16},             {"BITS", "65544", 8},           {"BITS", "-1", 16},
      {"CHANNELS", "0", 2},           {"CHANNELS", "1", 1},           {"CHANNELS", "32", 32},
      {"CHANNELS", "33", 2},          {"CHANNELS", "65537", 1},       {"CHANNELS", "x", 2},
      {"WRITE_LOOP_TIMES", "300", 300}, {"WRITE_LOOP_STARTPOS", "-5", -5},
      {"READ_HEADER", "0", 0},        {"READ_HEADER", "2", 1},        {"LOOPENABLE", " 1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    store(c.key, c.stored);
    EXPECT_EQ(readIopSetting(c.key), c.used);
  }
}

TEST_F(Catalogue, HeaderSwitchIsTheMasterOfFormatsAndLooping) {
  store("READ_ANALIZEP", "1");
  store("LOOPENABLE", "1");
  store("READ_HEADER", "0");
  IopSettings s = readIopSettings();
  EXPECT_FALSE(s.fReadHeader);
  EXPECT_FALSE(s.fReadAnalizeP);
  EXPECT_FALSE(s.fLoopEnable);
  // The other two keys still hold "1", so this write alone must bring both flags back.
  store("READ_HEADER", "1");
  s = readIopSettings();
  EXPECT_TRUE(s.fReadAnalizeP);
  EXPECT_TRUE(s.fLoopEnable);
}

TEST_F(Catalogue, ExtensionIsCutToNineCharactersAndKeptAsStored) {
  struct Case {
    const char* stored;
    const char* used;
  };
  const Case cases[] = {{"ABCDEFGHIJKL", "ABCDEFGHI"}, {"s32", "s32"}, {".S32", ".S32"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store("EXT", c.stored);
    EXPECT_STREQ(readIopSettings().szExt, c.used);
  }
}

// Keys missing from the profile are known from one listing of the application's keys; what the
// listing cannot show whole, or a process's own values, must still be read.
TEST_F(Catalogue, StoredKeysAreReadWhateverElseTheApplicationHolds) {
  // Over 4 KiB of other key names before the ones the procedure reads.
  for (int i = 0; i < 100; ++i)
    store(("OTHER_KEY_" + std::string(60, 'x') + std::to_string(i)).c_str(), "1");
  // The filler names have 71 or 72 characters, 7190 in total even without terminators.
  store("FREQUENCY", "8000");
  store("ECV_SWAP", "1");
  IopSettings s = readIopSettings();
  EXPECT_EQ(s.ulFrequency, 8000u);
  EXPECT_TRUE(s.fEcvSwap);
  EXPECT_EQ(s.usBits, 16);  // missing: the default

  // A null key name deletes all the application's keys, which is why FREQUENCY is back to 44100
  // below.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, kSettingsApp, nullptr, nullptr));
  prf::setOverlay(kSettingsApp, "BITS", "8");
  store("EXT", "ABCDEFGHIJKL");
  s = readIopSettings();
  prf::clearOverlay();
  EXPECT_EQ(s.usBits, 8);
  EXPECT_STREQ(s.szExt, "ABCDEFGHI");
  EXPECT_EQ(s.ulFrequency, 44100u);
  // An open does not read what only identification needs.
  s = readIopSettings(IopSettingsFor::Open);
  // EXT is still stored and a missing READ_ADDEXT reads as true, so these values show that neither
  // was read.
  EXPECT_FALSE(s.fReadAddExt);
  EXPECT_STREQ(s.szExt, "");
}

// A plain TEST cannot share a suite name with TEST_F, hence the separate suite.
TEST(CatalogueTable, PageDefaultsFollowTheInterfaceLanguage) {
  const SettingEntry& title = *findSetting("TELVASET_TITLE");
  EXPECT_EQ(pageDefault(title, false), "PCM Audio");
  EXPECT_EQ(pageDefault(title, true), "PCMオーディオ");
  EXPECT_EQ(pageDefault(*findSetting("EXTENDCONV"), true), "NONE");
  EXPECT_EQ(findSetting("NO_SUCH_KEY"), nullptr);
  EXPECT_EQ(readIopSetting("RECORD_BITS"), 0);  // not the procedure's
}

}  // namespace
