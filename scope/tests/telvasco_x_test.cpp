// telvasco under a virtual X server, used with a real mouse: xdotool clicks the analyzer's
// buttons and the question's, and the window is closed the way a window manager's close button
// closes it (WM_DELETE_WINDOW). Each test runs again in a process of its own under xvfb-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "iop_env.h"
#include "modal_answers.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "prf/prf.h"
#include "testsupport/env_guard.h"
#include "testsupport/locale_guard.h"
#include "testsupport/programs.h"
#include "wave_files.h"

bool closeAsTheWindowManagerDoes(unsigned long window);

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnderX = "TELVA_TELVASCO_UNDER_X";
constexpr USHORT kStatus = 518, kRec = 539, kStop = 528, kSave = 546, kFileTypes = 564;

using testsupport::onPath;

pid_t spawn(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  return testsupport::startProgram(args, out.string());
}

// A real click of the X server's mouse at the middle of a widget. It is sent from a program of
// its own while this process goes on dispatching, so a click that opens a modal window returns.
void clickAt(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, w->rect().center());
  const pid_t pid = spawn({"xdotool", "mousemove", "--window", std::to_string(top->winId()),
                           std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  ASSERT_GT(pid, 0);
  // Reaped once it has clicked; the window thread dispatches the click meanwhile.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(2000);
  }
  ADD_FAILURE() << "xdotool did not end";
}

// WM_DELETE_WINDOW to a top-level window (x_close.cpp).
void closeAsTheWindowManagerDoes(QWidget* frame) {
  ASSERT_TRUE(::closeAsTheWindowManagerDoes(static_cast<unsigned long>(frame->winId())));
}

class TelvascoUnderX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = iopenv::testWorld(); }
  static void TearDownTestSuite() { world_.reset(); }

  // Outside the X server: runs this test again under one and takes its verdict.
  bool runUnderX() {
    if (getenv(kUnderX)) return false;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (!onPath("xvfb-run") || !onPath("xdotool")) {
      skipped_ = true;
      return true;
    }
    char self[4096] = "";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    self[n > 0 ? n : 0] = '\0';
    const fs::path out = world_->file("under-x-" + name + ".txt");
    env_.set(kUnderX, "1");
    env_.set("QT_QPA_PLATFORM", "xcb");
    const pid_t pid = spawn({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self,
                             "--gtest_filter=TelvascoUnderX." + name},
                            out);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    env_.unset(kUnderX);
    env_.set("QT_QPA_PLATFORM", "offscreen");
    const std::vector<unsigned char> bytes = iopenv::readFileBytes(out);
    const std::string said(bytes.begin(), bytes.end());
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
    return true;
  }

  void SetUp() override {
    ASSERT_TRUE(world_->registered());
    if (getenv(kUnderX)) {
      world_->clearSettings();
      fs::create_directories(world_->file("work"));
      ::chmod(world_->file("work").c_str(), 0700);
      env_.set("MMWORKPATH", world_->file("work").string());
      env_.set("TELVA_AUDIO", "null");
    }
  }

  HostState* start(std::vector<std::string> args = {"telvasco"}) {
    args_ = std::move(args);
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    HostState* h = HostStart(static_cast<int>(args_.size()), argv_.data());
    if (h) pm::pumpMessages(h->hab, 300);
    return h;
  }
  static QWidget* control(const HostState* h, USHORT id) {
    return pm::widgetOf(WinWindowFromID(h->ahwndPage[0], id));
  }
  static std::string status(const HostState* h) {
    char buf[300] = "";
    WinQueryDlgItemText(h->ahwndPage[0], kStatus, sizeof buf, buf);
    return buf;
  }
  template <class Pred>
  static bool until(const HostState* h, Pred ready, int ms = 10000) {
    for (int waited = 0; waited < ms && !ready(); waited += 10) pm::pumpMessages(h->hab, 10);
    return ready();
  }
  static void clickButton(const HostState* h, USHORT id) { clickAt(control(h, id)); }
  // Clicks the button of the next question with a real click, from inside its modal loop.
  static void clickInNextQuestion(QMessageBox::StandardButton button, std::string* asked) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(30);
    QObject::connect(poll, &QTimer::timeout, [poll, button, asked] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !box->button(button)) return;
      poll->stop();
      poll->deleteLater();
      *asked = box->text().toStdString();
      QAbstractButton* b = box->button(button);
      const QPoint at = b->mapTo(box, b->rect().center());
      spawn({"xdotool", "mousemove", "--window", std::to_string(box->winId()),
             std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    });
    poll->start();
  }
  static QWidget* frameWidget(const HostState* h) { return pm::widgetOf(h->hwndFrame); }
  // The message loop until the frame closes itself; false when it stays open.
  static bool closes(HostState* h, int ms = 20000) {
    bool quit = false;
    for (int waited = 0; waited < ms && !quit; waited += 10) quit = !pm::pumpMessages(h->hab, 10);
    return quit;
  }

  static std::unique_ptr<iopenv::World> world_;
  testsupport::LocaleGuard locale_{"C.UTF-8"};
  testsupport::EnvGuard env_;
  bool skipped_ = false;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};
std::unique_ptr<iopenv::World> TelvascoUnderX::world_;

#define UNDER_X()                                                                         \
  do {                                                                                    \
    if (runUnderX()) {                                                                    \
      if (skipped_)                                                                       \
        GTEST_SKIP() << "xvfb-run or xdotool is not installed (make deps installs them)"; \
      return;                                                                             \
    }                                                                                     \
  } while (0)

std::string stored(const char* key) {
  char buf[100] = "";
  PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", key, "(none)", buf, sizeof buf);
  return buf;
}

