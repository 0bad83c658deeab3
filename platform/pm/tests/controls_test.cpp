// Dialogs from templates and the controls the pages use, driven by messages and by user input.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cstring>
#include <functional>

#include "fixture.h"

using namespace testdlg;

namespace {

// The window procedure is a plain function with no test object at hand, so it reports through
// these file-level variables. Each entry holds message, id and code, with code 0 for messages that
// carry none.
std::vector<Notification> logged;
std::vector<ULONG> seen;  // every message the procedure saw, in order
PVOID createParams = nullptr;
bool childrenAliveAtDestroy = false;

// Notes each message in seen and the interesting ones in logged. Logged messages return at once
// and never reach WinDefDlgProc, which matters for WM_COMMAND: the default procedure would dismiss
// the dialog in the middle of a test.
MRESULT EXPENTRY LoggingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  seen.push_back(msg);
  switch (msg) {
    case WM_INITDLG:
      createParams = mp2;
      break;
    case WM_CONTROL:
      logged.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
      return nullptr;
    case WM_COMMAND:
    case WM_HELP:
      logged.push_back({msg, SHORT1FROMMP(mp1), 0});
      return nullptr;
    case WM_BUTTON1CLICK:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DBLCLK:
      // The point, in dialog pixels with y upwards, stands in for id and code.
      logged.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
      return nullptr;
    case WM_DESTROY:
      // Looks a child up while WM_DESTROY is being handled, which shows whether the children still
      // exist at that moment.
      childrenAliveAtDestroy = WinWindowFromID(hwnd, kEntry) != NULLHANDLE;
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Loads a fresh dialog with LoggingProc for each test and gives short helpers that address its
// controls by id.
class ControlsTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    logged.clear();
    seen.clear();
    dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, LoggingProc, hmod, kDialogId, &createParamsValue);
    ASSERT_NE(dlg, NULLHANDLE);
    // Loading and first showing may raise notifications of their own. They are let through and
    // then dropped, so a test starts with an empty log; seen keeps the messages of the load.
    pump();
    logged.clear();
  }
  void TearDown() override {
    // A test that destroys the dialog itself sets dlg to NULLHANDLE, which skips this.
    if (dlg) WinDestroyWindow(dlg);
    PmFixture::TearDown();
  }
  HWND item(USHORT id) { return WinWindowFromID(dlg, id); }
  MRESULT send(USHORT id, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
    return WinSendDlgItemMsg(dlg, id, msg, mp1, mp2);
  }
  // A missing control reads as an empty string, since WinQueryWindowText terminates the buffer on
  // failure too. The buffer has to stay larger than the longest text a test compares, 300 bytes at
  // present.
  std::string text(USHORT id) {
    char buf[512];
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
  }
  // LIT_END appends, so in a list that was empty the item at index n is kRates[n].
  void fillList(USHORT id) {
    for (const char* s : kRates) send(id, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(s));
  }

  // Its address goes to WinLoadDlg as the creation parameter; the tests compare the address and
  // not the 7.
  int createParamsValue = 7;
  HWND dlg = NULLHANDLE;
};

