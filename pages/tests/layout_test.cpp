// The pages on windows larger than their templates: the analyzer's channel windows take the
// room and the columns follow their new width; every other control keeps its size and its
// distance to the nearer edge; other pages stay whole in the middle of their notebook.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>

#include "analyzer/analysis.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/positions.h"
#include "analyzer/timeline.h"
#include "pm/dialog.h"
#include "tests/analyzer_fixture.h"
#include "tests/wave_files.h"

namespace {

struct Rect {
  LONG x, y, cx, cy;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.x << ", " << r.y << ", " << r.cx << " x " << r.cy << ")";
}

Rect placeOf(HWND hwnd) {
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  return {swp.x, swp.y, swp.cx, swp.cy};
}

// Where the template puts a control, in pixels.
Rect templated(HMODULE hmod, ULONG dialog, USHORT id) {
  const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, dialog);
  if (t == nullptr) return {};
  for (const DLGITEM& item : t->items) {
    if (item.id != id) continue;
    const pm::PixelRect r = pm::dialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    return {r.x, r.y, r.cx, r.cy};
  }
  return {};
}

class LayoutTest : public AnalyzerFixture {
 protected:
  Rect at(USHORT id) const { return placeOf(WinWindowFromID(page, id)); }
  Rect home(USHORT id) const { return templated(hmod, IDD_ANALYZER, id); }
  // The page resized to the template's size plus (ex, ey) pixels, and the layout done.
  void grow(LONG ex, LONG ey) {
    const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, IDD_ANALYZER);
    const pm::PixelRect size = pm::dialogUnitsToPixels(0, 0, t->cx, t->cy);
    SWP swp{};
    WinQueryWindowPos(page, &swp);
    WinSetWindowPos(page, HWND_TOP, swp.x, swp.y, size.cx + ex, size.cy + ey, SWP_SIZE);
    ASSERT_TRUE(pumpUntil([&] { return at(IDC_AN_CHANNEL1).cx == home(IDC_AN_CHANNEL1).cx + ex; }))
        << "the channel windows follow the page";
    pump();
  }
};

TEST_F(LayoutTest, TheChannelWindowsTakeTheRoomAndTheColumnsFollow) {
  ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC3), NULLHANDLE);
  WinShowWindow(page, TRUE);
  pump();
  AnalyzerState* st = analyzerState();
  // A file to map: 16-bit stereo silence.
  const LONG width = home(IDC_AN_CHANNEL1).cx;
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * 4096 * 4, 0);
  const auto p = file("layout.wav");
  iopenv::writeFileBytes(p, wavefiles::waveFile(44100, 2, data));
  WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0 && !RefinementRunning(); }));
  // The edit area from a fifth to a half, and a flag at three quarters: bytes stay, columns follow.
  const ULONG length = st->dataLength;
  SetSpinValue(st->hwndEditStart, length / 5);
  SetSpinValue(st->hwndEditEnd, length / 2);
  ToggleFlag(st, static_cast<LONG>(length / 4 * 3 / st->bytesPerColumn), length / 4 * 3);

  struct Size {
    const char* label;
    LONG ex, ey;
  };
  const Size sizes[] = {
      {"the template's size", 0, 0}, {"wider and taller", 300, 200}, {"much wider", 1100, 40}};
  // Controls of each block, one per corner and the rows over the channel windows.
  const USHORT bottomLeft[] = {IDC_AN_STATUS, IDC_AN_FREQUENCY, IDC_AN_AUTOREW, IDC_AN_DROP,
                               IDC_AN_VOLUME_SLIDER};
  const USHORT bottomRight[] = {IDC_AN_STOP, IDC_AN_NEW, IDC_AN_RECORD_GROUP, IDC_AN_GAIN_SLIDER};
  const USHORT topLeft[] = {IDC_AN_HEAD,           IDC_AN_CURSOR, IDC_AN_CH2_ON,    IDC_AN_CAPACITY,
                            IDC_AN_CAPACITY_LABEL, IDC_AN_EDITOR, IDC_AN_FILE_LABEL};
  const USHORT topRight[] = {IDC_AN_EDIT_START, IDC_AN_TO_START, IDC_AN_EDIT_LABEL, IDC_AN_TO_END,
                             IDC_AN_EDIT_END};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.label);
    grow(s.ex, s.ey);
    const auto moved = [&](USHORT id, LONG dx, LONG dy) {
      const Rect h = home(id);
      EXPECT_EQ(at(id), (Rect{h.x + dx, h.y + dy, h.cx, h.cy})) << "control " << id;
    };
    for (USHORT id : bottomLeft) moved(id, 0, 0);
    for (USHORT id : bottomRight) moved(id, s.ex, 0);
    for (USHORT id : topLeft) moved(id, 0, s.ey);
    for (USHORT id : topRight) moved(id, s.ex, s.ey);
    const Rect one = home(IDC_AN_CHANNEL1), two = home(IDC_AN_CHANNEL2),
               name = home(IDC_AN_FILENAME);
    // The time scale's row over the upper window comes out of the extra height first.
    const LONG scale = s.ey >= kTimeScaleHeight ? kTimeScaleHeight : 0, share = s.ey - scale;
    EXPECT_EQ(at(IDC_AN_CHANNEL2), (Rect{two.x, two.y, two.cx + s.ex, two.cy + share / 2}));
    EXPECT_EQ(at(IDC_AN_CHANNEL1),
              (Rect{one.x, one.y + share / 2, one.cx + s.ex, one.cy + share - share / 2}));
    EXPECT_EQ(at(IDC_AN_FILENAME), (Rect{name.x, name.y + s.ey, name.cx + s.ex, name.cy}));

    // The columns: as many as the window is wide, bytes per column from that width, the marks'
    // columns from their bytes, the peaks refined again over the new columns.
    const LONG columns = one.cx + s.ex;
    EXPECT_EQ(st->swpChannel1.cx, columns);
    EXPECT_EQ(st->centerY, (one.cy + share - share / 2) / 2);
    const ULONG step = (length / static_cast<ULONG>(columns)) & ~7u;
    EXPECT_EQ(st->bytesPerColumn, step);
    EXPECT_EQ(text(IDC_AN_BYTES_PER_COLUMN), std::to_string(step));
    EXPECT_EQ(st->editStartColumn, static_cast<LONG>(length / 5 / step));
    EXPECT_EQ(st->editEndColumn, static_cast<LONG>(length / 2 / step));
    EXPECT_EQ(st->flagColumn[0], static_cast<LONG>(length / 4 * 3 / step));
    EXPECT_EQ(st->editStart, length / 5) << "the bytes stay";
    ASSERT_TRUE(pumpUntil([] { return !RefinementRunning(); }));
  }
}

