// mmregister as an installer runs it: command lines, exit codes, the files it writes, and the
// file services finding what it registered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mmio/mmio.h"
#include "prf/prf.h"
#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

// Runs the mmregister binary as a child process that inherits this environment, then checks its
// exit code, its output and the profile files it leaves. The fixture points MMBASE at a directory
// that does not exist yet, so commands without --mmbase, the file services called in the test
// process and the checks refer to the same base. Within a test the commands build on one another,
// so their order matters.
extern char** environ;

namespace {

// A code of -1 stands for a tool that did not start or was ended by a signal, so it matches none
// of the exit codes the tests expect.
struct Outcome {
  int code = -1;
  std::string out;  // stdout and stderr together
};

// TELVA_TEST_BINDIR has to be set by whoever runs the tests; the binary is taken from there.
Outcome mmregister(const std::vector<std::string>& args) {
  const std::string prog = std::string(std::getenv("TELVA_TEST_BINDIR")) + "/mmregister";
  std::vector<std::string> words{prog};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of words, so words must not change from here until the spawn, and
  // the list needs its null at the end.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Outcome r;
  char buf[4096];
  // The loop ends when the pipe has no writer left, which requires the parent to have closed its
  // own write end first. Reading before waiting matters as well: a child with more output than the
  // pipe holds would otherwise block and never exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (rc != 0) return r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class Mmregister : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    env_.set("MMBASE", base_.string());
  }
  // Opens the profile anew on each call, so it reads what the child has just written. Missing keys
  // give "".
  std::string query(const char* file, const std::string& app, const std::string& key) {
    const HINI h = PrfOpenProfile(NULLHANDLE, (base_ / file).c_str());
    char buf[256] = {};
    PrfQueryProfileString(h, app.c_str(), key.c_str(), "", buf, sizeof buf);
    PrfCloseProfile(h);
    return buf;
  }
  testsupport::ScratchDir scratch_{std::filesystem::temp_directory_path(), "mmregister"};
  // Not made yet: the tool makes the multimedia base it is given.
  std::filesystem::path base_ = scratch_.file("mmbase");
  testsupport::EnvGuard env_;
};

TEST_F(Mmregister, WrongCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> bad{
      {},
      {"frobnicate"},
      {"ioproc", "add", "TOOLONG", "--module", "M", "--entry", "E"},
      {"ioproc", "add", "TELV", "--entry", "E"},
      {"ioproc", "add", "TELV", "--module", "M", "--entry", "E", "--kind", "codec"},
      {"ioproc", "add", "TELV", "--module", "M", "--entry", "E", "--media", "video"},
      {"ioproc", "add", "TELV", "--module", "a b", "--entry", "E"},
      {"ioproc", "add", "TELV", "--module", "M", "--entry", "E", "--ext", "TOOLONG"},
      {"ioproc", "add", "TELV", "--module"},
      {"page", "add", "TELVASET"},
      {"list", "--verbose", "x"},
  };
  for (const auto& args : bad) {
    const Outcome r = mmregister(args);
    EXPECT_EQ(r.code, 2) << r.out;
    // Failures with exit code 1 print the reason without the usage text, so this check fits usage
    // errors alone.
    EXPECT_NE(r.out.find("usage: mmregister"), std::string::npos);
  }
  const Outcome help = mmregister({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("ioproc add FOURCC"), std::string::npos);
}

TEST_F(Mmregister, RegistersWhatTheFileServicesThenUse) {
  Outcome r = mmregister({"--mmbase", base_.string(), "ioproc", "add", "TST", "--module", "MMIOTESTPROC",
                      "--entry", "TESTENTRY", "--kind", "fileformat", "--media", "audio", "--ext", "TST"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(query("MMPMMMIO.INI", "IOProc TST", "Module"), "MMIOTESTPROC");
  EXPECT_EQ(query("MMPMMMIO.INI", "IOProc TST", "Order"), "1");

  MMFORMATINFO want{};
  want.fccIOProc = mmioFOURCC('T', 'S', 'T', ' ');  // padded with a blank
  std::array<MMFORMATINFO, 4> list{};
  LONG n = 0;
  ASSERT_EQ(mmioGetFormats(&want, 4, list.data(), &n, 0, 0), 0u);
  EXPECT_EQ(n, 1);

  r = mmregister({"ioproc", "add", "TELV", "--module", "NOTINSTALLEDYET", "--entry", "MMIOENTRY",
                  "--kind", "fileformat", "--media", "audio", "--ext", "PCM"});
  EXPECT_EQ(r.code, 0) << "the module may come later";
  EXPECT_NE(r.out.find("not on the module path"), std::string::npos);
  EXPECT_EQ(query("MMPMMMIO.INI", "IOProc TELV", "Order"), "2");

  r = mmregister({"list"});
  EXPECT_EQ(r.code, 0);
  // TST has order 1 and TELV order 2; sorted by name, TELV would come first.
  EXPECT_LT(r.out.find("TST "), r.out.find("TELV")) << r.out;

  EXPECT_EQ(mmregister({"ioproc", "remove", "TST"}).code, 0);
  EXPECT_EQ(query("MMPMMMIO.INI", "IOProc TST", "Module"), "");
  ASSERT_EQ(mmioGetFormats(&want, 4, list.data(), &n, 0, 0), 0u);
  EXPECT_EQ(n, 0);
  // TELV is still registered, so the file exists and the refusal comes from looking up the entry,
  // not from a missing file.
  r = mmregister({"ioproc", "remove", "TST"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("no I/O procedure \"TST\" is registered"), std::string::npos) << r.out;
  EXPECT_EQ(mmregister({"ioproc", "add", "DOS", "--module", "M", "--entry", "E"}).code, 1);
}

TEST_F(Mmregister, SetupPages) {
  ASSERT_EQ(mmregister({"page", "add", "TELVASET", "--entry", "INSERTMMSETUPPAGE"}).code, 0);
  // The key appears twice: as the profile key and again ahead of the comma in the value.
  EXPECT_EQ(query("MMPM.INI", "STPM_SettingsPage:7", "TELVASET"), "TELVASET,INSERTMMSETUPPAGE");
  const Outcome r = mmregister({"list"});
  EXPECT_NE(r.out.find("TELVASET,INSERTMMSETUPPAGE"), std::string::npos) << r.out;
  EXPECT_EQ(mmregister({"page", "remove", "TELVASET"}).code, 0);
  EXPECT_EQ(query("MMPM.INI", "STPM_SettingsPage:7", "TELVASET"), "");
  EXPECT_EQ(mmregister({"page", "remove", "TELVASET"}).code, 1);
}

}  // namespace