// Walks the dialog template and compares each control's window record with what the template asks
// for, then checks one widget to see that the record reached Qt the right way up.
TEST_F(ControlsTest, TemplateBecomesWindowsInDialogUnitsFromTheBottomLeft) {
  EXPECT_EQ(createParams, &createParamsValue);
  for (const DLGITEM& it : kItems) {
    const HWND h = item(it.id);
    ASSERT_NE(h, NULLHANDLE) << it.id;
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(h, &swp));
    const pm::PixelRect r = pm::dialogUnitsToPixels(it.x, it.y, it.cx, it.cy);
    EXPECT_EQ(swp.x, r.x) << it.id;
    EXPECT_EQ(swp.y, r.y) << it.id;
    EXPECT_EQ(swp.cx, r.cx) << it.id;
    EXPECT_EQ(swp.cy, r.cy) << it.id;
    // Visibility depends on the ancestors as well, so this also relies on the dialog itself being
    // visible.
    EXPECT_EQ(WinIsWindowVisible(h), (it.flStyle & WS_VISIBLE) ? TRUE : FALSE) << it.id;
    EXPECT_EQ(WinIsWindowEnabled(h), (it.flStyle & WS_DISABLED) ? FALSE : TRUE) << it.id;
    EXPECT_EQ(WinQueryWindowULong(h, QWS_ID), it.id);
    // Ownership is what makes notifyOwner send a control's WM_CONTROL to the dialog.
    EXPECT_EQ(WinQueryWindow(h, QW_OWNER), dlg);
  }
  // The mnemonic mark stays in the window text.
  EXPECT_EQ(text(kPush), "~Push");
  // y counts upwards: the bottom-right text sits lower on the screen than its own top.
  QWidget* w = pm::widgetOf(item(kTextLeft));
  QWidget* d = pm::widgetOf(dlg);
  ASSERT_TRUE(w && d);
  SWP swp{};
  WinQueryWindowPos(item(kTextLeft), &swp);
  // The same flip as in Window::widgetGeometry: Qt's top edge is the parent's height less y and
  // cy.
  EXPECT_EQ(w->geometry().top(), d->height() - swp.y - swp.cy);
  // The static rectangle filled by a colour, and the combination box shows one line.
  EXPECT_LT(pm::widgetOf(item(kDropList))->height(), pm::dialogUnitsToPixels(0, 0, 0, 52).cy);
}

