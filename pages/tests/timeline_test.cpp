// The time axis: positions as time and samples beside their bytes, the time scale over the
// channel windows, the zoom's view as bytes, and the mouse and keys that change it.
#include "analyzer/timeline.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/positions.h"
#include "pm/dialog.h"
#include "tests/analyzer_fixture.h"
#include "tests/wave_files.h"

namespace {

TEST(TimeText, BytesAsTimeAndSamples) {
  struct Case {
    const char* label;
    ULONG byte;
    SampleFormat f;
    const char* time;
    unsigned long long sample;
  };
  const Case cases[] = {
      {"the start", 0, {44100, 16, 2}, "00:00:00.000", 0},
      {"one second of CD audio", 176400, {44100, 16, 2}, "00:00:01.000", 44100},
      {"a byte inside a frame stays in it", 176403, {44100, 16, 2}, "00:00:01.000", 44100},
      {"milliseconds truncated", 4 * 44099, {44100, 16, 2}, "00:00:00.999", 44099},
      {"8-bit mono", 11025 * 61, {11025, 8, 1}, "00:01:01.000", 11025 * 61},
      {"hours", 0x7FFFFFF8, {8000, 8, 1}, "74:33:55.455", 0x7FFFFFF8ull},
      {"24-bit stereo", 6 * 48000 * 90, {48000, 24, 2}, "00:01:30.000", 48000ull * 90},
      {"4-bit: two frames a byte", 11025, {22050, 4, 1}, "00:00:01.000", 22050},
      {"no rate: no time", 1000, {0, 16, 2}, "", 250},
      {"no frame size", 1000, {44100, 0, 2}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TimeText(c.byte, c.f), c.time);
    EXPECT_EQ(SampleAt(c.byte, c.f), c.sample);
  }
  EXPECT_EQ(PositionText(176400, {44100, 16, 2}, false), "00:00:01.000, sample 44100");
  EXPECT_EQ(PositionText(176400, {44100, 16, 2}, true), "00:00:01.000、サンプル 44100");
  EXPECT_EQ(PositionText(10, {0, 16, 2}, false), "");
}

// The view as bytes: which byte each column starts at after a zoom, in and out around a column,
// to a span, scrolled; never past the data's ends, whole views at zoom 1.
TEST(View, ZoomMapsColumnsToBytes) {
  const ULONG length = 178 * 4096;  // 4096 bytes a column at zoom 1
  const LONG width = 178;
  const View whole = WholeView(length, width);
  EXPECT_EQ(whole, (View{0, 4096}));
  struct Case {
    const char* label;
    View from;
    LONG column;
    int steps;
    View to;
  };
  const Case cases[] = {
      {"in at the left edge", whole, 0, 1, {0, 2048}},
      {"in around the middle keeps the byte under the pointer",
       whole,
       89,
       1,
       {89 * 4096 - 89 * 2048, 2048}},
      {"in at the right edge", whole, 177, 1, {177 * 2048, 2048}},
      {"three steps at once", whole, 89, 3, {89 * 4096 - 89 * 512, 512}},
      {"no finer than 8 bytes a column", {1000, 8}, 10, 1, {1000, 8}},
      {"out again to the whole file", {89 * 2048, 2048}, 89, -1, whole},
      {"out past the whole file stays whole", whole, 50, -4, whole},
      {"out from near the end is kept within the data",
       {length - 178 * 512, 512},
       177,
       -1,
       {length - 178 * 1024, 1024}},
      {"out near the start is kept at 0", {512, 512}, 1, -1, {0, 1024}},
      {"in past the end is kept within the data",
       {length - 178 * 1024, 1024},
       100,
       -0,
       {length - 178 * 1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const View v = ZoomAround(c.from, length, width, c.column, c.steps);
    EXPECT_EQ(v, c.to) << v.start << " " << v.perColumn;
    EXPECT_EQ(v.start % 8, 0u);
    EXPECT_LE(v.start + static_cast<unsigned long long>(v.perColumn) * width,
              length + 0ull + (v == whole ? 4096 : 0));
  }
  // Ctrl+E: the edit area across the width; an area too short for 8 bytes a column is centred at
  // 8 bytes a column from its start.
  EXPECT_EQ(ZoomToSpan(length, width, 178 * 100, 178 * 100 + 178 * 64), (View{178 * 100, 64}));
  EXPECT_EQ(ZoomToSpan(length, width, 178 * 100 + 178 * 64, 178 * 100), (View{178 * 100, 64}))
      << "ends swapped";
  EXPECT_EQ(ZoomToSpan(length, width, 0, length), whole) << "the whole file is zoom 1";
  EXPECT_EQ(ZoomToSpan(length, width, 4, 8), (View{0, 8}));
  // Scrolling keeps the zoom and stays within the data.
  EXPECT_EQ(ScrollView({0, 512}, length, width, 5003), (View{5000, 512}));
  EXPECT_EQ(ScrollView({0, 512}, length, width, length), (View{length - 178 * 512, 512}));
  EXPECT_EQ(ScrollView(whole, length, width, 9999), whole) << "nothing to scroll at zoom 1";
  // A file shorter than 8 bytes a column has no zoom.
  EXPECT_EQ(ZoomAround(WholeView(800, width), 800, width, 5, 2), (View{0, 0}));
}

class TimelineTest : public AnalyzerFixture {
 protected:
  // A 44.1 kHz 16-bit stereo file of `columns` × 4096 bytes, analysed on the real page.
  void open(LONG ex = 0, LONG ey = 0) {
    ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC3), NULLHANDLE);
    WinShowWindow(page, TRUE);
    if (ex != 0 || ey != 0) {
      const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, IDD_ANALYZER);
      const pm::PixelRect size = pm::dialogUnitsToPixels(0, 0, t->cx, t->cy);
      SWP swp{};
      WinQueryWindowPos(page, &swp);
      WinSetWindowPos(page, HWND_TOP, swp.x, swp.y, size.cx + ex, size.cy + ey, SWP_SIZE);
    }
    pump();
    st = analyzerState();
    std::vector<unsigned char> data(static_cast<std::size_t>(st->swpChannel1.cx) * 4096, 0);
    const auto p = file("timeline.wav");
    iopenv::writeFileBytes(p, wavefiles::waveFile(44100, 2, data));
    WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0 && !RefinementRunning(); }));
    pump();
  }
  void command(USHORT id) {
    WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  }
  std::string tip(USHORT id) const {
    QWidget* w = pm::widgetOf(WinWindowFromID(page, id));
    return w ? w->toolTip().toStdString() : std::string("(no widget)");
  }
  bool scaleShown() const {
    const HWND label = WinWindowFromID(page, IDC_AN_TIME_SCALE);
    return label != NULLHANDLE && WinIsWindowVisible(label);
  }
  AnalyzerState* st = nullptr;
};