// The controls whose text is a sign or an abbreviation tell what they do, in the page's language,
// as the window system shows it (a drop-down list as well as buttons).
TEST_F(LayoutTest, SignsAndAbbreviationsHaveTooltips) {
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    if (japanese) locale_.use("ja_JP.UTF-8");
    ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC3), NULLHANDLE);
    pump();
    const auto tip = [&](USHORT id) {
      QWidget* w = pm::widgetOf(WinWindowFromID(page, id));
      return w ? w->toolTip().toStdString() : std::string("(no widget)");
    };
    EXPECT_EQ(tip(IDC_AN_EDITOR),
              japanese ? "外部エディターでファイルを開く" : "Open the file in the external editor");
    EXPECT_EQ(tip(IDC_AN_TO_START),
              japanese ? "カーソルを編集範囲の先頭へ" : "Cursor to the start of the edit area");
    EXPECT_EQ(tip(IDC_AN_TO_END),
              japanese ? "カーソルを編集範囲の末尾へ" : "Cursor to the end of the edit area");
    EXPECT_EQ(tip(IDC_AN_CAPACITY), japanese ? "ファイルのI/Oプロシージャが対応する機能"
                                             : "What the file's I/O procedure can do");
    EXPECT_EQ(text(IDC_AN_TO_START), "<<") << "the texts stay";
    WinDestroyWindow(page);
    page = NULLHANDLE;
  }
}

// Another page in a notebook larger than itself keeps its template's layout in the middle.
TEST_F(LayoutTest, OtherPagesAreCentred) {
  PFNWP proc = nullptr;
  ASSERT_EQ(DosQueryProcAddr(hmod, 0, "MMSETUPPAGEDLGPROC2", reinterpret_cast<void**>(&proc)),
            NO_ERROR);
  const HWND book = WinCreateWindow(HWND_DESKTOP, WC_NOTEBOOK, "", 0x844, 0, 0, 900, 700,
                                    HWND_DESKTOP, HWND_TOP, 200, nullptr, nullptr);
  ASSERT_NE(book, NULLHANDLE);
  page = WinLoadDlg(book, book, proc, hmod, IDD_PRODUCT, nullptr);
  ASSERT_NE(page, NULLHANDLE);
  const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(0x0141, 2)));
  WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
  WinShowWindow(book, TRUE);
  const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, IDD_PRODUCT);
  ASSERT_NE(t, nullptr);
  const pm::PixelRect size = pm::dialogUnitsToPixels(0, 0, t->cx, t->cy);
  ASSERT_FALSE(t->items.empty());
  const DLGITEM& first = t->items.front();
  const Rect h = templated(hmod, IDD_PRODUCT, first.id);
  const auto centred = [&] {
    const Rect area = placeOf(page);
    const LONG dx = std::max<LONG>(0, (area.cx - size.cx) / 2),
               dy = std::max<LONG>(0, (area.cy - size.cy) / 2);
    return area.cx > size.cx &&
           placeOf(WinWindowFromID(page, first.id)) == Rect{h.x + dx, h.y + dy, h.cx, h.cy};
  };
  EXPECT_TRUE(pumpUntil(centred)) << placeOf(page) << " "
                                  << placeOf(WinWindowFromID(page, first.id));
  WinSetWindowPos(book, HWND_TOP, 0, 0, 1300, 900, SWP_SIZE);
  EXPECT_TRUE(pumpUntil(centred)) << "again after a new size: "
                                  << placeOf(WinWindowFromID(page, first.id));
  WinDestroyWindow(book);
  page = NULLHANDLE;
}

}  // namespace