// Each step performs one action and states the exact notifications it must cause, in order.
TEST_F(ControlsTest, NotificationsRaisedByProgramAndUserInOrder) {
  fillList(kDropCombo);
  fillList(kList);
  // The upper limit comes first, the lower one second. The range is set here, before the log is
  // cleared, because the spin steps below depend on it.
  send(kSpin, SPBM_SETLIMITS, MPFROMLONG(100), MPFROMLONG(0));
  logged.clear();

  const QPoint inRect = pm::widgetOf(item(kFilledRect))->geometry().center();
  const int dlgHeight = pm::widgetOf(dlg)->height();
  // Expected mouse messages carry a pixel and not a rectangle, hence the extra 1 in the flip: in a
  // dialog 100 high, Qt's row 0 becomes 99 and row 99 becomes 0.
  const auto at = [&](ULONG msg) {
    return Notification{msg, static_cast<USHORT>(inRect.x()), static_cast<USHORT>(dlgHeight - 1 - inRect.y())};
  };
  const auto window = [&] { return pm::widgetOf(dlg)->windowHandle(); };
  // A widget has a QWindow only after its native window was created, so this must hold before a
  // step clicks into it.
  ASSERT_NE(window(), nullptr);

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<Notification> expected;
  };
  // The order matters, as steps build on the state left by earlier ones. The entry field is silent
  // the second time because it already holds "new". The spin button goes to 50, stays silent at
  // 50, is clamped from 500 to 100, is moved from 100 to 10 by the narrower limits, and then takes
  // a key press. The right double click expects one entry because LoggingProc does not log single
  // right clicks.
  const std::vector<Step> steps = {
      {"set a plain check box: no notification", [&] { send(kCheck, BM_SETCHECK, MPFROMSHORT(1)); }, {}},
      {"click a plain check box", [&] { send(kCheck, BM_CLICK); }, {{WM_CONTROL, kCheck, BN_CLICKED}}},
      {"click an auto check box", [&] { send(kAutoCheck, BM_CLICK); }, {{WM_CONTROL, kAutoCheck, BN_CLICKED}}},
      {"push button gives a command", [&] { send(kPush, BM_CLICK); }, {{WM_COMMAND, kPush, 0}}},
      {"button without border", [&] { send(kFlat, BM_CLICK); }, {{WM_COMMAND, kFlat, 0}}},
      {"help button asks for help", [&] { send(kHelp, BM_CLICK); }, {{WM_HELP, kHelp, 0}}},
      {"program sets an entry field", [&] { WinSetDlgItemText(dlg, kEntry, "new"); }, {{WM_CONTROL, kEntry, EN_CHANGE}}},
      {"the same text again", [&] { WinSetDlgItemText(dlg, kEntry, "new"); }, {}},
      {"user types into an entry field", [&] { QTest::keyClicks(pm::widgetOf(item(kEntry)), "x"); }, {{WM_CONTROL, kEntry, EN_CHANGE}}},
      {"program sets the combination text", [&] { WinSetDlgItemText(dlg, kDropCombo, "monoral 8bits"); }, {{WM_CONTROL, kDropCombo, CBN_EFCHANGE}}},
      {"program selects an item", [&] { send(kDropCombo, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE)); },
       {{WM_CONTROL, kDropCombo, CBN_LBSELECT}, {WM_CONTROL, kDropCombo, CBN_EFCHANGE}}},
      {"user types into the combination", [&] { QTest::keyClicks(pm::widgetOf(item(kDropCombo)), "k"); }, {{WM_CONTROL, kDropCombo, CBN_EFCHANGE}}},
      {"user presses Enter in it", [&] { QTest::keyClick(pm::widgetOf(item(kDropCombo)), Qt::Key_Return); }, {{WM_CONTROL, kDropCombo, CBN_ENTER}}},
      {"user chooses from the list", [&] { QTest::keyClick(pm::widgetOf(item(kDropCombo)), Qt::Key_Down); },
       {{WM_CONTROL, kDropCombo, CBN_LBSELECT}, {WM_CONTROL, kDropCombo, CBN_EFCHANGE}, {WM_CONTROL, kDropCombo, CBN_ENTER}}},
      {"program selects in a list box", [&] { send(kList, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE)); }, {{WM_CONTROL, kList, LN_SELECT}}},
      {"program sets a spin value", [&] { send(kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(50)); }, {{WM_CONTROL, kSpin, SPBN_CHANGE}}},
      {"the same spin value again", [&] { send(kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(50)); }, {}},
      {"a spin value above the limit", [&] { send(kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(500)); }, {{WM_CONTROL, kSpin, SPBN_CHANGE}}},
      {"narrower limits move the value", [&] { send(kSpin, SPBM_SETLIMITS, MPFROMLONG(10), MPFROMLONG(0)); }, {{WM_CONTROL, kSpin, SPBN_CHANGE}}},
      {"user types a spin value", [&] { QTest::keyClick(pm::widgetOf(item(kSpin)), Qt::Key_Down); }, {{WM_CONTROL, kSpin, SPBN_CHANGE}}},
      {"program moves a slider", [&] { send(kHSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(30)); },
       {{WM_CONTROL, kHSlider, SLN_CHANGE}}},
      {"user moves a slider", [&] { QTest::keyClick(pm::widgetOf(item(kVSlider)), Qt::Key_Up); }, {{WM_CONTROL, kVSlider, SLN_CHANGE}}},
      // Through the window, as the desktop delivers clicks: the static rectangle under the
      // pointer lets them through to the dialog.
      {"click on a static rectangle reaches the dialog", [&] { QTest::mouseClick(window(), Qt::LeftButton, {}, inRect); },
       {at(WM_BUTTON1CLICK)}},
      {"double click", [&] { QTest::mouseDClick(window(), Qt::LeftButton, {}, inRect); },
       {at(WM_BUTTON1CLICK), at(WM_BUTTON1DBLCLK)}},
      {"right double click", [&] { QTest::mouseDClick(window(), Qt::RightButton, {}, inRect); },
       {at(WM_BUTTON2DBLCLK)}},
  };
  for (const Step& s : steps) {
    // Clearing before each step keeps one failure from spoiling the next comparison, and pump
    // delivers what is still queued before the log is read. EXPECT lets the remaining steps run,
    // with the step's text naming the one that failed.
    logged.clear();
    s.act();
    pump();
    EXPECT_EQ(logged, s.expected) << s.what;
  }
}

