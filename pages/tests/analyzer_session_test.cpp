// One session at the analyzer as a user has it: a headerless file opened as the standalone
// program opens it, looked at, pointed into with the mouse, marked, played, recorded, saved in
// two formats and opened again, with the null back end standing in for the sound card.
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/analyzer_page.h"
#include "analyzer/log_page.h"
#include "pm/gpi.h"
#include "pm/inspect.h"
#include "prf/prf.h"
#include "tests/analyzer_fixture.h"
#include "tests/modal_answers.h"
#include "tests/wave_files.h"

namespace {

namespace fs = std::filesystem;

// Two seconds of 44.1 kHz 16-bit stereo: a tone whose loudness grows, left and right apart.
std::vector<unsigned char> toneBytes(double seconds) {
  const size_t frames = static_cast<size_t>(44100 * seconds);
  std::vector<unsigned char> b(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const double amp = 2000.0 + 28000.0 * static_cast<double>(i) / static_cast<double>(frames);
    const auto left = static_cast<int16_t>(amp * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
    const auto right = static_cast<int16_t>(-left / 2);
    std::memcpy(&b[i * 4], &left, 2);
    std::memcpy(&b[i * 4 + 2], &right, 2);
  }
  return b;
}

class AnalyzerSession : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr);
    source = file("session.pcm");
    bytes = toneBytes(2.0);
    iopenv::writeFileBytes(source, bytes);
    // The log page first, as the standalone program has it beside the analyzer.
    logPage = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MMSETUPPAGEDLGPROC4, hmod, IDD_LOG, nullptr);
    page = loadPage(MMSETUPPAGEDLGPROC3);
    WinShowWindow(page, TRUE);
    ASSERT_TRUE(pumpUntil([] { return sharedLoad(analyzerState()->tidFormats) == 0; }));
  }

  AnalyzerState* st() const { return analyzerState(); }
  MRESULT command(USHORT id) { return WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); }
  bool idle() const {
    return sharedLoad(st()->tidAnalyze) == 0 && sharedLoad(st()->tidPlay) == 0 &&
           sharedLoad(st()->tidRecord) == 0 && sharedLoad(st()->tidSave) == 0;
  }
  bool waitReady(ULONG ms = 20000) {
    return pumpUntil([&] { return idle() && text(IDC_AN_STATUS) == "READY"; }, ms);
  }
  ULONG spin(HWND h) const {
    LONG v = 0;
    WinSendMsg(h, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return static_cast<ULONG>(v);
  }
  std::vector<std::string> log() const { return listItems(hwndLogList); }

  // A mouse event on the page at a column of the channel windows, as the user makes it.
  void mouse(LONG column, bool doubleClick, Qt::MouseButton button) {
    QWidget* w = pm::widgetOf(page);
    ASSERT_NE(w, nullptr);
    const SWP& c1 = st()->swpChannel1;
    const SWP& c2 = st()->swpChannel2;
    // Between the two windows, where the page itself (not a channel window) takes the click.
    const int x = static_cast<int>(c2.x + column);
    const int yUp = static_cast<int>((c2.y + c2.cy + c1.y) / 2);
    const QPoint at(x, w->height() - 1 - yUp);
    if (doubleClick) {
      QTest::mouseDClick(w, button, {}, at);
    } else {
      QTest::mouseClick(w, button, {}, at);
    }
    pump(150);  // the timer moves the cursor on its next tick
  }

  // A take from the null input, stopped by the user, analysed.
  fs::path recordTake() {
    const fs::path input = file("input.wav");
    iopenv::writeFileBytes(input, wavefiles::waveFile(44100, 2, toneBytes(1.0)));
    env_.set("TELVA_NULL_IN", input.string());
    command(IDC_AN_REC);
    EXPECT_TRUE(pumpUntil([&] { return sharedLoad(st()->deviceActive) == 1; }, 10000))
        << text(IDC_AN_STATUS);
    pump(300);
    command(IDC_AN_STOP);
    EXPECT_TRUE(waitReady()) << text(IDC_AN_STATUS);
    env_.unset("TELVA_NULL_IN");
    return st()->tempFile;
  }

  // Pixels of channel window 1 in the colour given.
  int pixelsOf(LONG color) {
    const QImage pic = pm::widgetOf(WinWindowFromID(page, IDC_AN_CHANNEL1))->grab().toImage();
    const QRgb want = static_cast<QRgb>(GpiQueryRGBOfColor(color));
    int n = 0;
    for (int y = 0; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x) n += (pic.pixel(x, y) & 0xFFFFFF) == want;
    return n;
  }

  void selectFileType(const std::string& prefix) {
    const ULONG n = LONGFROMMR(WinSendDlgItemMsg(page, IDC_AN_FILE_TYPES, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG i = 0; i < n; ++i) {
      char buf[100] = "";
      WinSendDlgItemMsg(page, IDC_AN_FILE_TYPES, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf),
                        MPFROMP(buf));
      if (std::string(buf).rfind(prefix, 0) == 0) {
        WinSendDlgItemMsg(page, IDC_AN_FILE_TYPES, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), MPFROMSHORT(TRUE));
        return;
      }
    }
    ADD_FAILURE() << "no file type " << prefix;
  }

  void TearDown() override {
    if (page != NULLHANDLE) WinDestroyWindow(page);
    page = NULLHANDLE;
    if (logPage != NULLHANDLE) WinDestroyWindow(logPage);
    AnalyzerFixture::TearDown();
  }

  fs::path source;
  std::vector<unsigned char> bytes;
  HWND logPage = NULLHANDLE;
};

