// The Multimedia Setup window built in the test's own process, from a temporary multimedia
// base: its device page first, then the pages of each registered library; registrations that
// cannot be loaded skipped with one line each. And the program itself, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "mmio/registry.h"
#include "os2/dos.h"
#include "pm/frame.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "prf/prf.h"
#include "resources.h"
#include "setup_window.h"
#include "testsupport/env_guard.h"
#include "testsupport/locale_guard.h"
#include "testsupport/private_profile.h"
#include "testsupport/programs.h"

// POSIX leaves this declaration to the program. The children are spawned with it or with a copy
// made from it, so what env_ sets beforehand reaches them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Registrations = std::vector<std::pair<std::string, std::string>>;

std::string dlgText(HWND dlg, USHORT id) {
  char buf[400] = "";
  WinQueryDlgItemText(dlg, id, sizeof buf, buf);
  return buf;
}
std::string windowText(HWND hwnd) {
  char buf[400] = "";
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

// The directory the test page library was built into: the first of the tests' LIBPATH.
fs::path testModuleDir() {
  const std::string libpath = getenv("LIBPATH") ? getenv("LIBPATH") : "";
  // Without a colon find gives npos and the whole value is taken; "/a:/b" gives "/a".
  return libpath.substr(0, libpath.find(':'));
}

// Gives each test its own message queue, profile and multimedia base. A test registers pages first
// and opens the window after, since the registrations are read only while the window is built.
class MmsetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(mmbase_);
    hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
  }
  void TearDown() override {
    // The window goes first: destroying it and its pages still needs the message queue and the
    // anchor block.
    window.reset();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  // Adds to the registry in the temporary base, so a second call keeps the entries of the first. A
  // failed ASSERT leaves only this helper, not the test.
  void registerPages(const Registrations& entries) const {
    const HINI hini = PrfOpenProfile(NULLHANDLE, (mmbase_ / mmio::registry::kMultimediaFile).c_str());
    ASSERT_NE(hini, NULLHANDLE);
    const std::string app(mmio::registry::kSetupPageApp);
    for (const auto& [key, value] : entries)
      EXPECT_TRUE(PrfWriteProfileString(hini, app.c_str(), key.c_str(), value.c_str()));
    PrfCloseProfile(hini);
  }

  void open(bool japanese = false) {
    warnings.clear();
    // The new window is built before the old one is released, so tests that open twice reset
    // window themselves first.
    window = mmsetup::SetupWindow::open({japanese, mmbase_}, [this](const std::string& l) { warnings.push_back(l); });
    ASSERT_NE(window, nullptr);
    pm::pumpMessages(hab, 20);
  }

  HWND topPage() const {
    const ULONG top = LONGFROMMR(WinSendMsg(window->notebook(), BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0)));
    return HWNDFROMMP(WinSendMsg(window->notebook(), BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(top), nullptr));
  }

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  std::unique_ptr<mmsetup::SetupWindow> window;
  std::vector<std::string> warnings;
  // The user profile is OS2.INI in the test's directory, beside its multimedia base.
  testsupport::PrivateProfile profile_{fs::temp_directory_path()};
  // Members are initialised in the order declared: dir_ needs profile_, and mmbase_ needs dir_.
  // mmbase_ is only a path until SetUp makes the directory.
  fs::path dir_ = profile_.dir().path();
  fs::path mmbase_ = dir_ / "mmbase";
  testsupport::LocaleGuard locale_{"C.UTF-8"};
  testsupport::EnvGuard env_;
};

struct LoadCase {
  const char* name;
  Registrations registrations;
  std::vector<std::string> tabs;
  std::vector<std::string> warnings;  // whole lines, in order
  const char* librariesText;
};

