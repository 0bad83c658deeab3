// The standalone program run in the test's own process: its start-up, the pages of its
// notebook, the files of its command line, its window position and the load failure box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "iop_env.h"
#include "pm/closer.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "testsupport/env_guard.h"
#include "testsupport/locale_guard.h"

namespace {

// Runs the program in the test process: each test builds an argument list, lets HostStart make the
// windows, and reads them back through item texts, notebook queries and window positions. Work
// that HostStart or a button only posts is done while pump or HostRun dispatches messages, so the
// tests pump before they look. A host ends with HostRun and then HostShutdown, after which its
// record may not be used. The settings store and files are shared by the whole suite, with the
// settings cleared before each test.
constexpr USHORT kAnalyzerFileName = 531;

class TelvascoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = iopenv::testWorld();
  }
  static void TearDownTestSuite() { world_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(world_->registered());
    world_->clearSettings();
    std::filesystem::create_directories(world_->file("work"));
    env_.set("MMWORKPATH", world_->file("work").string());
    // One second of 16-bit stereo silence with a little noise, as a headerless file.
    std::vector<unsigned char> bytes(176400);
    // Since 37 leaves 5 when divided by 16, the bytes run 0, 5, 10, 15, 4 and so on, repeating
    // after 16. Both files are the same in every run, with no random source.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 37) & 0x0F);
    for (const char* name : {"first.pcm", "second.pcm"}) iopenv::writeFileBytes(world_->file(name), bytes);
  }

  // Starts the program with these arguments (the program name first).
  HostState* start(std::vector<std::string> args, const PCSZ* modules = kPageModuleNames) {
    // The argument pointers lead into the strings of args_, so both vectors are members that
    // outlive this call, and args_ may not change once argv_ is filled. The closing null is not
    // counted: two arguments give argc 2 and three entries.
    args_ = std::move(args);
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    return HostStart(static_cast<int>(args_.size()), argv_.data(), modules);
  }
  // Closes it as its close button does and runs its shutdown.
  static void close(HostState* h) {
    // Posted rather than sent, so that the close is handled inside HostRun, which returns only at
    // WM_QUIT. A test with an unsaved take cannot use this helper unattended, because the question
    // would wait for an answer.
    if (h->hwndFrame) WinPostMsg(h->hwndFrame, WM_CLOSE, nullptr, nullptr);
    HostRun(h);
    HostShutdown(h);
  }
  static void pump(HostState* h, ULONG ms) { pm::pumpMessages(h->hab, ms); }

  static std::string text(HWND hwnd, USHORT id) {
    char buf[300] = "";
    WinQueryDlgItemText(hwnd, id, sizeof buf, buf);
    return buf;
  }
  // The message is a parameter, so one helper reads both tab texts and status lines. Pages are
  // addressed by their notebook ids, and BOOKTEXT carries the buffer and its size for the reply.
  static std::vector<std::string> tabs(HWND notebook, const HostState* h, USHORT query) {
    std::vector<std::string> v;
    for (ULONG k = 0; k < 4; ++k) {
      char buf[100] = "";
      BOOKTEXT bt{buf, sizeof buf};
      WinSendMsg(notebook, query, MPFROMLONG(h->aulPageId[k]), MPFROMP(&bt));
      v.emplace_back(buf);
    }
    return v;
  }

  static std::string file(const char* name) { return world_->file(name).string(); }

  testsupport::LocaleGuard locale_{"C.UTF-8"};
  testsupport::EnvGuard env_;

 private:
  static inline std::unique_ptr<iopenv::World> world_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(TelvascoTest, NotebookHoldsTheFourPagesWithTabsAndStatusLinesInBothLanguages) {
  struct Case {
    const char* lang;
    std::vector<std::string> tabs;
    std::string firstStatus;
  };
  const Case cases[] = {
      {"C.UTF-8", {"PCM File Analizer(~1)", "LOG(~2)", "Setup(~3)", "Product Info(~4)"}, "page 1 of 4"},
      {"ja_JP.UTF-8", {"PCMファイル解析(~1)", "ログ(~2)", "PCM転送設定(~3)", "製品情報(~4)"}, "4ページ中の1ページ"},
  };
  for (const Case& c : cases) {
    // Switched while no host is running, so that the whole start-up sees the new language.
    locale_.use(c.lang);
    HostState* h = start({"telvasco"});
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->hwndFrame, NULLHANDLE);
    for (ULONG k = 0; k < 4; ++k) EXPECT_NE(h->ahwndPage[k], NULLHANDLE) << c.lang << " page " << k + 1;
    EXPECT_EQ(tabs(h->hwndNotebook, h, BKM_QUERYTABTEXT), c.tabs) << c.lang;
    EXPECT_EQ(tabs(h->hwndNotebook, h, BKM_QUERYSTATUSLINETEXT)[0], c.firstStatus) << c.lang;
    char title[100] = "";
    WinQueryWindowText(h->hwndFrame, sizeof title, title);
    EXPECT_STREQ(title, "RIR Odiza Vazav & Adirazed");
    EXPECT_EQ(text(h->hwndFrame, 1501), "RIR Odiza Vazav & Adirazed");
    close(h);
  }
}