// The spin buttons keep their bytes; their tips tell the time and sample of what they hold.
TEST_F(TimelineTest, SpinButtonTipsShowTimeAndSamples) {
  open();
  SetSpinValue(st->hwndCursor, 176400);
  SetSpinValue(st->hwndEditStart, 88200);
  ASSERT_TRUE(pumpUntil([&] {
    return tip(IDC_AN_CURSOR) == "Cursor position in bytes: 00:00:01.000, sample 44100";
  })) << tip(IDC_AN_CURSOR);
  EXPECT_EQ(tip(IDC_AN_EDIT_START), "Start of the edit area in bytes: 00:00:00.500, sample 22050");
  EXPECT_EQ(text(IDC_AN_CURSOR), "176400") << "the field keeps its bytes";
  EXPECT_EQ(text(IDC_AN_EDIT_START), "88200");
}

// At the template's size the page is the template: no scale. Taller, the scale shows the time
// at its labels' columns.
TEST_F(TimelineTest, TheTimeScaleTakesARowOfTheExtraHeight) {
  open();
  EXPECT_FALSE(scaleShown()) << "not at the template's size";
  WinDestroyWindow(page);
  page = NULLHANDLE;
  open(300, 100);
  ASSERT_TRUE(pumpUntil([&] { return scaleShown(); }));
  EXPECT_EQ(tip(IDC_AN_CURSOR), "Cursor position in bytes: 00:00:00.000, sample 0")
      << "a second page has its tips";
  char first[40] = "", second[40] = "";
  WinQueryWindowText(WinWindowFromID(page, IDC_AN_TIME_SCALE), sizeof first, first);
  WinQueryWindowText(WinWindowFromID(page, IDC_AN_TIME_SCALE + 1), sizeof second, second);
  EXPECT_STREQ(first, "|00:00:00.000");
  SWP one{}, label{};
  WinQueryWindowPos(WinWindowFromID(page, IDC_AN_CHANNEL1), &one);
  WinQueryWindowPos(WinWindowFromID(page, IDC_AN_TIME_SCALE + 1), &label);
  EXPECT_EQ(label.y, one.y + one.cy) << "right over the upper window";
  const ULONG byte = static_cast<ULONG>(label.x - one.x) * st->bytesPerColumn;
  EXPECT_EQ(std::string(second), "|" + TimeText(byte, {44100, 16, 2}));
}

