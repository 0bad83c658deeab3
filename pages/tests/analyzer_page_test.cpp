// The analyzer page as a user meets it: made from template 500 with its own procedure, driven
// with messages and real widget events, read back from its controls, the profile, the log and
// the null back end.
#include "analyzer/analyzer_page.h"

#include <QCheckBox>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/log_page.h"
#include "pm/inspect.h"
#include "prf/prf.h"
#include "res/analyzer_templates.h"
#include "tests/analyzer_fixture.h"
#include "tests/modal_answers.h"

namespace {

// Asks for the size first so that a key absent from the profile gives nullopt instead of an empty
// string. The creation test relies on this to tell "never written" from a stored value.
std::optional<std::string> stored(const char* key) {
  char buf[2100] = "";
  ULONG size = 0;
  if (!PrfQueryProfileSize(HINI_USERPROFILE, "TELVAIOP", key, &size) || size == 0) return std::nullopt;
  PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", key, "", buf, sizeof buf);
  return std::string(buf);
}
void store(const char* key, const char* value) { PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", key, value); }

// Adds to the base fixture an empty settings section for each test and two ways to drive the page:
// command() sends the message a button would send, click() goes through the real widget.
class AnalyzerPageTest : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    // A null key deletes the whole TELVAIOP section, so settings written by an earlier test cannot
    // leak into this one. It needs the queue and profile set up by the base SetUp.
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr);
  }
  // Settings and locale are read while the page is created, so a test must call store() or switch
  // the locale before this. It returns once the worker's thread id is back to 0 or the 10 second
  // limit of pumpUntil has passed.
  HWND open() {
    const HWND h = loadPage(MMSETUPPAGEDLGPROC3);
    // WinIsWindowVisible also depends on the parent being shown, so the list visibility checks
    // need the page itself visible.
    WinShowWindow(h, TRUE);
    // The format list worker fills the two lists at creation.
    pumpUntil([] { return sharedLoad(analyzerState()->tidFormats) == 0; });
    return h;
  }
  void close() {
    WinDestroyWindow(page);
    // Clearing the handle keeps TearDown from destroying the same window twice and lets a test
    // open the page again.
    page = NULLHANDLE;
  }
  // WinSendMsg returns after the page procedure has handled the command, so callers check results
  // without pumping. The button itself is bypassed, which lets a test send IDC_AN_SAVE although
  // that button is disabled on a new page.
  MRESULT command(USHORT id) { return WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); }
  bool checked(USHORT id) const {
    return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
  }
  void click(USHORT id) {
    QWidget* w = pm::widgetOf(WinWindowFromID(page, id));
    ASSERT_NE(w, nullptr);
    // The control's widget may be a container around the check box, in which case the click has to
    // go to the inner box.
    if (auto* box = w->findChild<QCheckBox*>(); box) w = box;
    // Aims near the left edge at half height, where the indicator is, rather than at the middle,
    // which may lie beyond a short label. A box 20 pixels high is clicked at (6, 10).
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    pump();
  }
};