TEST_F(TelvascoTest, OnlyArgumentsThatAreNotOptionsReachTheAnalyzerAndTheFirstFileOpens) {
  struct Case {
    std::vector<std::string> args;
    std::string opened;
  };
  const Case cases[] = {
      {{"telvasco", "/x", file("first.pcm"), "-y"}, file("first.pcm")},
      {{"telvasco", file("first.pcm"), file("second.pcm")}, file("first.pcm")},
      {{"telvasco", "-x", "/y"}, "NEW FILE"},
      // A path relative to the working directory is handed on as it is.
      {{"telvasco", "-q", "relative.pcm"}, "relative.pcm"},
  };
  for (const Case& c : cases) {
    HostState* h = start(c.args);
    ASSERT_NE(h, nullptr);
    // The file name reaches the analyzer as a posted message, so its field still shows the old
    // text until the loop has run. SetUp makes no relative.pcm: that case checks the name handed
    // on, not a successful read.
    pump(h, 300);
    EXPECT_EQ(text(h->ahwndPage[0], kAnalyzerFileName), c.opened) << c.args.size() << " arguments";
    close(h);
  }
}

// Closing with a take that was never saved asks first; going back keeps the window. A close by
// a signal asks nothing, keeps the take in the work path and says where.
TEST_F(TelvascoTest, AnUnsavedTakeIsAskedAboutBeforeTheWindowCloses) {
  constexpr USHORT kStatus = 518, kRec = 539, kStop = 528;
  env_.set("TELVA_AUDIO", "null");
  HostState* h = start({"telvasco"});
  ASSERT_NE(h, nullptr);
  const HWND analyzer = h->ahwndPage[0];
  // Gives up after 1000 rounds of 10 ms, about ten seconds. The condition is tested once more at
  // the end, so one met during the last round still counts.
  const auto until = [&](auto ready) {
    for (int i = 0; i < 1000 && !ready(); ++i) pump(h, 10);
    return ready();
  };
  const auto press = [&](USHORT id) {
    WinSendMsg(analyzer, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  };
  pump(h, 300);
  press(kRec);
  ASSERT_TRUE(until([&] { return text(analyzer, kStatus) == "AUDIO RECOARDING"; }))
      << text(analyzer, kStatus);
  // Lets the recording run for a moment, so that Stop has a take to end.
  pump(h, 200);
  press(kStop);
  ASSERT_TRUE(until([&] { return text(analyzer, kStatus) == "READY"; })) << text(analyzer, kStatus);
  std::filesystem::path take;
  // The rest of the take's name is not known here, so it is found by its prefix. Without a match
  // the path stays empty and the assertion below fails.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file("work"))))
    if (e.path().filename().string().starts_with("TEMPTELV-")) take = e.path();
  ASSERT_TRUE(std::filesystem::exists(take)) << "the take is in the work path";

  std::string asked;
  QTimer poll;
  poll.setInterval(20);
  // The question runs a modal loop inside pump, so only a timer can answer it from this thread. It
  // stops at the first box, leaving any later question unanswered.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll.stop();
      asked = box->text().toStdString();
      box->button(QMessageBox::Cancel)->click();
    }
  });
  poll.start();
  WinPostMsg(h->hwndFrame, WM_CLOSE, nullptr, nullptr);
  ASSERT_TRUE(until([&] { return !asked.empty(); }));
  // Gives a wrongly continued close time to take effect before the window is checked.
  pump(h, 100);
  EXPECT_TRUE(WinIsWindowVisible(h->hwndFrame)) << "the user went back";
  EXPECT_TRUE(std::filesystem::exists(take));

  // The timer has stopped by now, so a question would keep HostRun from returning: its return
  // shows that none was asked.
  WinPostMsg(h->hwndFrame, WM_CLOSE, MPFROMLONG(pm::kCloseBySignal), nullptr);
  testing::internal::CaptureStderr();
  HostRun(h);
  HostShutdown(h);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("kept in " + take.string()),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(take));
  // The work path is shared by the suite and SetUp clears only settings, so a take left here would
  // still be there for later tests.
  std::filesystem::remove(take);
}