// ---- the mouse and the keys, as the user gives them -----------------------------------------

class ViewTest : public TimelineTest {
 protected:
  // The page's point of a column of the channel windows, between the two windows, in Qt's
  // coordinates of the page's widget.
  QPoint at(LONG column) const {
    QWidget* w = pm::widgetOf(page);
    const SWP& c1 = st->swpChannel1;
    const SWP& c2 = st->swpChannel2;
    const int yUp = static_cast<int>((c2.y + c2.cy + c1.y) / 2);
    return {static_cast<int>(c2.x + column), w->height() - 1 - yUp};
  }
  QWidget* surface() const { return pm::widgetOf(page); }
  void wheel(LONG column, int turn, Qt::KeyboardModifiers keys) {
    const QPoint p = at(column);
    QWheelEvent e(QPointF(p), QPointF(surface()->mapToGlobal(p)), QPoint(), QPoint(0, turn),
                  Qt::NoButton, keys, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface(), &e);
    pump();
  }
  View view() const { return {st->viewStart, st->bytesPerColumn}; }
  void waitRefined() {
    ASSERT_TRUE(pumpUntil([] { return !RefinementRunning(); }));
  }
};

// A drag with the left button sets both ends of the edit area, whichever way it goes; the
// position stays. A click still sets the position and leaves the edit area.
TEST_F(ViewTest, ADragSetsTheEditAreaAndAClickStaysAClick) {
  open();
  const ULONG step = st->bytesPerColumn;
  ASSERT_GT(step, 0u);
  struct Case {
    const char* label;
    LONG from, to;
  };
  for (const Case& c : {Case{"left to right", 20, 60}, Case{"right to left", 120, 45}}) {
    SCOPED_TRACE(c.label);
    QTest::mousePress(surface(), Qt::LeftButton, {}, at(c.from));
    QTest::mouseMove(surface(), at((c.from + c.to) / 2));
    QTest::mouseMove(surface(), at(c.to));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, at(c.to));
    pump();
    EXPECT_EQ(st->editStart, std::min(c.from, c.to) * step);
    EXPECT_EQ(st->editEnd, std::max(c.from, c.to) * step);
    EXPECT_EQ(text(IDC_AN_EDIT_START), std::to_string(std::min(c.from, c.to) * step))
        << "the field holds bytes";
    EXPECT_EQ(st->position, 0u) << "a drag is no click";
  }
  QTest::mouseClick(surface(), Qt::LeftButton, {}, at(30));
  pump();
  EXPECT_EQ(st->position, 30 * step);
  EXPECT_EQ(st->editStart, 45 * step) << "a click leaves the edit area";
  EXPECT_EQ(st->editEnd, 120 * step);
  // A drag that begins off the channel windows selects nothing.
  QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseMove(surface(), at(100));
  QTest::mouseRelease(surface(), Qt::LeftButton, {}, at(100));
  pump();
  EXPECT_EQ(st->editStart, 45 * step);
}

