// Help: the library found by name, WM_HELP from F1 and from a help button opening the window.
#include <QTest>
#include <QTextBrowser>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "pm/help.h"
#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

using namespace testdlg;

namespace {

namespace fs = std::filesystem;

// The fixture writes a small guide into a scratch directory, puts that directory on LIBPATH and
// loads the test dialog with HelpProc as its window procedure. A help request reaches HelpProc as
// WM_HELP; it records the sender's id in helpFrom and asks the instance in helpOfPage to show its
// contents. Both are globals because a window procedure gets no pointer to the fixture. A test
// therefore has to store its instance in helpOfPage before it triggers help, and TearDown clears
// it again.
HWND helpOfPage = NULLHANDLE;
std::vector<USHORT> helpFrom;

MRESULT EXPENTRY HelpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_HELP) {
    helpFrom.push_back(SHORT1FROMMP(mp1));
    if (helpOfPage) WinSendMsg(helpOfPage, HM_HELP_CONTENTS, nullptr, nullptr);
    // WM_HELP ends here and does not go on to the default procedure, so one request adds exactly
    // one entry to helpFrom.
    return MRFROMLONG(1);
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

class HelpTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    helpFrom.clear();
    ASSERT_FALSE(dir.empty());
    // The library name leads to this guide: PMHELP.INF is found as pmhelp.md.
    std::ofstream(dir / "pmhelp.md") << "# Contents\n\nHow to use the test dialog.\n";
    const char* libpath = std::getenv("LIBPATH");
    // The scratch directory goes first and the earlier path stays behind it. An unset LIBPATH is
    // taken as empty text, because a null pointer cannot be appended to a string.
    env_.set("LIBPATH", dir.string() + ":" + (libpath != nullptr ? libpath : ""));
    dlg = WinLoadSecondaryWindow(HWND_DESKTOP, HWND_DESKTOP, HelpProc, hmod, kDialogId, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
  }
  void TearDown() override {
    // The instance goes before the dialog it serves, and the handle is zeroed so that the next
    // test's HelpProc does not send to a destroyed window.
    if (helpOfPage) WinDestroyHelpInstance(helpOfPage);
    helpOfPage = NULLHANDLE;
    WinDestroyWindow(dlg);
    env_.restore();
    PmFixture::TearDown();
  }
  HWND create(const char* library) {
    char title[] = "HELP FOR TEST";
    HELPINIT hi{};
    hi.cb = 44;
    hi.phtHelpTable = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(0xFFFF0001u));
    hi.pszHelpWindowTitle = title;
    hi.pszHelpLibraryName = const_cast<PSZ>(library);
    const HWND h = WinCreateHelpInstance(hab, &hi);
    // Kept apart from the handle, so that a test which gets NULLHANDLE can also check the reason.
    returnCode = hi.ulReturnCode;
    return h;
  }
  // Must stay declared before dir, which is initialised from it; members are built in the order of
  // their declaration.
  testsupport::ScratchDir scratch_{{}, "help"};
  fs::path dir = scratch_.path();
  testsupport::EnvGuard env_;
  HWND dlg = NULLHANDLE;
  ULONG returnCode = 0;
};

TEST_F(HelpTest, F1AndTheHelpButtonOpenTheContents) {
  helpOfPage = create("PMHELP.INF");
  ASSERT_NE(helpOfPage, NULLHANDLE);
  EXPECT_EQ(returnCode, 0u);
  EXPECT_TRUE(WinAssociateHelpInstance(helpOfPage, dlg));
  auto* browser = qobject_cast<QTextBrowser*>(pm::widgetOf(helpOfPage));
  ASSERT_NE(browser, nullptr);
  EXPECT_FALSE(browser->isVisible());

  QWidget* entry = pm::widgetOf(WinWindowFromID(dlg, kEntry));
  entry->setFocus();
  QTest::keyClick(entry, Qt::Key_F1);
  pump();
  EXPECT_EQ(helpFrom, std::vector<USHORT>{kEntry});
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(browser->windowTitle(), "HELP FOR TEST");
  EXPECT_TRUE(browser->toPlainText().contains("How to use the test dialog."));

  // Hidden again, so that the visible window below can only come from the button's request.
  browser->hide();
  WinSendDlgItemMsg(dlg, kHelp, BM_CLICK, nullptr, nullptr);
  pump();
  EXPECT_EQ(helpFrom.size(), 2u);
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(WinQueryHelpInstance(WinWindowFromID(dlg, kEntry)), helpOfPage);
}

TEST_F(HelpTest, OpensOverTheMiddleOfItsWindowInThePagesLanguage) {
  // The pages are Japanese when a Japanese code page is merely prepared; so is their guide.
  std::ofstream(dir / "pmhelp.ja.md") << "# 目次\n\nテストダイアログの使い方。\n";
  {
    // The guard lives only in this block, so the setting covers the creation of the instance and
    // not the later request for the contents.
    const testsupport::EnvGuard prepared("TELVA_CODEPAGES", "850,932");
    helpOfPage = create("PMHELP.INF");
  }
  ASSERT_NE(helpOfPage, NULLHANDLE);
  ASSERT_TRUE(WinAssociateHelpInstance(helpOfPage, dlg));

  WinSetWindowPos(dlg, HWND_TOP, 300, 200, 0, 0, SWP_MOVE);
  pump();
  WinSendMsg(helpOfPage, HM_HELP_CONTENTS, nullptr, nullptr);
  pump();
  auto* browser = qobject_cast<QTextBrowser*>(pm::widgetOf(helpOfPage));
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("テストダイアログの使い方。")));
  const QPoint middle = pm::widgetOf(dlg)->frameGeometry().center();
  // The distance is the sum of both offsets: 5 across and 3 down make 8 and pass, 5 and 4 make 9
  // and fail.
  EXPECT_LE((browser->frameGeometry().center() - middle).manhattanLength(), 8);  // frame margins aside
}

TEST_F(HelpTest, MissingLibraryGivesNoInstance) {
  EXPECT_EQ(create("NOSUCHHELP.INF"), NULLHANDLE);
  EXPECT_EQ(returnCode, HMERR_NO_LIBRARY);
  EXPECT_FALSE(WinAssociateHelpInstance(0x7FFFFFF, dlg));
}

}  // namespace