TEST_F(AnalyzerSession, OpenLookPointMarkPlayRecordSaveAndOpenAgain) {
  // Opened as the standalone program hands over a file of its command line.
  const std::string path = source.string();
  WinPostMsg(page, UM_OPENFILE, MPFROMP(path.c_str()), nullptr);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  EXPECT_EQ(text(IDC_AN_FILENAME), path);
  EXPECT_EQ(st()->dataLength, bytes.size());
  EXPECT_EQ(text(IDC_AN_FREQUENCY), "44100");
  EXPECT_EQ(st()->seekReady, 1U);
  ASSERT_GT(st()->bytesPerColumn, 0U);
  pump(100);
  EXPECT_GT(pixelsOf(CLR_GREEN), 100) << "the waveform is drawn";

  // Point, then take the cursor as the edit start and a later one as the edit end.
  const ULONG bpc = st()->bytesPerColumn;
  mouse(20, false, Qt::LeftButton);
  EXPECT_EQ(st()->position, 20 * bpc);
  EXPECT_EQ(spin(st()->hwndCursor), 20 * bpc);
  command(IDC_AN_HEAD);
  EXPECT_EQ(st()->editStart, 20 * bpc);
  mouse(120, false, Qt::LeftButton);
  command(IDC_AN_TAIL);
  EXPECT_EQ(st()->editEnd, 120 * bpc);

  // Two flags, then the track between them chosen by a double-click.
  mouse(40, true, Qt::RightButton);
  mouse(60, true, Qt::RightButton);
  ASSERT_EQ(st()->flagCount, 2U);
  EXPECT_EQ(st()->flagPosition[0], 40 * bpc);
  EXPECT_EQ(st()->flagPosition[1], 60 * bpc);
  mouse(50, true, Qt::LeftButton);
  EXPECT_EQ(text(IDC_AN_STATUS), "TRACK 2 OF 3");
  EXPECT_EQ(st()->editStart, 40 * bpc);
  EXPECT_EQ(st()->editEnd, 60 * bpc);
  EXPECT_EQ(st()->position, 40 * bpc);

  // Play plays that track and nothing else; at full volume every sample arrives as it is.
  WinSendDlgItemMsg(page, IDC_AN_VOLUME_SLIDER, SLM_SETSLIDERINFO,
                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(100));
  ASSERT_EQ(text(IDC_AN_VOLUME), "100");
  const fs::path heard = file("heard.wav");
  fs::remove(heard);
  env_.set("TELVA_NULL_OUT", heard.string());
  command(IDC_AN_PLAY);
  EXPECT_FALSE(enabled(IDC_AN_PLAY));
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  env_.unset("TELVA_NULL_OUT");
  const std::vector<unsigned char> played = wavefiles::waveData(heard);
  const std::vector<unsigned char> track(bytes.begin() + 40 * bpc, bytes.begin() + 60 * bpc);
  EXPECT_EQ(played.size(), track.size());
  EXPECT_TRUE(played == track) << "the samples played are the track's";
  const std::vector<std::string> lines = log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PLAY AliasPav TO " + std::to_string(60 * bpc)), lines.end());
  EXPECT_TRUE(enabled(IDC_AN_PLAY));

  // Play again from the start and stop it on the way.
  command(IDC_AN_TO_START);
  command(IDC_AN_PLAY);
  pump(200);
  ASSERT_NE(sharedLoad(st()->tidPlay), 0U);
  command(IDC_AN_STOP);
  EXPECT_EQ(text(IDC_AN_STATUS), "STOPPED");
  EXPECT_EQ(sharedLoad(st()->tidPlay), 0U);
  EXPECT_TRUE(enabled(IDC_AN_PLAY));

  // Record from the null input, stop, and the asynchronous save ends in an analysis of the take.
  const fs::path input = file("input.wav");
  iopenv::writeFileBytes(input, wavefiles::waveFile(44100, 2, toneBytes(1.0)));
  env_.set("TELVA_NULL_IN", input.string());
  command(IDC_AN_NEW);
  command(IDC_AN_REC);
  ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st()->deviceActive) == 1; }, 10000))
      << text(IDC_AN_STATUS);
  pump(500);
  command(IDC_AN_STOP);
  EXPECT_EQ(sharedLoad(st()->tidRecord), 0U);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  env_.unset("TELVA_NULL_IN");
  const fs::path take = fs::path(st()->tempFile);
  ASSERT_FALSE(take.empty());
  EXPECT_TRUE(take.filename().string().starts_with("TEMPTELV-")) << take;
  EXPECT_EQ(fs::path(st()->currentFile), take);
  EXPECT_GT(st()->dataLength, 0U);
  EXPECT_TRUE(fs::exists(take));

  // Save the take as WAVE and as AIFF; each saved file becomes the current one and is analysed.
  struct Target {
    const char* type;
    const char* name;
  };
  for (const Target& t : {Target{"RIFF Waveform Audio", "saved.wav"}, Target{"Audio Interchange", "saved.aif"}}) {
    selectFileType(t.type);
    const fs::path target = file(t.name);
    fs::remove(target);
    answerFileDialog(target);
    command(IDC_AN_SAVE);
    ASSERT_TRUE(waitReady()) << t.name << ": " << text(IDC_AN_STATUS);
    EXPECT_TRUE(fs::exists(target)) << t.name;
    EXPECT_EQ(fs::path(st()->currentFile), target);
    EXPECT_GT(st()->dataLength, 0U) << t.name;
    EXPECT_EQ(text(IDC_AN_FILENAME), target.string());
  }
  // The first save deleted the temporary take: it was written elsewhere whole.
  EXPECT_FALSE(fs::exists(take));
  EXPECT_EQ(st()->tempFile[0], '\0');
}