// Clicks as the desktop delivers them: into the dialog's window, where an open list takes them.
class ClickTest : public ControlsTest {
 protected:
  QWindow* window() { return pm::widgetOf(dlg)->windowHandle(); }
  // A point of a control, in the coordinates of the window that shows it.
  static QPoint inWindow(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
  // Sends the click to the window that shows w, which for an open list is the popup and not the
  // dialog.
  void click(QWidget* w, QPoint p) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, p));
    pump();
  }
  // The view sits in a top-level window of its own while the list is open, so its visibility tells
  // whether the list is.
  static QWidget* popupOf(QComboBox* box) { return box->view()->window(); }
};

TEST_F(ClickTest, ADropDownListOpensFromItsTextAndStaysOpenUntilAnItemIsChosen) {
  fillList(kDropList);
  auto* box = qobject_cast<QComboBox*>(pm::widgetOf(item(kDropList)));
  // The cast gives null if the control is some other kind of widget; stop before box is used.
  ASSERT_NE(box, nullptr);
  ASSERT_NE(window(), nullptr);
  logged.clear();
  // Opening the list chooses nothing, although the field's text is one of its items.
  click(box->lineEdit(), box->lineEdit()->rect().center());
  ASSERT_TRUE(popupOf(box)->isVisible()) << "a click on the text opens the list";
  // Row 1 is "44100", the text the field got from the template and not from a selection.
  EXPECT_EQ(box->view()->currentIndex().row(), 1) << "on the item the field shows";
  EXPECT_EQ(text(kDropList), "44100");
  EXPECT_EQ(logged, std::vector<Notification>{});

  // visualRect answers in the viewport's coordinates, so the click below has to go to the viewport
  // and not to the view.
  const QRect third = box->view()->visualRect(box->model()->index(2, 0));
  click(box->view()->viewport(), third.center());
  EXPECT_FALSE(popupOf(box)->isVisible());
  EXPECT_EQ(text(kDropList), kRates[2]);
  // A mouse choice reports the same three codes in the same order as the keyboard choice in the
  // table of steps above.
  EXPECT_EQ(logged, (std::vector<Notification>{{WM_CONTROL, kDropList, CBN_LBSELECT},
                                               {WM_CONTROL, kDropList, CBN_EFCHANGE},
                                               {WM_CONTROL, kDropList, CBN_ENTER}}));
}

// Fills the list with two presets and one longer text, then measures the open list against that
// text.
TEST_F(ClickTest, TheOpenListIsAsWideAsItsLongestItem) {
  constexpr const char* kLong = "PC98 Harlem Blade [16Bits Monoral 8kHz] (Swp)";
  for (const char* s : {kPresets[0], kPresets[1], kLong})
    send(kDropCombo, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(s));
  auto* box = qobject_cast<QComboBox*>(pm::widgetOf(item(kDropCombo)));
  ASSERT_NE(box, nullptr);
  const int fieldWidth = box->width();
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  // initFrom copies the general widget state only; whether the box is editable has to be set by
  // hand for the style to lay out the right kind of box.
  opt.editable = true;
  const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box);
  // The arrow is the target because this control's text field is there for typing.
  click(box, arrow.center());
  ASSERT_TRUE(popupOf(box)->isVisible());
  // The viewport is measured, not the popup, so that a frame or scroll bar does not count as room
  // for the text.
  EXPECT_GE(box->view()->viewport()->width(), box->view()->fontMetrics().horizontalAdvance(kLong));
  // The list grows while the field in the dialog keeps its width.
  EXPECT_EQ(box->width(), fieldWidth);
  // Closed by hand, as no item was chosen that would have closed it, and the dialog is destroyed
  // next.
  box->hidePopup();
}