TEST_F(AnalyzerPageTest, CreationShowsANewFileWithTheStoredRecordingSettings) {
  store("RECORD_INPUTAMPMIXDEVICE", "MICROPHONE");
  store("RECORD_INPUTGAIN", "70");
  store("RECORD_FREQUENCY", "22050");
  store("RECORD_PLAYVOLUME", "40");
  open();
  AnalyzerState* st = analyzerState();
  EXPECT_EQ(text(IDC_AN_FILENAME), "NEW FILE");
  EXPECT_EQ(text(IDC_AN_STATUS), "NEW FILE [RECORD/LOAD]");
  EXPECT_EQ(text(IDC_AN_INPUT), "MICROPHONE");
  EXPECT_EQ(text(IDC_AN_GAIN), "70");
  EXPECT_EQ(text(IDC_AN_FREQUENCY), "22050");
  // Bits and channels were not stored above, so 16 and 2 are the page's own defaults.
  EXPECT_EQ(text(IDC_AN_BITS), "16");
  EXPECT_EQ(text(IDC_AN_CHANNELS), "2");
  EXPECT_EQ(text(IDC_AN_VOLUME), "40");
  EXPECT_EQ(st->recordGain, 70);
  EXPECT_EQ(st->playVolume, 40);
  EXPECT_EQ(st->channel1On, 1);
  EXPECT_EQ(st->channel2On, 1);
  EXPECT_TRUE(checked(IDC_AN_CH1_ON));
  EXPECT_TRUE(checked(IDC_AN_CH2_ON));
  EXPECT_EQ(st->hwndPage, page);
  EXPECT_GT(st->swpChannel1.cx, 0);
  EXPECT_EQ(st->centerY, st->swpChannel1.cy / 2);
  for (USHORT id : {IDC_AN_EDITOR, IDC_AN_FLAG, IDC_AN_TAIL, IDC_AN_HEAD, IDC_AN_EDIT_START, IDC_AN_EDIT_END,
                    IDC_AN_CURSOR, IDC_AN_PLAY, IDC_AN_RETRY, IDC_AN_STOP, IDC_AN_SAVE})
    EXPECT_FALSE(enabled(id)) << id;
  for (USHORT id : {IDC_AN_OPEN, IDC_AN_REC, IDC_AN_NEW}) EXPECT_TRUE(enabled(id)) << id;
  // What the user changed goes back to the profile when the page goes; what was only shown does
  // not, so a setting changed elsewhere meanwhile (another analyzer, telva settings) stays.
  WinSetDlgItemText(page, IDC_AN_CHANNELS, "1");
  // Written behind the open page's back: its field still shows 22050 while the profile now holds
  // 11025. If closing wrote back every field, the checks below would find 22050 and 40 again.
  store("RECORD_FREQUENCY", "11025");
  store("RECORD_PLAYVOLUME", "60");
  close();
  EXPECT_EQ(stored("RECORD_CHANNELS"), "1");
  EXPECT_EQ(stored("RECORD_INPUTAMPMIXDEVICE"), "MICROPHONE");
  EXPECT_EQ(stored("RECORD_FREQUENCY"), "11025");
  EXPECT_EQ(stored("RECORD_PLAYVOLUME"), "60");
  // The page showed the default 16, but showing a default must not create the key.
  EXPECT_EQ(stored("RECORD_BITS"), std::nullopt);
}