TEST_F(MmsetupTest, RegisteredLibrariesAreLoadedAfterTheDevicePageOrSkippedWithOneLine) {
  // An existing file, so that case proves the path itself is refused and not merely a missing
  // module.
  const std::string byPath = (testModuleDir() / "libmmtestpg.so").string();
  ASSERT_TRUE(fs::exists(byPath)) << "the test page library is not where LIBPATH says";
  const LoadCase cases[] = {
      {"nothing registered", {}, {"Device"}, {}, "none registered"},
      {"the test library", {{"MMTESTPG", "MMTESTPG,INSERTMMSETUPPAGE"}}, {"Device", "Test Page"}, {}, "1 of 1 loaded"},
      {"module name in any case with .DLL, blanks around the names",
       {{"MMTESTPG", " mmtestpg.dll , INSERTMMSETUPPAGE"}}, {"Device", "Test Page"}, {}, "1 of 1 loaded"},
      {"a missing module is skipped and the next one still loaded",
       {{"GONE", "NOSUCHLIB,INSERTMMSETUPPAGE"}, {"MMTESTPG", "MMTESTPG,INSERTMMSETUPPAGE"}},
       {"Device", "Test Page"},
       {"setup page GONE skipped: module NOSUCHLIB is not on the module path"},
       "1 of 2 loaded"},
      {"an entry the module does not export", {{"MMTESTPG", "MMTESTPG,NOSUCHENTRY"}}, {"Device"},
       {"setup page MMTESTPG skipped: module MMTESTPG has no entry NOSUCHENTRY"}, "0 of 1 loaded"},
      {"a path to an existing library is not loaded", {{"BYPATH", byPath + ",INSERTMMSETUPPAGE"}}, {"Device"},
       {"setup page BYPATH skipped: \"" + byPath + "\" is not a module name (a path is never loaded)"},
       "0 of 1 loaded"},
      {"a value without an entry", {{"HALF", "MMTESTPG"}, {"EMPTY", ","}}, {"Device"},
       {"setup page HALF skipped: \"MMTESTPG\" does not name MODULE,ENTRY",
        "setup page EMPTY skipped: \",\" does not name MODULE,ENTRY"},
       "0 of 2 loaded"},
      {"an entry that inserts nothing", {{"MMTESTPG", "MMTESTPG,INSERTNOTHING"}}, {"Device"},
       {"setup page MMTESTPG skipped: MMTESTPG INSERTNOTHING inserted no page"}, "0 of 1 loaded"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // registerPages only adds, so the registrations of the case before must be removed.
    fs::remove(mmbase_ / mmio::registry::kMultimediaFile);
    registerPages(c.registrations);
    open();
    EXPECT_EQ(mmsetup::tabTexts(window->notebook()), c.tabs);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(dlgText(window->devicePage(), mmsetup::IDC_LIBRARIES), c.librariesText);
    // The notebook opens on the device page.
    EXPECT_EQ(topPage(), window->devicePage());
    window.reset();
  }
}

// SetUp has made the base; taking it away leaves no registry to read, which must count as no
// registrations and not as a warning.
TEST_F(MmsetupTest, WithoutAMultimediaBaseNothingIsRegistered) {
  fs::remove_all(mmbase_);
  open();
  EXPECT_EQ(mmsetup::tabTexts(window->notebook()), std::vector<std::string>{"Device"});
  EXPECT_TRUE(warnings.empty());
}

struct LanguageCase {
  bool japanese;
  mmsetup::Text format;  // what the null back end's default format reads as
};

TEST_F(MmsetupTest, TheDevicePageShowsTheDeviceItsBackEndAndDefaultFormatInTheLanguageOfTheCodePage) {
  const LanguageCase cases[] = {{false, {"16 bits, stereo", ""}}, {true, {"", "16 ビット、ステレオ"}}};
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.japanese ? "Japanese" : "English");
    locale_.use(c.japanese ? "ja_JP.UTF-8" : "C.UTF-8");
    ASSERT_EQ(os2::japaneseCodePageInUse(), c.japanese);
    open(os2::japaneseCodePageInUse());
    const HWND page = window->devicePage();
    const bool ja = c.japanese;
    EXPECT_EQ(windowText(window->frame()), mmsetup::kFrameTitle.in(ja));
    EXPECT_EQ(mmsetup::tabTexts(window->notebook()).at(0), mmsetup::kDeviceTab.in(ja));
    EXPECT_EQ(dlgText(page, mmsetup::IDC_DEVICE_LABEL), ja ? "デバイス:" : "Device:");
    EXPECT_EQ(dlgText(page, mmsetup::IDC_DEVICE), mmsetup::kDeviceName.in(ja));
    // The tests run on the null back end (TELVA_AUDIO=null).
    EXPECT_EQ(dlgText(page, mmsetup::IDC_BACKEND), mmsetup::kBackends[2].text.in(ja));
    EXPECT_EQ(dlgText(page, mmsetup::IDC_RATE), "44100 Hz");
    EXPECT_EQ(dlgText(page, mmsetup::IDC_FORMAT), c.format.in(ja));
    EXPECT_EQ(dlgText(page, mmsetup::IDC_REGISTRY), (mmbase_ / "MMPM.INI").string());
    EXPECT_EQ(dlgText(page, mmsetup::IDC_LIBRARIES), ja ? "登録されていません" : "none registered");
    window.reset();
  }
}