TEST_F(AnalyzerSession, TheSettingsPagesFormatReachesTheNextFileOpened) {
  // What the PCM File Setup page saves is what the I/O procedure reads at the next open.
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "FREQUENCY", "22050");
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "CHANNELS", "1");
  const std::string path = source.string();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(path.c_str()), nullptr);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  EXPECT_EQ(text(IDC_AN_FREQUENCY), "22050");
  EXPECT_EQ(text(IDC_AN_CHANNELS), "1");
}

// A frame as the standalone program has it: counts the closes the page asks for.
int gCloses = 0;
bool gCloseBySignal = false;
MRESULT EXPENTRY CountingFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CLOSE) {
    ++gCloses;
    gCloseBySignal = mp1 != nullptr;
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A take never goes without a question: New, Open and closing ask to save, discard or go back;
// a close by a signal asks nothing and keeps the take where it is, saying where.
TEST_F(AnalyzerSession, AnUnsavedTakeIsAskedAboutBeforeItGoes) {
  gCloses = 0;
  const HWND frame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CountingFrame, hmod, IDD_LOG, nullptr);
  ASSERT_NE(frame, NULLHANDLE);
  const auto queryClose = [&](bool bySignal) {
    return LONGFROMMR(WinSendMsg(page, UM_QUERYCLOSE, MPFROMHWND(frame),
                                 MPFROMLONG(bySignal ? 1 : 0))) != 0;
  };

  fs::path take = recordTake();
  ASSERT_TRUE(fs::exists(take));
  // New, and back: nothing changes.
  MessageBoxSeen asked;
  answerMessageBox(QMessageBox::Cancel, &asked);
  command(IDC_AN_NEW);
  EXPECT_NE(asked.text.find("not been saved"), std::string::npos) << asked.text;
  EXPECT_TRUE(fs::exists(take));
  EXPECT_EQ(fs::path(st()->currentFile), take);
  EXPECT_EQ(text(IDC_AN_STATUS), "READY");
  // Open, discarding the take: it goes, and the file chosen opens.
  answerMessageBox(QMessageBox::No);
  answerFileDialog(source);
  command(IDC_AN_OPEN);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  EXPECT_FALSE(fs::exists(take));
  EXPECT_EQ(st()->tempFile[0], '\0');
  EXPECT_EQ(fs::path(st()->currentFile), source);
  // Nothing unsaved: New and closing ask nothing.
  command(IDC_AN_NEW);
  EXPECT_EQ(text(IDC_AN_STATUS), "READY");

  // Closing with a take, saving it: the close waits for the save and then goes ahead.
  take = recordTake();
  selectFileType("RIFF Waveform Audio");
  const fs::path target = file("closing.wav");
  fs::remove(target);
  answerMessageBox(QMessageBox::Yes);
  answerFileDialog(target);
  EXPECT_FALSE(queryClose(false)) << "the frame stays until the save has ended";
  EXPECT_NE(st()->tidSave, 0U);
  ASSERT_TRUE(pumpUntil([&] { return gCloses == 1; }, 20000)) << text(IDC_AN_STATUS);
  EXPECT_FALSE(gCloseBySignal);
  EXPECT_EQ(st()->tidSave, 0U);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(take)) << "saved, so deleted";
  ASSERT_TRUE(waitReady());
  EXPECT_TRUE(queryClose(false)) << "nothing left to ask about";

  // Closing by a signal: no question, the take stays and the user is told where.
  command(IDC_AN_NEW);
  take = recordTake();
  EXPECT_TRUE(queryClose(true));
  testing::internal::CaptureStderr();
  WinDestroyWindow(page);
  page = NULLHANDLE;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(take));
  EXPECT_NE(said.find("kept in " + take.string()), std::string::npos) << said;
  fs::remove(take);
  WinDestroyWindow(frame);
}