// The question before an unsaved take goes is asked in the user's language; going back leaves
// everything as it was, and a page that goes without an answer keeps the take and says where.
TEST_F(AnalyzerPageTest, TheUnsavedTakeQuestionIsInTheUsersLanguage) {
  struct Case {
    const char* lang;
    const char* text;
    const char* caption;
    std::vector<std::string> buttons;
  } const cases[] = {
      {"C.UTF-8",
       "The recording has not been saved.",
       "PCM File Analyzer",
       {"&Yes", "&No", "Cancel"}},
      {"ja_JP.UTF-8",
       "録音はまだ保存されていません。",
       "PCMファイルアナライザー",
       {"はい", "いいえ", "キャンセル"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    locale_.use(c.lang);
    open();
    const std::filesystem::path take = file("work") / "TEMPTELV-test.WAV";
    iopenv::writeFileBytes(take, std::vector<unsigned char>(44, 0));
    AnalyzerState* st = analyzerState();
    // Naming a file here is enough to make the page treat it as an unsaved take, so no recording
    // is needed.
    std::snprintf(st->tempFile, sizeof st->tempFile, "%s", take.c_str());
    const std::string statusBefore = text(IDC_AN_STATUS);
    MessageBoxSeen seen;
    // The answer has to be arranged first, because command() does not return until the modal box
    // is closed.
    answerMessageBox(QMessageBox::Cancel, &seen);
    command(IDC_AN_NEW);
    EXPECT_TRUE(seen.text.starts_with(c.text)) << seen.text;
    EXPECT_EQ(seen.caption, c.caption);
    std::vector<std::string> buttons = seen.buttons;
    // Both lists are sorted because the order of message box buttons depends on the platform
    // style; only the set of labels matters.
    std::sort(buttons.begin(), buttons.end());
    std::vector<std::string> want = c.buttons;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(buttons, want);
    EXPECT_EQ(text(IDC_AN_STATUS), statusBefore) << "going back changes nothing";
    // Capturing starts just before the close, so the text searched is what the page's destruction
    // wrote.
    testing::internal::CaptureStderr();
    close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kept in " + take.string()),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(take));
    std::filesystem::remove(take);
  }
}

TEST_F(AnalyzerPageTest, JapaneseTextsReplaceTheTemplatesAtCreation) {
  locale_.use("ja_JP.UTF-8");
  open();
  EXPECT_EQ(text(IDC_AN_FILENAME), "新規");
  EXPECT_EQ(text(IDC_AN_STATUS), "新規［読み込み／録音可能］");
  for (const analyzerres::AnalyzerRow& r : analyzerres::kAnalyzerRows)
    if (r.japanese) {
      EXPECT_EQ(text(r.id), r.japanese) << r.id;
    }
  // The tilde marks the mnemonic and is part of the text that is read back.
  EXPECT_EQ(text(IDC_AN_CDDA), "CD~DA");  // texts without a Japanese form stay
}

TEST_F(AnalyzerPageTest, FormatPresetsSetRateBitsAndChannels) {
  open();
  struct Case {
    USHORT button;
    const char* rate;
    const char* bits;
    const char* channels;
  };
  const Case cases[] = {
      {IDC_AN_VOICE, "11025", "16", "1"},
      {IDC_AN_CDDA, "44100", "16", "2"},
      {IDC_AN_MUSIC, "22050", "16", "2"},
  };
  for (const Case& c : cases) {
    command(c.button);
    EXPECT_EQ(text(IDC_AN_FREQUENCY), c.rate) << c.button;
    EXPECT_EQ(text(IDC_AN_BITS), c.bits) << c.button;
    EXPECT_EQ(text(IDC_AN_CHANNELS), c.channels) << c.button;
  }
}

TEST_F(AnalyzerPageTest, FormatSwitchesBetweenFileTypesAndFormatTags) {
  open();
  const auto visible = [&](USHORT id) { return WinIsWindowVisible(WinWindowFromID(page, id)) != 0; };
  EXPECT_TRUE(visible(IDC_AN_FILE_TYPES));
  EXPECT_FALSE(visible(IDC_AN_FORMAT_TAGS));
  command(IDC_AN_FORMAT);
  EXPECT_EQ(analyzerState()->formatTagMode, 1U);
  EXPECT_TRUE(visible(IDC_AN_FORMAT_TAGS));
  EXPECT_TRUE(enabled(IDC_AN_FORMAT_TAGS));
  EXPECT_FALSE(visible(IDC_AN_FILE_TYPES));
  EXPECT_FALSE(enabled(IDC_AN_FILE_TYPES));
  command(IDC_AN_FORMAT);
  EXPECT_EQ(analyzerState()->formatTagMode, 0U);
  EXPECT_TRUE(visible(IDC_AN_FILE_TYPES));
  EXPECT_FALSE(visible(IDC_AN_FORMAT_TAGS));
}

TEST_F(AnalyzerPageTest, ClickingAChannelBoxTogglesItAndOnlyChangesTheFlagWhileNothingPlays) {
  open();
  AnalyzerState* st = analyzerState();
  // The pair of flags goes from 1,1 to 1,0 here and to 0,1 after the next two clicks, which shows
  // that neither box affects the other.
  click(IDC_AN_CH2_ON);
  EXPECT_FALSE(checked(IDC_AN_CH2_ON));
  EXPECT_EQ(st->channel2On, 0);
  EXPECT_EQ(st->channel1On, 1);
  click(IDC_AN_CH1_ON);
  click(IDC_AN_CH2_ON);
  EXPECT_FALSE(checked(IDC_AN_CH1_ON));
  EXPECT_TRUE(checked(IDC_AN_CH2_ON));
  EXPECT_EQ(st->channel1On, 0);
  EXPECT_EQ(st->channel2On, 1);
  // Nothing plays: no live command reached the log.
  if (hwndLogList != NULLHANDLE) {
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndLogList, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0U);
  }
}

TEST_F(AnalyzerPageTest, SlidersWriteTheirPositionIntoTheirFields) {
  open();
  AnalyzerState* st = analyzerState();
  WinSendDlgItemMsg(page, IDC_AN_GAIN_SLIDER, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                    MPFROMLONG(12));
  WinSendDlgItemMsg(page, IDC_AN_VOLUME_SLIDER, SLM_SETSLIDERINFO,
                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(99));
  // Nothing is pumped in between, so the field and the state must already be updated when the
  // slider message returns.
  EXPECT_EQ(text(IDC_AN_GAIN), "12");
  EXPECT_EQ(st->recordGain, 12);
  EXPECT_EQ(text(IDC_AN_VOLUME), "99");
  EXPECT_EQ(st->playVolume, 99);
}

TEST_F(AnalyzerPageTest, PathsThatDoNotFitAreRefusedAndNothingStarts) {
  open();
  AnalyzerState* st = analyzerState();
  // 5 + 300 + 4 makes 309 characters.
  const std::string tooLong = "/tmp/" + std::string(300, 'x') + ".pcm";
  WinSendMsg(page, UM_OPENFILE, MPFROMP(tooLong.c_str()), nullptr);
  EXPECT_EQ(text(IDC_AN_STATUS), "PATH TOO LONG");
  EXPECT_EQ(sharedLoad(st->tidAnalyze), 0U);
  EXPECT_EQ(text(IDC_AN_FILENAME), "NEW FILE");
  EXPECT_EQ(st->currentFile[0], '\0');
}

TEST_F(AnalyzerPageTest, SaveWithoutASelectedFileTypeStartsNothing) {
  open();
  // open() has waited for the worker that fills this list, so it should not add entries again
  // after the deletion.
  WinSendDlgItemMsg(page, IDC_AN_FILE_TYPES, LM_DELETEALL, nullptr, nullptr);
  command(IDC_AN_SAVE);
  EXPECT_EQ(text(IDC_AN_STATUS), "NO FILE TYPE");
  EXPECT_EQ(sharedLoad(analyzerState()->tidSave), 0U);
}

TEST_F(AnalyzerPageTest, UmOpenFileIsIgnoredWhileAnAnalysisRuns) {
  open();
  AnalyzerState* st = analyzerState();
  // Any nonzero id means a running analysis; no thread has to exist for the page to refuse the
  // file.
  st->tidAnalyze = 12345;  // an analysis that is still running
  const std::string name = file("busy.pcm").string();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(name.c_str()), nullptr);
  EXPECT_EQ(text(IDC_AN_FILENAME), "NEW FILE");
  // Must be 0 again before TearDown destroys the page, since destroying it ends the analysis named
  // here and this id belongs to no thread the test started.
  st->tidAnalyze = 0;
}

TEST_F(AnalyzerPageTest, ClosingThePageDuringAnAnalysisEndsItWithoutHarm) {
  // Long enough that the analysis is still drawing when the page goes.
  const std::filesystem::path big = file("long.pcm");
  iopenv::writeFileBytes(big, {});
  // Growing the empty file gives 67,108,864 zero bytes without building them in memory.
  std::filesystem::resize_file(big, 64u << 20);
  for (int round = 0; round < 3; ++round) {
    open();
    const std::string name = big.string();
    WinSendMsg(page, UM_OPENFILE, MPFROMP(name.c_str()), nullptr);
    ASSERT_NE(sharedLoad(analyzerState()->tidAnalyze), 0U);
    // Waits 30, 50 and 70 ms in the three rounds, so the close meets the worker at different
    // stages.
    pump(30 + 20 * round);
    close();
    // The state outlives the window, so it can still be read here. An id of 0 straight after
    // close(), with no pumping, means the destruction itself dealt with the worker.
    EXPECT_EQ(sharedLoad(analyzerState()->tidAnalyze), 0U);
    EXPECT_EQ(analyzerState()->peakMax1, nullptr) << "the killed worker ended, so its tables went";
  }
}

}  // namespace
