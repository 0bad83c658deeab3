// Frames: positions stored in the profile and restored, moves told to the procedure, message
// boxes (with posted messages still running under them), switch entries.
#include "pm/frame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "prf/prf.h"
#include "testsupport/locale_guard.h"

using namespace testdlg;

namespace {

// Checks the frame window layer by acting on a real dialog and comparing what its window procedure
// heard, or what the window reports back, with exact expectations. A window procedure is a plain
// function with no access to the test object, so it records into the file-level variables below
// and the tests read them from there. The fixture empties those records before it loads the
// dialog, so messages from loading and showing are recorded too. Tests that provoke posted
// messages or input call pump() before they compare.
constexpr ULONG UM_PING = WM_USER + 7;
std::vector<SWP> adjusted;
int pings = 0;
// The mouse and command messages the frame heard, in order: message, low and high 16 bits of mp1.
struct Heard {
  ULONG msg;
  USHORT lo, hi;
  // Member-wise equality lets EXPECT_EQ compare whole vectors, so a missing, extra or misplaced
  // message fails a test just as a wrong coordinate does.
  bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard;

// Records first and then hands every message on to WinDefDlgProc, so listening does not replace
// the dialog's default behaviour. The SWP is copied out of mp1, which lets a test read it after
// the call that sent it has returned.
MRESULT EXPENTRY FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ADJUSTWINDOWPOS && mp1) adjusted.push_back(*static_cast<SWP*>(mp1));
  if (msg == UM_PING) ++pings;
  // Only the listed messages are kept, so unrelated traffic cannot upset the exact comparisons.
  // For the wheel both halves come from mp2 instead of mp1.
  for (ULONG m :
       {WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_BUTTON1UP, WM_BUTTON1CLICK, WM_COMMAND, WM_MOUSEWHEEL})
    if (msg == m)
      heard.push_back({msg, SHORT1FROMMP(msg == WM_MOUSEWHEEL ? mp2 : mp1),
                       SHORT2FROMMP(msg == WM_MOUSEWHEEL ? mp2 : mp1)});
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class FrameTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    adjusted.clear();
    pings = 0;
    heard.clear();
    frame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, FrameProc, hmod, kFrameId, nullptr);
    ASSERT_NE(frame, NULLHANDLE);
    WinShowWindow(frame, TRUE);
    pump();
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, the reverse of the order in SetUp.
    WinDestroyWindow(frame);
    PmFixture::TearDown();
  }
  SWP pos() {
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    return swp;
  }
  HWND frame = NULLHANDLE;
};

TEST_F(FrameTest, PositionStoredAndRestoredThroughTheProfile) {
  ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 30, 40, 320, 260, SWP_MOVE | SWP_SIZE));
  ASSERT_TRUE(WinStoreWindowPos("TELVAIOP", "TEST_WINPOS", frame));
  ULONG size = 0;
  EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "TELVAIOP", "TEST_WINPOS", &size));
  // Moves the frame away from the stored place; otherwise the restore could do nothing and the
  // checks below would still pass.
  WinSetWindowPos(frame, HWND_TOP, 5, 5, 200, 150, SWP_MOVE | SWP_SIZE);
  ASSERT_TRUE(WinRestoreWindowPos("TELVAIOP", "TEST_WINPOS", frame));
  pump();
  const SWP back = pos();
  EXPECT_EQ(back.x, 30);
  EXPECT_EQ(back.y, 40);
  EXPECT_EQ(back.cx, 320);
  EXPECT_EQ(back.cy, 260);

  // Nothing usable stored: nothing changes.
  const SWP before = pos();
  EXPECT_FALSE(WinRestoreWindowPos("TELVAIOP", "NO_SUCH_KEY", frame));
  const char junk[] = "not a position";
  // The key exists this time but holds 15 bytes of text, terminator included, so the restore has
  // to reject the content and not just a missing key.
  PrfWriteProfileData(HINI_USERPROFILE, "TELVAIOP", "TEST_JUNK", junk, sizeof junk);
  EXPECT_FALSE(WinRestoreWindowPos("TELVAIOP", "TEST_JUNK", frame));
  const SWP after = pos();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.cx, before.cx);
}

TEST_F(FrameTest, MovesAndSizesAreToldToTheFrame) {
  // Drops whatever loading and showing the dialog recorded, so that front() is the first message
  // of the move below.
  adjusted.clear();
  WinSetWindowPos(frame, HWND_TOP, 10, 20, 300, 240, SWP_MOVE | SWP_SIZE);
  // Must be an ASSERT: front() on an empty vector is undefined.
  ASSERT_FALSE(adjusted.empty());
  // Before the change: the procedure sees where the frame goes.
  EXPECT_EQ(adjusted.front().fl & (SWP_MOVE | SWP_SIZE), SWP_MOVE | SWP_SIZE);
  EXPECT_EQ(adjusted.front().cx, 300);
  EXPECT_EQ(adjusted.front().hwnd, frame);
}

