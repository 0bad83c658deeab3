// The PCM File Setup page, loaded on its own as the standalone program loads it, driven with
// messages and read back from its controls and the profile.
#include <string>
#include <vector>

#include "pm/help.h"
#include "pm/inspect.h"
#include "setup/setup_tables.h"
#include "shared/extendconv.h"
#include "tests/pages_fixture.h"

namespace {

std::vector<std::string> listOf(const PCSZ* table) {
  std::vector<std::string> v;
  for (; *table; ++table) v.emplace_back(*table);
  return v;
}

struct Format {
  std::string rate, bits, channels;
  bool operator==(const Format&) const = default;
};

void PrintTo(const Format& f, std::ostream* os) {
  *os << "{" << f.rate << ", " << f.bits << ", " << f.channels << "}";
}

class SetupPageTest : public PagesFixture {
 protected:
  void TearDown() override {
    if (page.hwnd != NULLHANDLE) WinDestroyWindow(page.hwnd);
    PagesFixture::TearDown();
  }
  void open(USHORT dialog = IDD_SETUP) {
    page.hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, setupProc, hmod, dialog, nullptr);
    ASSERT_NE(page.hwnd, NULLHANDLE);
  }
  void close() {
    WinDestroyWindow(page.hwnd);
    page.hwnd = NULLHANDLE;
  }
  // A state that no keyword and no preset produces, so that "left alone" shows.
  void setOddFormat() const {
    page.setText(IDC_FREQUENCY, "1234");
    page.setText(IDC_BITS, "5");
    page.setText(IDC_CHANNELS, "7");
  }
  Format format() const { return {page.text(IDC_FREQUENCY), page.text(IDC_BITS), page.text(IDC_CHANNELS)}; }

  PageView page{NULLHANDLE};
};

struct TextShown {
  USHORT id;
  const char* text;
};
struct CheckShown {
  USHORT id;
  bool checked;
};

// The page with nothing stored, in both templates: the standalone host never sets the Japanese
// flag, so the Japanese template shows the English default name too.
TEST_F(SetupPageTest, EmptyProfileLook) {
  constexpr TextShown texts[] = {
      {IDC_NAME, "PCM Audio"}, {IDC_CONVERT, "NONE"}, {IDC_FREQUENCY, "44100"}, {IDC_BITS, "16"},
      {IDC_CHANNELS, "2"},     {IDC_EXT, "S32"},      {IDC_TIMES, "0"},         {IDC_HEAD_POS, "0"},
      {IDC_TAIL_POS, "0"},     {IDC_ADDRESS, "0"},
  };
  constexpr CheckShown checks[] = {
      {IDC_READ_HEADER, true}, {IDC_GET_FORMATS, true},  {IDC_LOOP_ENABLE, false},
      {IDC_ADD_EXT, true},     {IDC_WRITE_HEADER, true}, {IDC_AUTO_IDENTIFY, false},
  };
  for (USHORT dialog : {IDD_SETUP, IDD_SETUP_JA}) {
    SCOPED_TRACE(dialog);
    useLanguage(dialog == IDD_SETUP_JA ? Language::JapaneseLocale : Language::English);
    open(dialog);
    for (const TextShown& t : texts) EXPECT_EQ(page.text(t.id), t.text) << t.id;
    for (const CheckShown& c : checks) EXPECT_EQ(page.checked(c.id), c.checked) << c.id;
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(page.hwnd, IDC_AUTO_IDENTIFY)));

    EXPECT_EQ(page.items(IDC_FREQUENCY), listOf(setup::kFrequencyList));
    EXPECT_EQ(page.items(IDC_BITS), listOf(setup::kBitsList));
    EXPECT_EQ(page.items(IDC_CHANNELS), listOf(setup::kChannelsList));
    EXPECT_EQ(page.items(IDC_TIMES), listOf(setup::kTimesList));
    EXPECT_EQ(page.items(IDC_CONVERT), listOf(extendconv::kPresetList.data()));
    EXPECT_EQ(page.items(IDC_CONVERT).size(), 12u);
    // Showing the page writes nothing; only saving or closing does.
    EXPECT_FALSE(profileHasAnyKey());
    close();
    clearProfile();
  }
}