// A close while a save runs waits for it, its progress in the status line; the save is whole.
TEST_F(AnalyzerSession, ClosingDuringASaveWaitsForIt) {
  gCloses = 0;
  const HWND frame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CountingFrame, hmod, IDD_LOG, nullptr);
  const std::string path = source.string();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(path.c_str()), nullptr);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  selectFileType("RIFF Waveform Audio");
  const fs::path target = file("during.wav");
  fs::remove(target);
  answerFileDialog(target);
  command(IDC_AN_SAVE);
  ASSERT_NE(st()->tidSave, 0U);
  for (bool bySignal : {false, true})
    EXPECT_EQ(LONGFROMMR(WinSendMsg(page, UM_QUERYCLOSE, MPFROMHWND(frame), MPFROMLONG(bySignal))),
              0u);
  ASSERT_TRUE(pumpUntil([&] { return text(IDC_AN_STATUS).starts_with("WRITING"); }));
  ASSERT_TRUE(pumpUntil([&] { return gCloses == 1; }, 20000)) << text(IDC_AN_STATUS);
  EXPECT_TRUE(gCloseBySignal) << "the close is asked for again as it first came";
  EXPECT_EQ(st()->tidSave, 0U);
  const auto saved = wavefiles::readWave(target);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->data.size(), bytes.size());
  WinDestroyWindow(frame);
}