TEST_F(FrameTest, MessageBoxAnswersWithTheButtonAndPostsStillRun) {
  struct Case {
    ULONG style;
    QMessageBox::StandardButton press;
    ULONG expected;
    const char* lang;
    std::vector<std::string> labels;  // the buttons' texts, as shown
  };
  const Case cases[] = {
      {MB_OK | MB_ERROR | MB_SYSTEMMODAL | MB_MOVEABLE,
       QMessageBox::Ok,
       MBID_OK,
       "C.UTF-8",
       {"OK"}},
      {MB_YESNO | MB_WARNING, QMessageBox::No, MBID_NO, "C.UTF-8", {"&Yes", "&No"}},
      {MB_OKCANCEL, QMessageBox::Cancel, MBID_CANCEL, "C.UTF-8", {"OK", "Cancel"}},
      {MB_YESNOCANCEL | MB_WARNING,
       QMessageBox::Yes,
       MBID_YES,
       "C.UTF-8",
       {"&Yes", "&No", "Cancel"}},
      {MB_YESNOCANCEL, QMessageBox::Cancel, MBID_CANCEL, "C.UTF-8", {"&Yes", "&No", "Cancel"}},
      {MB_YESNOCANCEL, QMessageBox::No, MBID_NO, "ja_JP.UTF-8", {"はい", "いいえ", "キャンセル"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const testsupport::LocaleGuard locale(c.lang);
    std::vector<std::string> labels;
    pings = 0;
    // Posted before the box opens, with no pump() in between, so the ping depends on messages
    // being dispatched during the WinMessageBox call.
    WinPostMsg(frame, UM_PING, nullptr, nullptr);
    QString shownText;
    QTimer poll;
    poll.setInterval(20);
    // WinMessageBox does not return until the box is answered, so the press has to come from a
    // timer that fires while it waits. Ticks that find no active message box just return and try
    // again 20 ms later.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // Stopped before the click, so no later tick can collect the labels a second time.
      poll.stop();
      shownText = box->text();
      for (QAbstractButton* b : box->buttons()) labels.push_back(b->text().toStdString());
      box->button(c.press)->click();
    });
    poll.start();
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Text", "Caption", 0, c.style), c.expected);
    EXPECT_EQ(shownText, "Text");
    // Both lists are sorted because the order of the buttons is not under test: "&Yes", "&No",
    // "Cancel" becomes "&No", "&Yes", "Cancel" on either side.
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> want = c.labels;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(labels, want);
    EXPECT_EQ(pings, 1);  // dispatched while the box was open
  }
}

// The left button's press, moves and release reach the procedure with the point (y upwards); a
// press and release without moving is a click, one that moved is a drag and no click. The wheel
// tells its turn and the keys held.
TEST_F(FrameTest, TheLeftButtonTellsPressMovesAndReleaseAndADragIsNoClick) {
  QWidget* w = pm::widgetOf(frame);
  ASSERT_NE(w, nullptr);
  // Turns a Qt row, counted down from the top, into one counted up from the bottom. In a widget
  // 200 pixels high, row 20 becomes 200 - 1 - 20 = 179.
  const auto y = [&](int qtY) { return static_cast<USHORT>(w->height() - 1 - qtY); };
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 20));
  pump();
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_BUTTON1DOWN, 10, y(20)},
                                       {WM_BUTTON1UP, 10, y(20)},
                                       {WM_BUTTON1CLICK, 10, y(20)}}));
  heard.clear();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseMove(w, QPoint(40, 20));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(40, 20));
  pump();
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_BUTTON1DOWN, 10, y(20)},
                                       {WM_MOUSEMOVE, 40, y(20)},
                                       {WM_BUTTON1UP, 40, y(20)}}));
  heard.clear();
  // Qt counts 120 units per usual wheel notch, so -240 is two notches towards the user. As a
  // USHORT it is expected as 65536 - 240 = 65296, with the key flags in the high half.
  QWheelEvent turn(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &turn);
  pump();
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_MOUSEWHEEL, static_cast<USHORT>(-240), KC_CTRL}}));
}

// Accelerator keys reach the window as commands from a control that has the focus, and not
// while the window is hidden.
TEST_F(FrameTest, AcceleratorKeysAreCommandsWhereverTheFocusIs) {
  // One entry: Ctrl+E gives command 77, which arrives as the low half of WM_COMMAND's mp1.
  constexpr ACCEL keys[] = {{AF_CHAR | AF_CONTROL, 'e', 77}};
  ASSERT_TRUE(WinSetAccelKeys(frame, keys, 1));
  QWidget* w = pm::widgetOf(frame);
  ASSERT_NE(w, nullptr);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QWidget* focus = w->findChild<QWidget*>();
  ASSERT_NE(focus, nullptr) << "the dialog has a control";
  // The key goes to a child control and not to the frame, so the command is heard only if
  // accelerators work from inside the dialog.
  QTest::keyClick(focus, Qt::Key_E, Qt::ControlModifier);
  pump();
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_COMMAND, 77, 0}}));
  heard.clear();
  // Ctrl+X has no table entry. The pump() after hiding delivers anything it caused, and Ctrl+E is
  // then tried on the hidden window, so the one check at the end covers both cases.
  QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
  WinShowWindow(frame, FALSE);
  pump();
  QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
  pump();
  EXPECT_TRUE(heard.empty()) << "another key, or a hidden window";
}

TEST_F(FrameTest, SwitchEntryNamesTheWindow) {
  SWCNTRL sw{};
  sw.hwnd = frame;
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  const HSWITCH h = WinCreateSwitchEntry(hab, &sw);
  ASSERT_NE(h, NULLHANDLE);
  // The title is filled in only after the entry was created, so the window title checked below has
  // to come from the change call.
  std::strcpy(sw.szSwtitle, "Task title");
  EXPECT_EQ(WinChangeSwitchEntry(h, &sw), 0u);
  EXPECT_EQ(pm::widgetOf(frame)->windowTitle(), "Task title");
  // A handle that was not the one returned must give a nonzero code; 0 means success here.
  EXPECT_NE(WinChangeSwitchEntry(h + 999, &sw), 0u);
}

}  // namespace