// What stands in the profile is shown as it stands: the stored format wins over the stored
// preset, and a check box is checked only by exactly 1.
TEST_F(SetupPageTest, LoadShowsStoredValues) {
  store("EXTENDCONV", "DAT [16Bits Stereo 48kHz]");
  store("FREQUENCY", "22050");
  store("TELVASET_TITLE", "Sampler files");
  store("READ_HEADER", "2");
  store("READ_ANALIZEP", "1");
  store("EXT", "v16");
  store("WRITE_LOOP_ENDPOS", "not a number");
  open();
  EXPECT_EQ(page.text(IDC_CONVERT), "DAT [16Bits Stereo 48kHz]");
  EXPECT_EQ(format(), (Format{"22050", "16", "2"}));
  EXPECT_EQ(page.text(IDC_NAME), "Sampler files");
  EXPECT_FALSE(page.checked(IDC_READ_HEADER));
  EXPECT_TRUE(page.checked(IDC_GET_FORMATS));
  EXPECT_EQ(page.text(IDC_EXT), "v16");
  EXPECT_EQ(page.text(IDC_TAIL_POS), "not a number");
}

// The keyword rule: every keyword found sets its control, in the table's order, so the later
// keyword wins whatever the order in the text; letter case does not count.
TEST_F(SetupPageTest, KeywordRule) {
  struct Case {
    const char* typed;
    Format shown;
  };
  const std::string beyondExamined = std::string(extendconv::kLabelExamined, 'x') + "8BITS";
  const Case cases[] = {
      {"monoral 8bits", {"1234", "8", "1"}},
      {"DAT [16Bits Stereo 48kHz]", {"48075", "16", "2"}},
      {"48khz 8khz", {"48075", "5", "7"}},
      {"8KHZ", {"8800", "5", "7"}},
      {"16bits 8bits", {"1234", "16", "7"}},
      {"Stereo Monoral", {"1234", "5", "2"}},
      {"11kHz 22kHz 33kHz", {"33075", "5", "7"}},
      {"38KHz", {"38587", "5", "7"}},
      {"no keyword at all", {"1234", "5", "7"}},
      {"", {"1234", "5", "7"}},
      {beyondExamined.c_str(), {"1234", "5", "7"}},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    page.setText(IDC_CONVERT, "NONE");
    setOddFormat();
    page.setText(IDC_CONVERT, c.typed);
    EXPECT_EQ(format(), c.shown);
  }

  // Enter in the field runs the rule again on the text as it stands; other notifications do not.
  page.setText(IDC_CONVERT, "96khz");
  setOddFormat();
  WinSendMsg(page.hwnd, WM_CONTROL, MPFROM2SHORT(IDC_CONVERT, CBN_LBSELECT), MPFROMHWND(WinWindowFromID(page.hwnd, IDC_CONVERT)));
  EXPECT_EQ(format(), (Format{"1234", "5", "7"}));
  WinSendMsg(page.hwnd, WM_CONTROL, MPFROM2SHORT(IDC_CONVERT, CBN_ENTER), MPFROMHWND(WinWindowFromID(page.hwnd, IDC_CONVERT)));
  EXPECT_EQ(format(), (Format{"96150", "5", "7"}));
}

// Each preset chosen from the list sets the format its table row gives at once, and the
// translation its marker names when the page is saved.
TEST_F(SetupPageTest, Presets) {
  open();
  for (ULONG i = 0; i < std::size(extendconv::kPresets); ++i) {
    const extendconv::Preset& p = extendconv::kPresets[i];
    SCOPED_TRACE(p.label);
    page.setText(IDC_CONVERT, "some other text");
    setOddFormat();
    page.select(IDC_CONVERT, i);
    EXPECT_EQ(page.text(IDC_CONVERT), p.label);
    EXPECT_EQ(format(), (Format{p.rate ? std::to_string(p.rate) : "1234", p.bits ? std::to_string(p.bits) : "5",
                                p.channels ? std::to_string(p.channels) : "7"}));
    page.command(IDC_SAVE);
    using T = extendconv::Translation;
    EXPECT_EQ(stored("EXTENDCONV"), p.label);
    EXPECT_EQ(stored("ECV_SWAP"), p.translation == T::Swap ? "1" : "0");
    EXPECT_EQ(stored("ECV_INVERT"), p.translation == T::Invert ? "1" : "0");
    EXPECT_EQ(stored("ECV_INVERT2"), p.translation == T::Invert2 ? "1" : "0");
    EXPECT_EQ(stored("ECV_IGNORE2ND"), "0");
  }
}

