// The notebook: pages in order with their tabs, status lines and windows.
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include "fixture.h"

namespace {

std::string bookText(HWND book, ULONG msg, ULONG page) {
  char buf[128] = "";
  BOOKTEXT bt{buf, sizeof buf};
  WinSendMsg(book, msg, MPFROMLONG(page), MPFROMP(&bt));
  return buf;
}

QStringList tabs(QTabBar* bar) {
  QStringList l;
  for (int i = 0; i < bar->count(); ++i) l << bar->tabText(i);
  return l;
}

class NotebookTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Book", WS_VISIBLE, 0, 0, 640, 520, HWND_DESKTOP, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(frame, NULLHANDLE);
    book = WinCreateWindow(frame, WC_NOTEBOOK, "", BKS_TABBEDDIALOG | BKS_MAJORTABTOP | BKS_BACKPAGESTR, 10, 10, 620, 500,
                           frame, HWND_TOP, 200, nullptr, nullptr);
    ASSERT_NE(book, NULLHANDLE);
    WinSetWindowBits(book, QWL_STYLE, WS_SYNCPAINT, WS_SYNCPAINT);
    WinShowWindow(book, TRUE);
  }
  void TearDown() override {
    WinDestroyWindow(frame);
    PmFixture::TearDown();
  }
  struct PageSpec {
    USHORT style;
    const char* tab;
    const char* status;
  };
  ULONG addPage(const PageSpec& p, HWND* window) {
    *window = WinLoadSecondaryWindow(book, book, nullptr, hmod, testdlg::kDialogId, nullptr);
    const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(p.style, BKA_LAST)));
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(p.status));
    WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(p.tab));
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(*window));
    WinSetWindowText(*window, p.status);
    return id;
  }
  HWND frame = NULLHANDLE;
  HWND book = NULLHANDLE;
};

TEST_F(NotebookTest, ThreePagesWithTabsStatusLinesAndWindows) {
  constexpr USHORT major = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;
  constexpr USHORT minor = BKA_STATUSTEXTON | BKA_MINOR | BKA_AUTOPAGESIZE;
  const PageSpec specs[] = {
      {major, "PCM File Analizer(~1)", "page 1 of 3"},
      {major, "LOG(~2)", "page 2 of 3"},
      {minor, "Product Information", "4 of 4"},
  };
  ULONG ids[3];
  HWND windows[3];
  for (int i = 0; i < 3; ++i) ids[i] = addPage(specs[i], &windows[i]);
  pump();

  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, nullptr, nullptr)), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(ids[i], 0u);
    EXPECT_EQ(bookText(book, BKM_QUERYTABTEXT, ids[i]), specs[i].tab);
    EXPECT_EQ(bookText(book, BKM_QUERYSTATUSLINETEXT, ids[i]), specs[i].status);
    EXPECT_EQ(HWNDFROMMP(WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(ids[i]), nullptr)), windows[i]);
    EXPECT_EQ(WinQueryWindow(windows[i], QW_PARENT), book);
  }
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_FIRST, 0))), ids[0]);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(ids[0]), MPFROM2SHORT(BKA_NEXT, 0))), ids[1]);

  // The first page is on top, fills the page area, and shows its status line; "~" marks the
  // tab's mnemonic.
  QWidget* bw = pm::widgetOf(book);
  auto bars = bw->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(bars.size(), 2);
  EXPECT_EQ(tabs(bars[0]), (QStringList{"PCM File Analizer(&1)", "LOG(&2)"}));
  EXPECT_TRUE(WinIsWindowVisible(windows[0]));
  EXPECT_FALSE(WinIsWindowVisible(windows[1]));
  EXPECT_FALSE(WinIsWindowVisible(windows[2]));
  const QLabel* status = bw->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "page 1 of 3");
  SWP swp{};
  WinQueryWindowPos(windows[0], &swp);
  EXPECT_EQ(swp.cx, pm::widgetOf(windows[0])->parentWidget()->width());
  EXPECT_GT(swp.cy, 300);

  // The product page's minor tab belongs to the section of the LOG page.
  WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[2]), nullptr);
  pump();
  EXPECT_TRUE(WinIsWindowVisible(windows[2]));
  EXPECT_FALSE(WinIsWindowVisible(windows[0]));
  EXPECT_EQ(status->text(), "4 of 4");
  EXPECT_EQ(bars[0]->currentIndex(), 1);
  EXPECT_TRUE(bars[1]->isVisibleTo(bw));
  EXPECT_EQ(tabs(bars[1]), QStringList{"Product Information"});

  // Choosing a major tab turns to its page.
  bars[0]->setCurrentIndex(0);
  pump();
  EXPECT_TRUE(WinIsWindowVisible(windows[0]));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))), ids[0]);

  // A Japanese page name cut to 259 bytes by a profile buffer keeps its whole characters.
  std::string name;
  while (name.size() < 259) name += "\xE9\x9F\xB3";  // 音
  name.resize(259);
  WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(ids[0]), MPFROMP(name.c_str()));
  char tab[300] = "";
  BOOKTEXT bt{tab, sizeof tab};
  WinSendMsg(book, BKM_QUERYTABTEXT, MPFROMLONG(ids[0]), MPFROMP(&bt));
  EXPECT_EQ(std::string(tab), name.substr(0, 258));
  // A buffer too small for the whole text gets whole characters too.
  char small[5] = "";
  BOOKTEXT sbt{small, sizeof small};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYTABTEXT, MPFROMLONG(ids[0]), MPFROMP(&sbt))), 3);
  EXPECT_EQ(std::string(small), "\xE9\x9F\xB3");

  // Pages go with their notebook; their handles are then refused.
  WinDestroyWindow(book);
  for (HWND w : windows) EXPECT_FALSE(WinDestroyWindow(w));
}