// Calls the text functions on hand-made reports, so no window or device is needed. The last three
// numbers are rate, bits and channels: 22050, 8, 1 reads as 22050 Hz and 8 bits, mono.
TEST(DeviceTexts, FormatsTheDeviceReportsAndADeviceThatCannotBeOpened) {
  mmsetup::DeviceReport mono{"pulse", true, "", 22050, 8, 1};
  EXPECT_EQ(mmsetup::rateText(mono, false), "22050 Hz");
  EXPECT_EQ(mmsetup::formatText(mono, false), "8 bits, mono");
  mmsetup::DeviceReport surround{"alsa", true, "", 48000, 16, 6};
  EXPECT_EQ(mmsetup::formatText(surround, false), "16 bits, 6 channels");
  EXPECT_EQ(mmsetup::formatText(surround, true), "16 ビット、6 チャンネル");
  EXPECT_EQ(mmsetup::backendText("alsa", false), "ALSA");
  EXPECT_EQ(mmsetup::backendText("jack", false), "jack");  // a name of the future is shown as it is
  mmsetup::DeviceReport closed{"null", false, "the device is busy", 0, 0, 0};
  EXPECT_EQ(mmsetup::rateText(closed, false), "not available: the device is busy");
  EXPECT_EQ(mmsetup::formatText(closed, false), "-");
}

// The product's page library, as installed: its two pages after the device page. Closing the
// window ends the message loop, keeps the window's place, and destroys the pages, so the
// settings page stores what it holds.
TEST_F(MmsetupTest, TheProductsPageLibraryAndClosingTheWindow) {
  HMODULE probe = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TELVASET", &probe), NO_ERROR) << "libtelvaset.so is not built";
  registerPages({{"TELVASET", "TELVASET,INSERTMMSETUPPAGE"}});
  char names[64] = "";
  ASSERT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr, names, sizeof names), 0u);

  open();
  EXPECT_EQ(mmsetup::tabTexts(window->notebook()),
            (std::vector<std::string>{"Device", "PCM Audio", "Product Information"}));
  EXPECT_TRUE(warnings.empty());
  window->show();
  ASSERT_TRUE(WinSetWindowPos(window->frame(), HWND_TOP, 30, 40, 520, 500, SWP_MOVE | SWP_SIZE));
  pm::pumpMessages(hab, 20);
  SWP book{};
  WinQueryWindowPos(window->notebook(), &book);
  const LONG mx = pm::unitsToPixels(mmsetup::kMargin, pm::kPixelsPerUnitX);
  const LONG my = pm::unitsToPixels(mmsetup::kMargin, pm::kPixelsPerUnitY);
  EXPECT_EQ(book.cx, 520 - 2 * mx) << "the notebook follows the frame's size";
  EXPECT_EQ(book.cy, 500 - 2 * my);

  WinPostMsg(window->frame(), WM_CLOSE, nullptr, nullptr);
  mmsetup::runMessageLoop(hab);  // returns on the WM_QUIT of the close
  window.reset();
  EXPECT_EQ(
      PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr, names, sizeof names),
      0u)
      << "the settings page stored values it had only loaded (it stores what the user changed)";

  open();
  window->show();
  pm::pumpMessages(hab, 20);
  SWP frame{};
  WinQueryWindowPos(window->frame(), &frame);
  EXPECT_EQ(frame.x, 30);
  EXPECT_EQ(frame.y, 40);
  EXPECT_EQ(frame.cx, 520);
  EXPECT_EQ(frame.cy, 500);
}