// The markers in a typed label, in any letter case and any number; "(IG2)" only by typing.
TEST_F(SetupPageTest, TranslationMarkersOnSave) {
  struct Case {
    const char* label;
    const char* invert;
    const char* invert2;
    const char* ignore2nd;
    const char* swap;
  };
  const std::string beyondExamined = std::string(extendconv::kLabelExamined - 2, ' ') + "(SWP)";
  const Case cases[] = {
      {"monoral 8bits", "0", "0", "0", "0"},
      {"my board (ig2)", "0", "0", "1", "0"},
      {"both (Ivt)(SWP)", "1", "0", "0", "1"},
      {"(IV2) and (iv2)", "0", "1", "0", "0"},
      {"(IVT", "0", "0", "0", "0"},
      {beyondExamined.c_str(), "0", "0", "0", "0"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    page.setText(IDC_CONVERT, c.label);
    page.command(IDC_SAVE);
    EXPECT_EQ(stored("EXTENDCONV"), c.label);
    EXPECT_EQ(stored("ECV_INVERT"), c.invert);
    EXPECT_EQ(stored("ECV_INVERT2"), c.invert2);
    EXPECT_EQ(stored("ECV_IGNORE2ND"), c.ignore2nd);
    EXPECT_EQ(stored("ECV_SWAP"), c.swap);
  }
}

// The edits every control can hold, and what Save stores for them: texts as they are (nothing
// is validated), check boxes as 0 and 1.
struct Edit {
  USHORT id;
  const char* key;
  const char* text;  // null: a check box, toggled from its empty-profile state
  const char* stored;
};
constexpr Edit kEdits[] = {
    {IDC_NAME, "TELVASET_TITLE", "My samples", "My samples"},
    {IDC_CONVERT, "EXTENDCONV", "mine", "mine"},
    {IDC_FREQUENCY, "FREQUENCY", "abc", "abc"},
    {IDC_BITS, "BITS", "8", "8"},
    {IDC_CHANNELS, "CHANNELS", "1", "1"},
    {IDC_READ_HEADER, "READ_HEADER", nullptr, "0"},
    {IDC_GET_FORMATS, "READ_ANALIZEP", nullptr, "0"},
    {IDC_ADD_EXT, "READ_ADDEXT", nullptr, "0"},
    {IDC_EXT, "EXT", "V16", "V16"},
    {IDC_LOOP_ENABLE, "LOOPENABLE", nullptr, "1"},
    {IDC_WRITE_HEADER, "WRITE_HEADER", nullptr, "0"},
    {IDC_TIMES, "WRITE_LOOP_TIMES", "255", "255"},
    {IDC_HEAD_POS, "WRITE_LOOP_STARTPOS", "32", "32"},
    {IDC_TAIL_POS, "WRITE_LOOP_ENDPOS", "-1", "-1"},
};

void applyEdits(const PageView& page) {
  for (const Edit& e : kEdits) {
    if (e.text) page.setText(e.id, e.text);
    else page.setCheck(e.id, !page.checked(e.id));
  }
}

void expectStoredEdits() {
  for (const Edit& e : kEdits) EXPECT_EQ(stored(e.key), e.stored) << e.key;
}

TEST_F(SetupPageTest, SaveThenUndoReturnsToTheSavedState) {
  open();
  applyEdits(page);
  EXPECT_FALSE(profileHasAnyKey());
  EXPECT_EQ(LONGFROMMR(page.command(IDC_SAVE)), 0u);
  expectStoredEdits();
  // The Address field is a calculator, never a setting.
  EXPECT_EQ(stored("ADDRESS"), std::nullopt);

  // Undo throws away what was not saved...
  page.setText(IDC_NAME, "changed again");
  page.setText(IDC_FREQUENCY, "8000");
  page.setCheck(IDC_READ_HEADER, true);
  page.command(IDC_UNDO);
  EXPECT_EQ(page.text(IDC_NAME), "My samples");
  EXPECT_EQ(page.text(IDC_FREQUENCY), "abc");
  EXPECT_FALSE(page.checked(IDC_READ_HEADER));
  EXPECT_EQ(stored("FREQUENCY"), "abc");
  // ...and on a page never saved it goes back to the empty-profile look.
  close();
  clearProfile();
  open();
  applyEdits(page);
  page.command(IDC_UNDO);
  EXPECT_EQ(page.text(IDC_NAME), "PCM Audio");
  EXPECT_EQ(format(), (Format{"44100", "16", "2"}));
  EXPECT_TRUE(page.checked(IDC_READ_HEADER));
  EXPECT_TRUE(page.checked(IDC_GET_FORMATS));
}

// Default puts back the header, loop and translation choices, leaves name, format and extension
// alone, and stores nothing.
TEST_F(SetupPageTest, DefaultResetsChoicesWithoutSaving) {
  open();
  applyEdits(page);
  page.setText(IDC_ADDRESS, "176400");
  page.command(IDC_DEFAULT);
  EXPECT_EQ(page.text(IDC_CONVERT), "NONE");
  EXPECT_TRUE(page.checked(IDC_READ_HEADER));
  EXPECT_TRUE(page.checked(IDC_WRITE_HEADER));
  EXPECT_FALSE(page.checked(IDC_GET_FORMATS));
  EXPECT_FALSE(page.checked(IDC_ADD_EXT));
  EXPECT_FALSE(page.checked(IDC_LOOP_ENABLE));
  for (USHORT id : {IDC_TIMES, IDC_HEAD_POS, IDC_TAIL_POS, IDC_ADDRESS}) EXPECT_EQ(page.text(id), "0") << id;
  EXPECT_EQ(page.text(IDC_NAME), "My samples");
  EXPECT_EQ(format(), (Format{"abc", "8", "1"}));
  EXPECT_EQ(page.text(IDC_EXT), "V16");
  EXPECT_FALSE(profileHasAnyKey());
}

// A page that goes away saves what the user changed on it, Save pressed or not.
TEST_F(SetupPageTest, ClosingWithoutSaveStoresTheEdits) {
  open();
  applyEdits(page);
  close();
  expectStoredEdits();
}

// Closing stores only what was changed on the page since it was loaded or last saved: a value
// merely shown, or saved and then changed by another program, is never put back.
TEST_F(SetupPageTest, ClosingLeavesWhatOthersChangedMeanwhile) {
  store("FREQUENCY", "22050");
  store("EXT", "V16");
  store("WRITE_LOOP_TIMES", "3");
  open();
  store("FREQUENCY", "12000");  // another program, while the page is open
  store("WRITE_LOOP_TIMES", "9");
  close();
  EXPECT_EQ(stored("FREQUENCY"), "12000");
  EXPECT_EQ(stored("WRITE_LOOP_TIMES"), "9");
  EXPECT_EQ(stored("BITS"), std::nullopt) << "a value only shown was stored";

  open();
  page.setText(IDC_EXT, "S32");
  page.command(IDC_SAVE);
  store("EXT", "B08");  // after the page's own Save...
  store("BITS", "8");
  page.setText(IDC_CHANNELS, "1");  // ...and one edit after it
  close();
  EXPECT_EQ(stored("EXT"), "B08");
  EXPECT_EQ(stored("BITS"), "8");
  EXPECT_EQ(stored("CHANNELS"), "1");
}

TEST_F(SetupPageTest, FrequencyStepBounds) {
  struct Case {
    const char* before;
    USHORT button;
    const char* after;
  };
  constexpr Case cases[] = {
      {"500", IDC_FREQUENCY_DOWN, "500"},      {"501", IDC_FREQUENCY_DOWN, "401"},
      {"44100", IDC_FREQUENCY_DOWN, "44000"},  {"127999", IDC_FREQUENCY_UP, "128099"},
      {"128000", IDC_FREQUENCY_UP, "128000"},  {"44100", IDC_FREQUENCY_UP, "44200"},
      {" 8000 Hz", IDC_FREQUENCY_UP, "8100"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.button == IDC_FREQUENCY_UP ? " +" : " -"));
    page.setText(IDC_FREQUENCY, c.before);
    EXPECT_EQ(LONGFROMMR(page.command(c.button)), 0u);
    EXPECT_EQ(page.text(IDC_FREQUENCY), c.after);
  }
  // Values outside the list are shown as they are, and the steps go on from them.
  page.setText(IDC_FREQUENCY, "601");
  page.command(IDC_FREQUENCY_DOWN);
  page.command(IDC_FREQUENCY_DOWN);
  EXPECT_EQ(page.text(IDC_FREQUENCY), "401");
}