// Ctrl and the wheel zoom around the pointer; clicks, flags and the edit area stay in bytes at
// any zoom; the scroll bar moves the zoomed view; Ctrl+0 and Ctrl+E.
TEST_F(ViewTest, TheWheelWithCtrlZoomsAndEverythingStaysInBytes) {
  open();
  const ULONG length = st->dataLength;
  const LONG width = st->swpChannel1.cx;
  const View whole = WholeView(length, width);
  ASSERT_EQ(view(), whole);
  const HWND bar = WinWindowFromID(page, IDC_AN_SCROLL);
  ASSERT_NE(bar, NULLHANDLE);
  EXPECT_FALSE(WinIsWindowVisible(bar)) << "no scroll bar at zoom 1";

  wheel(89, 120, Qt::NoModifier);
  EXPECT_EQ(view(), whole) << "the wheel alone does not zoom";
  const ULONG under = ByteOf(st, 89);
  wheel(89, 240, Qt::ControlModifier);
  const View zoomed = ZoomAround(whole, length, width, 89, 2);
  EXPECT_EQ(view(), zoomed);
  EXPECT_EQ(ByteOf(st, 89), under) << "the byte under the pointer stays";
  EXPECT_EQ(text(IDC_AN_BYTES_PER_COLUMN), std::to_string(zoomed.perColumn));
  EXPECT_TRUE(WinIsWindowVisible(bar));
  waitRefined();

  // A click and a flag in the zoomed view: their bytes are those of the view's columns.
  QTest::mouseClick(surface(), Qt::LeftButton, {}, at(10));
  pump();
  EXPECT_EQ(st->position, zoomed.start + 10 * zoomed.perColumn);
  command(IDC_AN_FLAG);
  ASSERT_EQ(st->flagCount, 1u);
  EXPECT_EQ(st->flagPosition[0], st->position);
  EXPECT_EQ(st->flagColumn[0], 10);
  QTest::mousePress(surface(), Qt::LeftButton, {}, at(50));
  QTest::mouseMove(surface(), at(70));
  QTest::mouseRelease(surface(), Qt::LeftButton, {}, at(70));
  pump();
  EXPECT_EQ(st->editStart, zoomed.start + 50 * zoomed.perColumn);
  EXPECT_EQ(st->editEnd, zoomed.start + 70 * zoomed.perColumn);

  // The scroll bar to its end: the view's last byte is the data's.
  auto* scroll = qobject_cast<QScrollBar*>(pm::widgetOf(bar));
  ASSERT_NE(scroll, nullptr);
  scroll->triggerAction(QAbstractSlider::SliderToMaximum);
  pump();
  EXPECT_EQ(view(), (View{(length - static_cast<ULONG>(width) * zoomed.perColumn) & ~7u,
                          zoomed.perColumn}));
  EXPECT_EQ(st->flagColumn[0], ColumnOf(st, st->flagPosition[0])) << "the flag follows its byte";
  EXPECT_LT(st->flagColumn[0], 0) << "now left of the view";
  waitRefined();

  // Ctrl+E: the edit area across the windows; Ctrl+0: the whole file, as the analysis drew it.
  // Typed where the focus is, in the cursor's spin button, as the user would.
  QWidget* spin = pm::widgetOf(st->hwndCursor);
  ASSERT_NE(spin, nullptr);
  QWidget* field = spin->focusProxy() != nullptr ? spin->focusProxy() : spin;
  QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
  pump();
  EXPECT_EQ(view(), ZoomToSpan(length, width, st->editStart, st->editEnd));
  EXPECT_EQ(st->editStartColumn, 0);
  waitRefined();
  QTest::keyClick(surface(), Qt::Key_0, Qt::ControlModifier);
  pump();
  EXPECT_EQ(view(), whole);
  EXPECT_EQ(text(IDC_AN_BYTES_PER_COLUMN), std::to_string(whole.perColumn));
  EXPECT_FALSE(WinIsWindowVisible(bar));
  EXPECT_EQ(st->editStart, zoomed.start + 50 * zoomed.perColumn) << "the bytes stay";
  EXPECT_EQ(st->editStartColumn, static_cast<LONG>(st->editStart / whole.perColumn));
  waitRefined();

  // A new analysis (Retry) of a zoomed view draws the whole file again, without the bar.
  wheel(20, 120, Qt::ControlModifier);
  ASSERT_TRUE(WinIsWindowVisible(bar));
  command(IDC_AN_RETRY);
  ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0 && !RefinementRunning(); }));
  EXPECT_EQ(view(), whole);
  EXPECT_TRUE(pumpUntil([&] { return !WinIsWindowVisible(bar); }))
      << "the bar follows on the next tick";
}

}  // namespace