TEST_F(ClickTest, ACheckBoxTakesClicksOnItsWholeRectangle) {
  QWidget* w = pm::widgetOf(item(kAutoCheck));
  // Starts unchecked, so the 1 read below can only come from the click.
  send(kAutoCheck, BM_SETCHECK, MPFROMSHORT(0));
  logged.clear();
  // Right of its label, inside the rectangle the template gives it.
  click(w, QPoint(w->width() - 2, w->height() / 2));
  EXPECT_EQ(SHORT1FROMMR(send(kAutoCheck, BM_QUERYCHECK)), 1);
  EXPECT_EQ(logged, (std::vector<Notification>{{WM_CONTROL, kAutoCheck, BN_CLICKED}}));
}

TEST_F(ClickTest, ABorderlessButtonShowsHoverAndPressAndItsTooltip) {
  const char tip[] = "Frequency up by 100";
  // The size includes the terminating zero, and the text reaches the widget through
  // applyPresParam.
  EXPECT_TRUE(WinSetPresParam(item(kFlat), PP_TOOLTIP, sizeof tip, const_cast<char*>(tip)));
  QWidget* b = pm::widgetOf(item(kFlat));
  EXPECT_EQ(b->toolTip(), tip);

  // Parks the pointer over the group box first, so the idle picture is taken without hover
  // wherever the mouse was before. The three pictures then differ by one change at a time: pointer
  // over the button, then button held down.
  QTest::mouseMove(window(), inWindow(pm::widgetOf(item(kGroup)), QPoint(3, 3)));
  pump();
  const QImage idle = b->grab().toImage();
  QTest::mouseMove(window(), inWindow(b, b->rect().center()));
  pump();
  const QImage hover = b->grab().toImage();
  QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(b, b->rect().center()));
  pump();
  const QImage pressed = b->grab().toImage();
  // Emptied while the button is still down, so the single WM_COMMAND expected below must come from
  // the release.
  logged.clear();
  QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(b, b->rect().center()));
  pump();
  EXPECT_NE(hover, idle) << "the mouse over it raises it";
  EXPECT_NE(pressed, hover) << "pressing sinks it";
  EXPECT_EQ(logged, (std::vector<Notification>{{WM_COMMAND, kFlat, 0}}));
}

// Reads state back by messages, where the step table looks at notifications.
TEST_F(ControlsTest, ControlStateFollowsMessages) {
  // A plain check box does not toggle itself; an auto check box does.
  send(kCheck, BM_SETCHECK, MPFROMSHORT(0));
  // The click notifies the owner, and changing the mark is left to the program, so the state stays
  // 0.
  send(kCheck, BM_CLICK);
  EXPECT_EQ(SHORT1FROMMR(send(kCheck, BM_QUERYCHECK)), 0);
  send(kAutoCheck, BM_SETCHECK, MPFROMSHORT(0));
  send(kAutoCheck, BM_CLICK);
  EXPECT_EQ(SHORT1FROMMR(send(kAutoCheck, BM_QUERYCHECK)), 1);

  // Lists: insertion order, item texts, selection by index.
  fillList(kDropList);
  EXPECT_EQ(LONGFROMMR(send(kDropList, LM_QUERYITEMCOUNT)), kRates.size());
  // Nothing is selected although the field's text equals one of the items: the field and the
  // selection are separate state.
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(send(kDropList, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST))))), LIT_NONE);
  // Filling the list leaves the field's text alone.
  EXPECT_EQ(text(kDropList), "44100");
  char buf[32];
  // The first parameter packs the item's index and the buffer size into its two halves.
  send(kDropList, LM_QUERYITEMTEXT, MPFROM2SHORT(2, sizeof buf), MPFROMP(buf));
  EXPECT_STREQ(buf, kRates[2]);
  send(kDropList, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
  EXPECT_EQ(text(kDropList), kRates[1]);
  // A drop-down list shows any text it is given, the selection staying where it was.
  WinSetDlgItemText(dlg, kDropList, "44200");
  EXPECT_EQ(text(kDropList), "44200");
  EXPECT_EQ(LONGFROMMR(send(kDropList, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)))), 1u);
  send(kDropList, LM_DELETEALL);
  EXPECT_EQ(LONGFROMMR(send(kDropList, LM_QUERYITEMCOUNT)), 0u);
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(send(kDropList, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST))))), LIT_NONE);

  // Spin buttons clamp and report the clamped value.
  send(kSpin, SPBM_SETLIMITS, MPFROMLONG(1000), MPFROMLONG(10));
  // Below the lower limit of 10, so 10 is stored; further down, 4000000 is cut to the upper limit
  // of 1000.
  send(kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(5));
  // A value outside the limits, so a query that writes nothing fails the check.
  LONG v = -1;
  send(kSpin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
  EXPECT_EQ(v, 10);
  send(kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(4000000));
  send(kSpin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
  EXPECT_EQ(v, 1000);

  // Sliders count positions from 0 to their increments - 1.
  send(kHSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(250));
  // 250 is beyond the end and stops at the last position, 100, which means 101 increments.
  EXPECT_EQ(LONGFROMMR(send(kHSlider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE))), 100u);
}