// ---- the program ------------------------------------------------------------------------------

struct ProgramRun {
  // Stays -1 if the program could not be started, and also stands for an end by a signal.
  int rc = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, which readBook answers with nullopt.
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program to its end; with a signal, sends it after the given time.
ProgramRun runProgram(const std::vector<std::string>& args, const fs::path& scratch, int signal = 0,
                      unsigned signalAfterMs = 0) {
  const fs::path program = fs::path(getenv("TELVA_TEST_BINDIR")) / "mmsetup";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const fs::path out = scratch / "out.txt", err = scratch / "err.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Files need no reader while the program runs, so waitpid cannot hang on a full pipe. O_TRUNC
  // clears the output of an earlier run in the same directory.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramRun r;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    if (signal != 0) {
      usleep(signalAfterMs * 1000);
      kill(pid, signal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by the signal gives -1, one that handles it and leaves by itself gives its
    // own exit code; the signal test relies on the difference.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

// Listing builds the notebook as the window does, but writes nothing: the settings page would
// store its settings if it were closed.
TEST_F(MmsetupTest, TheProgramListsItsPagesAndAnswersItsCommandLine) {
  HMODULE probe = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TELVASET", &probe), NO_ERROR) << "libtelvaset.so is not built";
  registerPages({{"GONE", "NOSUCHLIB,INSERTMMSETUPPAGE"}, {"MMTESTPG", "MMTESTPG,INSERTMMSETUPPAGE"}});
  registerPages({{"TELVASET", "TELVASET,INSERTMMSETUPPAGE"}});
  env_.set("MMBASE", mmbase_.string());
  const ProgramRun list = runProgram({"--list-pages"}, dir_);
  env_.unset("MMBASE");
  EXPECT_EQ(list.rc, 0) << list.err;
  EXPECT_EQ(list.out, "Device\nTest Page\nPCM Audio\nProduct Information\n");
  EXPECT_FALSE(fs::exists(dir_ / "OS2.INI")) << "listing wrote the user profile";
  EXPECT_NE(list.err.find("mmsetup: setup page GONE skipped: module NOSUCHLIB is not on the module path\n"),
            std::string::npos)
      << list.err;
  // Only skipped registrations may write a line, so the library that loaded must not appear.
  EXPECT_EQ(list.err.find("MMTESTPG"), std::string::npos) << list.err;

  const ProgramRun help = runProgram({"--help"}, dir_);
  EXPECT_EQ(help.rc, 0);
  EXPECT_TRUE(help.out.starts_with("usage: mmsetup")) << help.out;
  const ProgramRun wrong = runProgram({"--frobnicate"}, dir_);
  EXPECT_EQ(wrong.rc, 2);
  EXPECT_NE(wrong.err.find("unknown argument --frobnicate"), std::string::npos) << wrong.err;
}

// Ctrl-C or a kill closes the window as its close button does: the position is kept and the
// pages store what the user changed on them (here nothing: the profile keeps no setting).
TEST_F(MmsetupTest, ASignalClosesTheWindowLikeItsCloseButton) {
  HMODULE probe = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TELVASET", &probe), NO_ERROR) << "libtelvaset.so is not built";
  registerPages({{"TELVASET", "TELVASET,INSERTMMSETUPPAGE"}});
  env_.set("MMBASE", mmbase_.string());
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr);
    PrfWriteProfileString(HINI_USERPROFILE, mmsetup::kPositionApp, nullptr, nullptr);
    const ProgramRun run = runProgram({}, dir_, sig, 1500);
    EXPECT_EQ(run.rc, 0) << run.err;
    ULONG size = 0;
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, mmsetup::kPositionApp, mmsetup::kPositionKey, &size));
    char names[64] = "";
    EXPECT_EQ(
        PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr, names, sizeof names),
        0u);
  }
  env_.unset("MMBASE");
}