// Pages turned the way a user turns them: clicks on the tabs, and the arrow keys on a tab row.
TEST_F(NotebookTest, ClickedTabsTurnToTheirPages) {
  constexpr USHORT major = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;
  constexpr USHORT minor = BKA_STATUSTEXTON | BKA_MINOR | BKA_AUTOPAGESIZE;
  struct Book {
    const char* what;
    std::vector<USHORT> styles;
  };
  // Multimedia Setup's notebook (its device page, the settings page, the product page on a minor
  // tab), four major pages as in the standalone program, and a section of two minor pages.
  const Book books[] = {
      {"setup notebook", {major, major, minor}},
      {"four major pages", {major, major, major, major}},
      {"two minor pages", {major, minor, minor, major}},
  };
  for (const Book& b : books) {
    SCOPED_TRACE(b.what);
    std::vector<ULONG> ids;
    std::vector<HWND> windows(b.styles.size());
    for (size_t i = 0; i < b.styles.size(); ++i) {
      const std::string name = "page " + std::to_string(i + 1);
      ids.push_back(addPage({b.styles[i], name.c_str(), name.c_str()}, &windows[i]));
    }
    pump();
    QWidget* bw = pm::widgetOf(book);
    auto bars = bw->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(bars.size(), 2);
    const auto top = [&] { return LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))); };
    // The tab of page i: its row and its place in the row as the row shows now.
    const auto tabOf = [&](size_t i) -> std::pair<QTabBar*, int> {
      QTabBar* bar = (b.styles[i] & BKA_MAJOR) ? bars[0] : bars[1];
      for (int t = 0; t < bar->count(); ++t)
        if (bar->tabText(t) == QString::fromStdString("page " + std::to_string(i + 1))) return {bar, t};
      return {nullptr, -1};
    };
    const auto clickPage = [&](size_t i) {
      auto [bar, t] = tabOf(i);
      ASSERT_NE(bar, nullptr) << "page " << i + 1 << " has no tab in sight";
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(t).center());
      pump();
    };
    const auto expectOnTop = [&](size_t i) {
      EXPECT_EQ(top(), ids[i]) << "page " << i + 1;
      for (size_t k = 0; k < windows.size(); ++k) EXPECT_EQ(WinIsWindowVisible(windows[k]), k == i) << "page " << k + 1;
    };
    // Every page from every other, back and forth: a tab that is already current turns too.
    for (size_t from = 0; from < ids.size(); ++from)
      for (size_t to = 0; to < ids.size(); ++to) {
        WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[from]), nullptr);
        pump();
        if (!tabOf(to).first) continue;  // a minor tab of another section is not shown
        clickPage(to);
        expectOnTop(to);
      }
    // The arrow keys move along a row of tabs.
    WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[0]), nullptr);
    pump();
    QTest::keyClick(bars[0], Qt::Key_Right);
    pump();
    size_t nextMajor = 1;
    while (!(b.styles[nextMajor] & BKA_MAJOR)) ++nextMajor;
    expectOnTop(nextMajor);
    for (ULONG id : ids) WinSendMsg(book, BKM_DELETEPAGE, MPFROMLONG(id), nullptr);
    for (HWND w : windows) WinDestroyWindow(w);
  }
}

// The row of minor tabs shows which page is on top: none of its tabs while the section's major
// page shows.
TEST_F(NotebookTest, TheMinorRowShowsWhetherItsPageIsOnTop) {
  constexpr USHORT major = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;
  constexpr USHORT minor = BKA_STATUSTEXTON | BKA_MINOR | BKA_AUTOPAGESIZE;
  HWND w[2];
  const ULONG settings = addPage({major, "PCM Audio", "PCM Audio"}, &w[0]);
  const ULONG product = addPage({minor, "Product Information", "4 of 4"}, &w[1]);
  pump();
  auto bars = pm::widgetOf(book)->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(bars.size(), 2);
  const auto look = [&](ULONG page) {
    WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(page), nullptr);
    pump();
    return bars[1]->grab().toImage();
  };
  const QImage onMajor = look(settings);
  const QImage onMinor = look(product);
  EXPECT_NE(onMajor, onMinor);
  EXPECT_EQ(look(settings), onMajor);
}

TEST_F(NotebookTest, InsertionOrder) {
  const ULONG a = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
  const ULONG b = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(BKA_MAJOR, BKA_FIRST)));
  const ULONG c = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPFROMLONG(b), MPFROM2SHORT(BKA_MAJOR, BKA_NEXT)));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPFROMLONG(999999), MPFROM2SHORT(BKA_MAJOR, BKA_NEXT))), 0u);
  ULONG order[3];
  order[0] = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_FIRST, 0)));
  order[1] = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(order[0]), MPFROM2SHORT(BKA_NEXT, 0)));
  order[2] = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(order[1]), MPFROM2SHORT(BKA_NEXT, 0)));
  EXPECT_EQ(order[0], b);
  EXPECT_EQ(order[1], c);
  EXPECT_EQ(order[2], a);
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(999999), MPFROMP("x"))));
}

}  // namespace