TEST_F(TelvascoTest, WindowReopensWhereItWasClosed) {
  HostState* h = start({"telvasco"});
  ASSERT_NE(h, nullptr);
  WinSetWindowPos(h->hwndFrame, HWND_TOP, 40, 60, 640, 520, SWP_MOVE | SWP_SIZE);
  pump(h, 50);
  SWP before{};
  // The position is read back instead of assuming 40, 60, 640 and 520, as the window system may
  // adjust what was asked for.
  WinQueryWindowPos(h->hwndFrame, &before);
  close(h);

  // SetUp does not run between the two starts, so the settings written by the first close are
  // still there.
  h = start({"telvasco"});
  ASSERT_NE(h, nullptr);
  pump(h, 50);
  SWP after{};
  WinQueryWindowPos(h->hwndFrame, &after);
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.cy, before.cy);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  // The notebook follows the frame's size by the placement rule.
  SWP book{};
  WinQueryWindowPos(h->hwndNotebook, &book);
  // A frame 640 wide, for example, must hold a notebook 620 wide.
  EXPECT_EQ(book.cx, after.cx - 20);
  close(h);
}

TEST_F(TelvascoTest, MissingPageLibraryShowsTheLoadFailureBoxAndEndsWithoutAWindow) {
  std::string shownText;
  std::string shownCaption;
  // The box is modal: read it and press its button once it shows.
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  // Must be running before HostStart, which does not return until the box has been dismissed.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shownText = box->text().toStdString();
      shownCaption = box->windowTitle().toStdString();
      box->accept();
    }
  });
  timer->start(50);
  const PCSZ missing[] = {"NOSUCHPG.DLL", "NOSUCHPG", nullptr};
  HostState* h = start({"telvasco", file("first.pcm")}, missing);
  timer->stop();
  delete timer;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->hwndFrame, NULLHANDLE);
  // The text names a fixed library, whatever names were tried, so the NOSUCHPG entries do not
  // appear in it.
  EXPECT_EQ(shownText, "TELVAIOP.DLL - ACCESS DENIED. THE APPLICATION (RIR Odiza Vazav & Adirazed) WAS ABORTED.");
  EXPECT_EQ(shownCaption, "DLL LOAD ERROR");
  // HostRun is left out: there is no frame whose WM_CLOSE could post WM_QUIT.
  HostShutdown(h);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
