// The notebook: pages in order with their tabs, status lines and windows.
#include <QLabel>
#include <QTabBar>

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

  // Pages go with their notebook; their handles are then refused.
  WinDestroyWindow(book);
  for (HWND w : windows) EXPECT_FALSE(WinDestroyWindow(w));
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