TEST_F(ControlsTest, EntryFieldsKeepWhatTheyAreGiven) {
  // The default limit is far above what a page stores, so a stored value survives the field.
  const std::string longText(300, 'a');
  WinSetDlgItemText(dlg, kEntry, longText.c_str());
  EXPECT_EQ(text(kEntry), longText);
  // Setting a limit cuts the text already in the field at once; the next check shows that later
  // texts are cut as well.
  send(kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(10));
  EXPECT_EQ(text(kEntry), std::string(10, 'a'));
  WinSetDlgItemText(dlg, kEntry, "0123456789abc");
  EXPECT_EQ(text(kEntry), "0123456789");

  // Texts that are not UTF-8 are read in the process code page (850 here).
  WinSetDlgItemText(dlg, kEntryCentred, "caf\x82");
  // Byte 0x82 is e acute in code page 850 and becomes the two bytes C3 A9. The text does not end
  // in a cut UTF-8 character, as the byte before 0x82 is a plain letter, so toUtf8 goes on to the
  // code page.
  EXPECT_EQ(text(kEntryCentred), "caf\xC3\xA9");

  // A UTF-8 text that a byte buffer cut inside its last character loses only that character;
  // read in the code page it would turn into nonsense as a whole.
  WinSetDlgItemText(dlg, kEntryCentred, "\xE6\x97\xA5\xE6\x9C");
  // Of the 5 bytes, the last two begin a three-byte character. withoutCutCharacter steps back to
  // its lead byte at index 3 and returns 3, and those first 3 bytes are valid UTF-8.
  EXPECT_EQ(text(kEntryCentred), "\xE6\x97\xA5");

  // A short buffer never gets half a character.
  WinSetDlgItemText(dlg, kEntryCentred, "\xE6\x97\xA5\xE6\x9C\xAC");
  // One byte goes to the terminator, so 4 are usable; the first character takes 3 and the second
  // no longer fits.
  char buf[5];
  EXPECT_EQ(WinQueryDlgItemText(dlg, kEntryCentred, sizeof buf, buf), 3u);
  EXPECT_STREQ(buf, "\xE6\x97\xA5");
}