// A close while recording finishes the recording as Stop does: the take is saved, and the
// close comes again once it is (a signal's close then keeps it and says where).
TEST_F(AnalyzerSession, ClosingDuringARecordingKeepsTheTake) {
  gCloses = 0;
  const HWND frame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, CountingFrame, hmod, IDD_LOG, nullptr);
  const fs::path input = file("input.wav");
  iopenv::writeFileBytes(input, wavefiles::waveFile(44100, 2, toneBytes(1.0)));
  env_.set("TELVA_NULL_IN", input.string());
  command(IDC_AN_REC);
  ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st()->deviceActive) == 1; }, 10000))
      << text(IDC_AN_STATUS);
  pump(300);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(page, UM_QUERYCLOSE, MPFROMHWND(frame), MPFROMLONG(1))), 0u);
  EXPECT_EQ(st()->tidRecord, 0U) << "the recording is stopped";
  ASSERT_TRUE(pumpUntil([&] { return gCloses == 1; }, 20000)) << text(IDC_AN_STATUS);
  EXPECT_TRUE(gCloseBySignal);
  env_.unset("TELVA_NULL_IN");
  const fs::path take = st()->tempFile;
  const auto saved = wavefiles::readWave(take);
  ASSERT_TRUE(saved) << take;
  EXPECT_GT(saved->data.size(), 0U);
  EXPECT_NE(LONGFROMMR(WinSendMsg(page, UM_QUERYCLOSE, MPFROMHWND(frame), MPFROMLONG(1))), 0u);
  testing::internal::CaptureStderr();
  WinDestroyWindow(page);
  page = NULLHANDLE;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("kept in " + take.string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(take));
  fs::remove(take);
  WinDestroyWindow(frame);
}

// After a save that fails the page is usable again: Open, New and Retry come back, and Save
// stays off a file that could not be read.
TEST_F(AnalyzerSession, AFailedSaveLeavesThePageUsable) {
  const std::string path = source.string();
  WinSendMsg(page, UM_OPENFILE, MPFROMP(path.c_str()), nullptr);
  ASSERT_TRUE(waitReady()) << text(IDC_AN_STATUS);
  selectFileType("RIFF Waveform Audio");
  answerFileDialog(file("no-such-folder") / "x.wav");
  command(IDC_AN_SAVE);
  ASSERT_TRUE(pumpUntil([&] { return idle() && enabled(IDC_AN_OPEN); }, 20000))
      << text(IDC_AN_STATUS);
  EXPECT_EQ(text(IDC_AN_STATUS), "WRITE FILE OPEN ERROR");
  for (USHORT id : {IDC_AN_OPEN, IDC_AN_NEW, IDC_AN_RETRY, IDC_AN_SAVE, IDC_AN_PLAY})
    EXPECT_TRUE(enabled(id)) << id;
}

}  // namespace
