// Insertion into a host's notebook, as the Multimedia Setup program calls it: after the host's
// own page, with the texts and page styles of the language the code page asks for.
#include <string>

#include "tests/pages_fixture.h"

namespace {

std::string bookText(HWND book, ULONG msg, ULONG page) {
  char buf[400] = "";
  BOOKTEXT bt{buf, sizeof buf};
  WinSendMsg(book, msg, MPFROMLONG(page), MPFROMP(&bt));
  return buf;
}

std::string windowText(HWND hwnd) {
  char buf[400] = "";
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

class InsertTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    if (HasFatalFailure()) return;
    openNotebook();
  }
  void TearDown() override {
    closeNotebook();
    // The language flag lives for the process: leave it English for the tests after this one.
    useLanguage(Language::English);
    openNotebook();
    insert(&host);
    closeNotebook();
    PagesFixture::TearDown();
  }
  void openNotebook() {
    frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Waveform audio", WS_VISIBLE, 0, 0, 640, 560, HWND_DESKTOP,
                            HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(frame, NULLHANDLE);
    book = WinCreateWindow(frame, WC_NOTEBOOK, "", BKS_TABBEDDIALOG | BKS_MAJORTABTOP | BKS_BACKPAGESTR, 10, 10, 620,
                           540, frame, HWND_TOP, 200, nullptr, nullptr);
    ASSERT_NE(book, NULLHANDLE);
    WinShowWindow(book, TRUE);
    // The host's own page comes first.
    hostPage = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                     MPFROM2SHORT(BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
    WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(hostPage), MPFROMP("Waveform"));
    host = {0, book};
  }
  void closeNotebook() {
    if (frame != NULLHANDLE) WinDestroyWindow(frame);
    frame = book = NULLHANDLE;
  }
  ULONG pageAfter(ULONG id) const {
    return LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0)));
  }
  HWND windowOf(ULONG id) const { return HWNDFROMMP(WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(id), nullptr)); }
  USHORT styleOf(ULONG id) const { return SHORT1FROMMR(WinSendMsg(book, BKM_QUERYPAGESTYLE, MPFROMLONG(id), nullptr)); }

  HWND frame = NULLHANDLE;
  HWND book = NULLHANDLE;
  ULONG hostPage = 0;
  SetupHostRecord host{};
};

struct LanguageCase {
  Language language;
  USHORT setupDialog;
  USHORT productDialog;
  const char* name;
  const char* productStatus;
  const char* productTab;
  const char* setupFrameText;  // the group box around the settings
};

constexpr LanguageCase kLanguages[] = {
    {Language::English, IDD_SETUP, IDD_PRODUCT, "PCM Audio", "4 of 4", "Product Information", "PCM File Setup"},
    {Language::JapaneseLocale, IDD_SETUP_JA, IDD_PRODUCT_JA, "PCMオーディオ", "4ページ中の4ページ目", "製品情報",
     "PCMファイル設定"},
    // A Japanese code page that is only prepared counts as well.
    {Language::JapanesePrepared, IDD_SETUP_JA, IDD_PRODUCT_JA, "PCMオーディオ", "4ページ中の4ページ目", "製品情報",
     "PCMファイル設定"},
};

TEST_F(InsertTest, TwoPagesAfterTheHostsOwnInEachLanguage) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.name + std::string(" / ") + c.productTab);
    closeNotebook();
    clearProfile();
    openNotebook();
    useLanguage(c.language);
    const HWND setup = insert(&host);
    ASSERT_NE(setup, NULLHANDLE);
    pump();

    EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, nullptr, nullptr)), 3u);
    const ULONG setupId = pageAfter(hostPage);
    const ULONG productId = pageAfter(setupId);
    ASSERT_NE(setupId, 0u);
    ASSERT_NE(productId, 0u);
    EXPECT_EQ(windowOf(setupId), setup);
    const HWND product = windowOf(productId);
    ASSERT_NE(product, NULLHANDLE);

    EXPECT_EQ(WinQueryWindowULong(setup, QWS_ID), c.setupDialog);
    EXPECT_EQ(WinQueryWindowULong(product, QWS_ID), c.productDialog);
    EXPECT_EQ(styleOf(setupId), BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE);
    EXPECT_EQ(styleOf(productId), BKA_STATUSTEXTON | BKA_MINOR | BKA_AUTOPAGESIZE);

    EXPECT_EQ(bookText(book, BKM_QUERYTABTEXT, setupId), c.name);
    EXPECT_EQ(bookText(book, BKM_QUERYSTATUSLINETEXT, setupId), c.name);
    EXPECT_EQ(windowText(setup), c.name);
    EXPECT_EQ(bookText(book, BKM_QUERYTABTEXT, productId), c.productTab);
    EXPECT_EQ(bookText(book, BKM_QUERYSTATUSLINETEXT, productId), c.productStatus);
    EXPECT_EQ(windowText(product), c.productTab);

    const PageView view{setup};
    EXPECT_EQ(view.text(IDC_SETUP_FRAME), c.setupFrameText);
    // Inserted under a Japanese code page, the page's own default name is the Japanese one.
    EXPECT_EQ(view.text(IDC_NAME), c.name);
  }
}

// A saved name becomes tab, status line and window text, as it is.
TEST_F(InsertTest, StoredNameIsTheSetupPagesTitle) {
  for (const std::string& name : {std::string("Sampler files"), std::string(), std::string(259, 'n'),
                                 std::string("サンプラー")}) {
    SCOPED_TRACE(name.size());
    closeNotebook();
    openNotebook();
    store("TELVASET_TITLE", name);
    const HWND setup = insert(&host);
    ASSERT_NE(setup, NULLHANDLE);
    const ULONG setupId = pageAfter(hostPage);
    EXPECT_EQ(bookText(book, BKM_QUERYTABTEXT, setupId), name);
    EXPECT_EQ(bookText(book, BKM_QUERYSTATUSLINETEXT, setupId), name);
    EXPECT_EQ(windowText(setup), name);
    EXPECT_EQ(PageView{setup}.text(IDC_NAME), name);
  }
}

// The pages live as long as the notebook: the product page refuses to close, and closing the
// notebook makes the settings page store what the user changed on it.
TEST_F(InsertTest, PagesGoWithTheirNotebook) {
  const HWND setup = insert(&host);
  ASSERT_NE(setup, NULLHANDLE);
  const HWND product = windowOf(pageAfter(pageAfter(hostPage)));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(product, WM_CLOSE, nullptr, nullptr)), 0u);
  pump();
  EXPECT_TRUE(WinIsWindow(hab, product));
  EXPECT_TRUE(WinIsWindowVisible(frame));

  PageView{setup}.setText(IDC_FREQUENCY, "22050");
  PageView{setup}.setCheck(IDC_GET_FORMATS, false);
  EXPECT_EQ(stored("FREQUENCY"), std::nullopt);
  closeNotebook();
  EXPECT_FALSE(WinIsWindow(hab, setup));
  EXPECT_EQ(stored("FREQUENCY"), "22050");
  EXPECT_EQ(stored("READ_ANALIZEP"), "0");
  EXPECT_EQ(stored("BITS"), std::nullopt) << "a value only shown was stored";
}

TEST_F(InsertTest, NoPagesWithoutAHost) {
  EXPECT_EQ(insert(nullptr), NULLHANDLE);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, nullptr, nullptr)), 1u);
}

}  // namespace