TEST_F(SetupPageTest, CalcSecondsToBytes) {
  struct Case {
    const char* rate;
    const char* bits;
    const char* channels;
    const char* seconds;
    const char* bytes;
  };
  constexpr Case cases[] = {
      {"44100", "16", "2", "1", "176400"},
      {"44100", "16", "2", "0", "0"},
      {"8000", "8", "1", "60", "480000"},
      {"22050", "16", "1", " +3", "132300"},
      {"abc", "16", "2", "1", "0"},
      {"44100", "16", "", "1", "0"},
      // Beyond 32 bits the count is held at its largest rather than wrapped to a small number.
      {"44100", "16", "2", "5000000", "4294967295"},
      {"44100", "16", "2", "-1", "0"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    page.setText(IDC_FREQUENCY, c.rate);
    page.setText(IDC_BITS, c.bits);
    page.setText(IDC_CHANNELS, c.channels);
    page.setText(IDC_ADDRESS, c.seconds);
    EXPECT_EQ(LONGFROMMR(page.command(IDC_CALC)), 0u);
    EXPECT_EQ(page.text(IDC_ADDRESS), c.bytes);
  }
  EXPECT_FALSE(profileHasAnyKey());
}

// Help is answered also where there is no help to show; other commands do nothing.
TEST_F(SetupPageTest, HelpAndUnknownCommands) {
  open();
  EXPECT_EQ(LONGFROMMR(WinSendMsg(page.hwnd, WM_HELP, nullptr, nullptr)), 1u);
  EXPECT_EQ(LONGFROMMR(page.command(IDC_HELP)), 0u);
  pump();
  EXPECT_EQ(LONGFROMMR(page.command(999)), 0u);
  EXPECT_TRUE(WinIsWindow(hab, page.hwnd));
  EXPECT_FALSE(profileHasAnyKey());
}

// Help and F1 show the user guide that lies beside the module: the page's help instance opens
// on WM_HELP, the Help button's command posts it.
// Under a Japanese code page it is the Japanese edition.
TEST_F(SetupPageTest, HelpShowsTheUserGuide) {
  struct Case {
    Language language;
    USHORT dialog;
    const char* library;
  };
  for (const Case& c : {Case{Language::English, IDD_SETUP, "/TELVASET.html"},
                        Case{Language::JapaneseLocale, IDD_SETUP_JA, "/TELVASET.ja.html"}}) {
    SCOPED_TRACE(c.library);
    useLanguage(c.language);
    open(c.dialog);
    const HWND help = WinQueryHelpInstance(page.hwnd);
    ASSERT_NE(help, NULLHANDLE);
    EXPECT_FALSE(WinIsWindowVisible(help));
    EXPECT_EQ(LONGFROMMR(page.command(IDC_HELP)), 0u);
    pump();
    EXPECT_TRUE(WinIsWindowVisible(help));
    EXPECT_NE(pm::describeWindowTree(help).find(c.library), std::string::npos);
    close();
  }
}

}  // namespace