// Settings changed by another program while the window is open stay when it closes; the pages
// put back nothing they only loaded.
TEST_F(TelvascoUnderX, ClosingKeepsSettingsChangedElsewhere) {
  UNDER_X();
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "FREQUENCY", "22050");
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "RECORD_FREQUENCY", "22050");
  HostState* h = start();
  ASSERT_NE(h, nullptr);
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "FREQUENCY", "12000");
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "RECORD_FREQUENCY", "11025");
  closeAsTheWindowManagerDoes(frameWidget(h));
  ASSERT_TRUE(closes(h));
  HostShutdown(h);
  EXPECT_EQ(stored("FREQUENCY"), "12000");
  EXPECT_EQ(stored("RECORD_FREQUENCY"), "11025");
  EXPECT_EQ(stored("BITS"), "(none)");
}

// A work path the system refuses records nothing, says so, and writes nowhere else.
TEST_F(TelvascoUnderX, RecWithARefusedWorkPathSaysSoAndWritesNothing) {
  UNDER_X();
  const fs::path shared = world_->file("shared");
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  env_.set("MMWORKPATH", shared.string());
  const fs::path here = world_->file("here");
  fs::create_directories(here);
  iopenv::writeFileBytes(here / "TEMPTELV.WAV", std::vector<unsigned char>(10, 7));
  const fs::path before = fs::current_path();
  fs::current_path(here);
  HostState* h = start();
  ASSERT_NE(h, nullptr);
  clickButton(h, kRec);
  EXPECT_TRUE(until(h, [&] { return status(h) == "NO WORKAREA FOUND"; })) << status(h);
  EXPECT_EQ(iopenv::readFileBytes(here / "TEMPTELV.WAV"), std::vector<unsigned char>(10, 7));
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_TRUE(until(h, [&] {
    return WinIsWindowEnabled(WinWindowFromID(h->ahwndPage[0], kRec)) != 0;
  })) << "the page is as it was before Rec";
  EXPECT_EQ(status(h), "NO WORKAREA FOUND");
  closeAsTheWindowManagerDoes(frameWidget(h));
  ASSERT_TRUE(closes(h));
  HostShutdown(h);
  fs::current_path(before);
}

// A take that was never saved: closing asks; going back keeps the window, discarding closes it.
TEST_F(TelvascoUnderX, ClosingWithAnUnsavedTakeAsks) {
  UNDER_X();
  const fs::path input = world_->file("input.wav");
  iopenv::writeFileBytes(input,
                         wavefiles::waveFile(44100, 2, std::vector<unsigned char>(176400, 3)));
  env_.set("TELVA_NULL_IN", input.string());
  HostState* h = start();
  ASSERT_NE(h, nullptr);
  clickButton(h, kRec);
  ASSERT_TRUE(until(h, [&] { return status(h) == "AUDIO RECOARDING"; })) << status(h);
  pm::pumpMessages(h->hab, 300);
  clickButton(h, kStop);
  ASSERT_TRUE(until(h, [&] { return status(h) == "READY"; })) << status(h);
  fs::path take;
  for (const auto& e : fs::directory_iterator(world_->file("work")))
    if (e.path().filename().string().starts_with("TEMPTELV-")) take = e.path();
  ASSERT_TRUE(fs::exists(take));

  std::string asked;
  clickInNextQuestion(QMessageBox::Cancel, &asked);
  closeAsTheWindowManagerDoes(frameWidget(h));
  EXPECT_FALSE(closes(h, 1500)) << "the user went back";
  EXPECT_NE(asked.find("not been saved"), std::string::npos) << asked;
  EXPECT_TRUE(fs::exists(take));

  asked.clear();
  clickInNextQuestion(QMessageBox::No, &asked);
  closeAsTheWindowManagerDoes(frameWidget(h));
  EXPECT_TRUE(closes(h)) << "discarded, the window closes";
  EXPECT_FALSE(asked.empty());
  HostShutdown(h);
  EXPECT_FALSE(fs::exists(take)) << "the user discarded it";
}

// Closed while a save runs, the window stays until the save has ended, its progress shown, and
// the file saved is whole.
TEST_F(TelvascoUnderX, ClosingDuringASaveWaitsForIt) {
  UNDER_X();
  const fs::path source = world_->file("long.wav");
  std::vector<unsigned char> data(2 * 1024 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  iopenv::writeFileBytes(source, wavefiles::waveFile(44100, 2, data));
  const fs::path target = world_->file("saved-while-closing.wav");
  fs::remove(target);
  HostState* h = start({"telvasco", source.string()});
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(until(h, [&] { return status(h) == "READY"; })) << status(h);
  // The type list's first entry of the wave procedure is chosen by the format list worker.
  char type[100] = "";
  WinQueryDlgItemText(h->ahwndPage[0], kFileTypes, sizeof type, type);
  ASSERT_NE(std::string(type).find("WAV"), std::string::npos) << type;
  answerFileDialog(target);
  clickButton(h, kSave);
  ASSERT_TRUE(until(h, [&] { return status(h).starts_with("WRITING"); })) << status(h);
  closeAsTheWindowManagerDoes(frameWidget(h));
  std::vector<std::string> seen;
  bool quit = false;
  for (int waited = 0; waited < 30000 && !quit; waited += 10) {
    quit = !pm::pumpMessages(h->hab, 10);
    if (!quit && (seen.empty() || seen.back() != status(h))) seen.push_back(status(h));
  }
  ASSERT_TRUE(quit) << "the window closes once the save has ended";
  HostShutdown(h);
  bool progress = false;
  for (const std::string& s : seen) progress = progress || s.starts_with("WRITING");
  EXPECT_TRUE(progress) << "its progress stays visible while the close waits";
  const auto saved = wavefiles::readWave(target);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->data, data);
}

}  // namespace