TEST_F(ControlsTest, WindowWordsStylesAndPositions) {
  int data = 0;
  // The pointer forms are used because the word has to hold a whole address.
  EXPECT_TRUE(WinSetWindowPtr(dlg, QWL_USER, &data));
  EXPECT_EQ(WinQueryWindowPtr(dlg, QWL_USER), &data);

  const HWND e = item(kEntry);
  WinEnableWindow(e, FALSE);
  EXPECT_FALSE(WinIsWindowEnabled(e));
  EXPECT_TRUE(WinQueryWindowULong(e, QWL_STYLE) & WS_DISABLED);
  // Data 0 under a mask of two bits clears both, which enables and hides the field in one call.
  WinSetWindowBits(e, QWL_STYLE, 0, WS_DISABLED | WS_VISIBLE);
  EXPECT_TRUE(WinIsWindowEnabled(e));
  EXPECT_FALSE(WinIsWindowVisible(e));
  // Asks relative to the dialog, so the answer reflects the field's own hidden state and not
  // whether the dialog is on screen.
  EXPECT_FALSE(pm::widgetOf(e)->isVisibleTo(pm::widgetOf(dlg)));
  WinShowWindow(e, TRUE);
  EXPECT_TRUE(WinIsWindowVisible(e));

  // With y counted upwards, 0 puts the field on the bottom edge of the dialog.
  EXPECT_TRUE(WinSetWindowPos(e, HWND_TOP, 3, 0, 50, 20, SWP_MOVE | SWP_SIZE));
  SWP swp{};
  WinQueryWindowPos(e, &swp);
  EXPECT_EQ(swp.x, 3);
  EXPECT_EQ(swp.y, 0);
  EXPECT_EQ(swp.cx, 50);
  EXPECT_EQ(swp.cy, 20);

  // The foreground colour fills a static rectangle.
  LONG red = 0xFF0000;
  EXPECT_TRUE(WinSetPresParam(item(kFilledRect), PP_FOREGROUNDCOLOR, sizeof red, &red));
  // Lets the widget take the colour and repaint before it is grabbed; the centre pixel is compared
  // to stay clear of the edges.
  pump();
  const QImage pic = pm::widgetOf(item(kFilledRect))->grab().toImage();
  EXPECT_EQ(pic.pixelColor(pic.width() / 2, pic.height() / 2), QColor(255, 0, 0));
}

TEST_F(ControlsTest, DestroyReachesTheProcedureBeforeTheChildrenGo) {
  const HWND e = item(kEntry);
  // Leaves only the messages of the destruction to count, so the dialog's WM_DESTROY must arrive
  // exactly once.
  seen.clear();
  EXPECT_TRUE(WinDestroyWindow(dlg));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_DESTROY), 1);
  EXPECT_TRUE(childrenAliveAtDestroy);
  // The entry field was never destroyed by name; it went with the dialog's tree.
  EXPECT_FALSE(WinIsWindow(hab, e));
  // A handle that is gone is refused.
  EXPECT_FALSE(WinDestroyWindow(dlg));
  EXPECT_FALSE(WinSetWindowText(e, "x"));
  // Keeps TearDown from destroying the dialog a second time.
  dlg = NULLHANDLE;
}

TEST_F(ControlsTest, DefaultDialogProcedureDismissesOnCommand) {
  const HWND plain = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, kDialogId, nullptr);
  ASSERT_NE(plain, NULLHANDLE);
  // Posted before the loop starts, so it is already waiting when WinProcessDlg begins; sent later
  // from here it would come too late, as that call returns only once the dialog is dismissed.
  WinPostMsg(plain, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  EXPECT_EQ(WinProcessDlg(plain), DID_OK);
  // Dismissal hides the dialog and leaves its handle valid, so it still has to be destroyed.
  EXPECT_FALSE(WinIsWindowVisible(plain));
  WinDestroyWindow(plain);
  // A secondary window is not dismissed by a command.
  const HWND page = WinLoadSecondaryWindow(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, kDialogId, nullptr);
  WinSendMsg(page, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
  EXPECT_TRUE(WinIsWindowVisible(page));
  WinDestroyWindow(page);
  // An id with no template gives NULLHANDLE instead of an empty dialog.
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, 4242, nullptr), NULLHANDLE);
}

}  // namespace