// ---- the program under an X server, clicked with a real mouse ----------------------------------

using testsupport::onPath;

// Runs a program found on PATH to its end and gives its standard output.
std::string capture(const std::vector<std::string>& args) {
  const fs::path out = fs::temp_directory_path() / ("capture-" + std::to_string(getpid()));
  if (const pid_t pid = testsupport::startProgram(args, out.string()); pid > 0) {
    waitpid(pid, nullptr, 0);
  }
  std::string text = readFile(out);
  fs::remove(out);
  return text;
}

// What the window description says of the notebook: its place in the frame, its pages and
// where their tabs are, and its top page.
struct TabPlace {
  long x, y, cx, cy;  // pixels from the notebook's bottom left
};
struct BookView {
  long frameHeight = 0;
  long x = 0, y = 0, cy = 0;  // the notebook in the frame, from its bottom left
  // Keyed by tab text, so two pages with the same text would leave only the later one.
  std::map<std::string, unsigned long> pageIds;
  std::map<std::string, TabPlace> tabs;
  unsigned long top = 0;
};

// Picks the numbers out of the JSON text by pattern, so it depends on the order in which the
// fields are written. A missing frame height, notebook or top page gives nullopt; missing tabs
// only leave the maps empty.
std::optional<BookView> readBook(const std::string& tree) {
  std::smatch m;
  BookView v;
  // The first cy in the text is taken as the frame's height, so the frame must be described before
  // its children.
  if (!std::regex_search(tree, m, std::regex(R"re("cy":(\d+))re"))) return std::nullopt;
  v.frameHeight = std::stol(m[1]);
  const auto at = tree.find(R"("class":"notebook")");
  if (at == std::string::npos) return std::nullopt;
  const std::string book = tree.substr(at);
  if (!std::regex_search(book, m, std::regex(R"re("x":(\d+),"y":(\d+),"cx":\d+,"cy":(\d+))re"))) return std::nullopt;
  v.x = std::stol(m[1]);
  v.y = std::stol(m[2]);
  v.cy = std::stol(m[3]);
  // An object with id 3 and tab Device becomes pageIds["Device"] = 3. The objects for tab places
  // start with page instead of id, so the two patterns do not mix.
  const std::regex page(R"re(\{"id":(\d+),"style":\d+,"major":\w+,"minor":\w+,"tab":"([^"]*)")re");
  for (std::sregex_iterator i(book.begin(), book.end(), page), end; i != end; ++i) v.pageIds[(*i)[2]] = std::stoul((*i)[1]);
  if (!std::regex_search(book, m, std::regex(R"re("top":(\d+))re"))) return std::nullopt;
  v.top = std::stoul(m[1]);
  const std::regex tab(R"re(\{"page":\d+,"tab":"([^"]*)","x":(\d+),"y":(\d+),"cx":(\d+),"cy":(\d+)\})re");
  for (std::sregex_iterator i(book.begin(), book.end(), tab), end; i != end; ++i)
    v.tabs[(*i)[1]] = {std::stol((*i)[2]), std::stol((*i)[3]), std::stol((*i)[4]), std::stol((*i)[5])};
  return v;
}

// A point of the notebook (from its bottom left) in the window's own coordinates (from its top
// left), where xdotool clicks.
std::pair<long, long> inWindow(const BookView& v, long x, long y) { return {v.x + x, v.frameHeight - 1 - (v.y + y)}; }

// Set only for the inner run of the X test; its presence tells the test which of its two halves to
// run.
constexpr const char* kUnderX = "TELVA_MMSETUP_UNDER_X";

// Under the X server: starts the program, clicks the tabs named in order, each after the page
// of the one before has come on top, and closes it; the description it writes as it closes tells
// which page was on top.
std::optional<BookView> clickTabs(const fs::path& dir, const std::vector<std::string>& clicks) {
  const fs::path tree = dir / "tree.json";
  fs::remove(tree);
  const fs::path program = fs::path(getenv("TELVA_TEST_BINDIR")) / "mmsetup";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string treeArg = tree.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--tree"), treeArg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
  for (int i = 0; i < 200 && !fs::exists(tree); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::optional<BookView> first = readBook(readFile(tree));
  const std::string window = capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)});
  const std::string wid = window.substr(0, window.find('\n'));
  EXPECT_FALSE(wid.empty()) << "the window did not show";
  EXPECT_TRUE(first.has_value()) << "no description of the window at its start";
  if (first && !wid.empty()) {
    for (const std::string& name : clicks) {
      long x = 0, y = 0;
      if (auto t = first->tabs.find(name); t != first->tabs.end()) {
        std::tie(x, y) = inWindow(*first, t->second.x + t->second.cx / 2, t->second.y + t->second.cy / 2);
      } else {
        // A minor tab shows once its section is open: its row lies right under the major tabs,
        // from the left.
        const TabPlace major = first->tabs.begin()->second;
        std::tie(x, y) = inWindow(*first, 4 + 24, major.y - major.cy / 2);
      }
      capture({"xdotool", "mousemove", "--window", wid, std::to_string(x), std::to_string(y), "click", "1"});
      // The program rewrites the description as the page turns; a click that turns nothing
      // leaves the old top page there until the limit.
      const auto page = first->pageIds.find(name);
      if (page == first->pageIds.end()) {
        ADD_FAILURE() << "no page has the tab \"" << name << "\"";
        break;
      }
      const unsigned long wanted = page->second;
      std::optional<BookView> now;
      for (int i = 0; i < 200; ++i) {
        now = readBook(readFile(tree));
        if (now && now->top == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(now && now->top == wanted)
          << "the page of \"" << name << "\" did not come on top";
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return readBook(readFile(tree));
}

// Runs in two halves: outside, it starts itself again under xvfb-run and checks the output;
// inside, marked by kUnderX, it clicks through the program.
TEST_F(MmsetupTest, UnderAnXServerAClickedTabShowsItsPage) {
  if (!getenv(kUnderX)) {
    if (!onPath("xvfb-run") || !onPath("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed (make deps installs them)";
    HMODULE probe = NULLHANDLE;
    ASSERT_EQ(DosLoadModule(nullptr, 0, "TELVASET", &probe), NO_ERROR) << "libtelvaset.so is not built";
    // This test again, in a process of its own under a virtual X server.
    char self[4096] = "";
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    env_.set(kUnderX, "1");
    const std::string out = capture({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
                                     "--gtest_filter=MmsetupTest.UnderAnXServerAClickedTabShowsItsPage"});
    env_.unset(kUnderX);
    // A skipped inner run would report 0 passed tests, so it cannot count as success.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  registerPages({{"TELVASET", "TELVASET,INSERTMMSETUPPAGE"}});
  env_.set("MMBASE", mmbase_.string());
  env_.set("TELVA_AUDIO", "null");
  struct Case {
    std::vector<std::string> clicks;
    std::string onTop;
  };
  // Each case starts the program anew and so clicks PCM Audio first, which opens the section that
  // holds Product Information.
  const Case cases[] = {
      {{"PCM Audio", "Product Information"}, "Product Information"},
      {{"PCM Audio", "Product Information", "PCM Audio"}, "PCM Audio"},
      {{"PCM Audio", "Product Information", "Device"}, "Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks.back());
    const std::optional<BookView> last = clickTabs(dir_, c.clicks);
    ASSERT_TRUE(last.has_value()) << "no description of the window as it closed";
    ASSERT_TRUE(last->pageIds.contains(c.onTop));
    // The expected id is looked up by tab text in the same description as top, so the test assumes
    // no fixed ids.
    EXPECT_EQ(last->top, last->pageIds.at(c.onTop));
  }
  env_.unset("MMBASE");
}

}  // namespace
