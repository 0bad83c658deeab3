// pmview on the test module: a picture and a description of the dialog after the messages.
#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "testsupport/scratch_dir.h"

// The tests start pmview as a child process and judge it from outside, by its exit code, the
// picture, the JSON tree and its standard error. run builds the argument list, starts the tool and
// waits for its end, so the output files can be read as soon as it returns. Expected sizes and
// most expected texts come from testdlg.h, the same tables the test module is built from. Output
// goes to a scratch directory that belongs to the fixture.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// pmview's exit code; its standard error goes to errPath when one is given.
int run(std::vector<std::string> args, const std::string& errPath = {}) {
  // TELVA_TEST_BINDIR must be set before the tests run, since a string cannot be built from a null
  // pointer.
  const std::string tool = std::string(std::getenv("TELVA_TEST_BINDIR")) + "/pmview";
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so the tool's name has to be inserted before this
  // loop: inserting later could move the strings and leave argv pointing at the old places.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is standard error. O_TRUNC empties the file at each run, so a case that reuses
  // the path sees only its own messages. With no path the child writes to the test's own standard
  // error.
  if (!errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, as does one that could not be
  // started; real exit codes are never negative.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so a missing tree shows up as a text not
// found.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PmviewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  testsupport::ScratchDir scratch_{{}, "pmview"};
  fs::path dir = scratch_.path();
};

TEST_F(PmviewTest, WritesPictureAndTreeAfterTheMessages) {
  const fs::path png = dir / "dlg.png";
  const fs::path tree = dir / "dlg.json";
  ASSERT_EQ(run({"PMTESTDLG", "TESTDLGPROC", "10", "--png", png, "--tree", tree,
                 "--send", "WM_COMMAND,1007,0", "--send", "0x1001,str:a,b,c,0"}),
            0);
  const QImage pic(QString::fromStdString(png));
  ASSERT_FALSE(pic.isNull());
  // The picture has to be exactly as large as the template's 240 by 160 dialog units once they are
  // turned into pixels.
  const pm::PixelRect r = pm::dialogUnitsToPixels(0, 0, testdlg::kDialog.cx, testdlg::kDialog.cy);
  EXPECT_EQ(pic.width(), r.cx);
  EXPECT_EQ(pic.height(), r.cy);
  const std::string json = slurp(tree);
  for (const char* want : {
           R"("class":"frame","id":10)",
           R"("text":"COMMAND 1007")",             // the procedure got the command
           R"("items":["48000","44100","22050"])",  // lists filled at WM_INITDLG
           R"("value":250,"lower":0,"upper":1000)",
           R"("position":50)",
           R"("checked":1)",
           R"("id":1015,"hwnd")",                  // the hidden entry field is described too
       })
    EXPECT_NE(json.find(want), std::string::npos) << want << "\n" << json;
}

TEST_F(PmviewTest, JapaneseDialogAndScale) {
  const fs::path png = dir / "ja.png";
  ASSERT_EQ(run({"PMTESTDLG", "TESTDLGPROC", "11", "--png", png, "--tree", dir / "ja.json", "--locale", "ja", "--scale", "2"}), 0);
  const QImage pic(QString::fromStdString(png));
  // The size is taken from kDialog although dialog 11 is shown; this holds because both templates
  // have the same measurements. A scale of 2 then doubles the width.
  const pm::PixelRect r = pm::dialogUnitsToPixels(0, 0, testdlg::kDialog.cx, testdlg::kDialog.cy);
  EXPECT_EQ(pic.width(), 2 * r.cx);
  EXPECT_NE(slurp(dir / "ja.json").find("すべてのコントロール"), std::string::npos);
}

// Steps run in the order given: a wait lets the page's own later change happen before the next
// message, and a condition waits for a text or reports what was there instead.
TEST_F(PmviewTest, StepsRunInOrderAndWaitForAText) {
  const std::string png = dir / "s.png";
  const std::string tree = dir / "s.json";
  const std::string ticker = "WM_COMMAND," + std::to_string(testdlg::kStartTicker) + ",0";
  const std::string entry = std::to_string(testdlg::kEntry);
  struct Case {
    std::vector<std::string> steps;
    int rc;
    std::string shown;        // the entry's text in the tree
    std::string complaint;    // part of standard error
  };
  // The ticker's text arrives 300 ms after its command. In the first case 700 ms pass, TICKED
  // appears and command 1007 overwrites it; in the second the command comes at once and TICKED
  // overwrites that. In the last case the limit of 50 ms runs out first: the exit code is 1, the
  // entry still shows COMMAND 1099, and the message after the failed condition is not sent.
  const Case cases[] = {
      {{"--send", ticker, "--wait", "700", "--send", "WM_COMMAND,1007,0"}, 0, "COMMAND 1007", ""},
      {{"--send", ticker, "--send", "WM_COMMAND,1007,0", "--wait", "700"}, 0, testdlg::kTicked, ""},
      {{"--send", ticker, "--until", entry + "=" + testdlg::kTicked}, 0, testdlg::kTicked, ""},
      {{"--send", ticker, "--until", entry + "=" + testdlg::kTicked + ",50", "--send", "WM_COMMAND,1007,0"},
       1,
       "COMMAND " + std::to_string(testdlg::kStartTicker),
       "shows \"COMMAND " + std::to_string(testdlg::kStartTicker) + "\", not \"TICKED\", after 50 ms"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"PMTESTDLG", "TESTDLGPROC", "10", "--png", png, "--tree", tree};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    // The cases share their file names, so the old output is removed first; otherwise a run that
    // wrote nothing would pass on the files of the case before.
    fs::remove(png);
    fs::remove(tree);
    EXPECT_EQ(run(args, dir / "err.txt"), c.rc) << c.steps.back();
    EXPECT_TRUE(fs::exists(png)) << "the picture is written also after a timeout";
    EXPECT_NE(slurp(tree).find("\"text\":\"" + c.shown + "\""), std::string::npos) << c.shown;
    EXPECT_NE(slurp(dir / "err.txt").find(c.complaint), std::string::npos) << slurp(dir / "err.txt");
  }
}

TEST_F(PmviewTest, Failures) {
  const std::string png = dir / "x.png";
  const std::string tree = dir / "x.json";
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  // Exit code 1 means the request was well formed but the module, procedure or dialog was not
  // found. Code 2 means the command line itself is refused: a message without its parameters, no
  // --tree, a condition without "=", or a condition on id 0.
  const Case cases[] = {
      {{"NOSUCHMOD", "TESTDLGPROC", "10", "--png", png, "--tree", tree}, 1},
      {{"PMTESTDLG", "NOSUCHPROC", "10", "--png", png, "--tree", tree}, 1},
      {{"PMTESTDLG", "TESTDLGPROC", "4242", "--png", png, "--tree", tree}, 1},
      {{"PMTESTDLG", "TESTDLGPROC", "10", "--png", png, "--tree", tree, "--send", "WM_COMMAND"}, 2},
      {{"PMTESTDLG", "TESTDLGPROC", "10", "--png", png}, 2},
      {{"PMTESTDLG", "TESTDLGPROC", "10", "--png", png, "--tree", tree, "--until", "READY"}, 2},
      {{"PMTESTDLG", "TESTDLGPROC", "10", "--png", png, "--tree", tree, "--until", "0=READY"}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.args), c.rc) << c.args[0] << " " << c.args[1] << " " << c.args[2];
}

}  // namespace
