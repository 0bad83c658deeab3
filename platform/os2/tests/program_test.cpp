// Program starts as the external editor worker makes them: an argument block, execution flag
// 2, then a wait for the child by its process id. No shell ever sees the arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os2/dos.h"
#include "program.h"
#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

namespace {

using Strings = std::vector<std::string>;

// The result is a temporary, so the tests use probePath().c_str() only inside the call that needs
// it.
std::string probePath() { return OS2_PROBE_DIR "/os2_argv_probe"; }

// The argument block: program name, NUL, argument text, NUL, NUL.
std::string argumentBlock(const std::string& program, const std::string& text) {
  // Each NUL is appended as a char because appending a C string would stop at it.
  // argumentBlock("probe", "a b") gives probe, NUL, a b, NUL, NUL: 11 bytes. The call that takes
  // the block gets a pointer and no length, so the closing NULs alone mark its end.
  std::string block = program;
  block += '\0';
  block += text;
  block += '\0';
  block += '\0';
  return block;
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no program is started without
    // a folder for its output.
    ASSERT_FALSE(scratch_.path().empty());
    // The probe is told where to write through its environment, so a test that passes its own
    // environment block must put this variable in it.
    env_.set("OS2_PROBE_OUT", out_);
  }

  // What the probe wrote: its arguments, then "--env", then its PROBE_ variables.
  Strings probeOutput() const {
    std::ifstream in(out_, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Strings items;
    std::size_t start = 0;
    // An item counts only once its NUL is reached: empty arguments are kept, bytes after the last
    // NUL are dropped, and a missing or empty file gives an empty list.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        items.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    return items;
  }

  Strings probeArguments() const {
    Strings items = probeOutput();
    Strings args;
    for (const std::string& s : items) {
      // The marker ends the arguments, so a test cannot pass "--env" itself as an argument and see
      // it here.
      if (s == "--env") break;
      args.push_back(s);
    }
    return args;
  }

  // Starts the probe as the editor worker does and waits for it.
  RESULTCODES runAsync(const std::string& argumentText, PCSZ env = nullptr) {
    const std::string block = argumentBlock(probePath(), argumentText);
    char failed[260] = "";
    RESULTCODES started{};
    // After an asynchronous start codeTerminate holds the child's process id, which the wait below
    // uses. The checks are EXPECT because ASSERT cannot be used in a method that returns a value.
    EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, block.data(), env, &started,
                         probePath().c_str()),
              NO_ERROR);
    // Filled with values no test expects, so a wait that stores nothing cannot pass for a normal
    // exit.
    RESULTCODES done{0xFFFF, 0xFFFF};
    PID ended = 0;
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &ended, started.codeTerminate),
              NO_ERROR);
    EXPECT_EQ(ended, started.codeTerminate);
    return done;
  }

  testsupport::ScratchDir scratch_{{}, "probe"};
  // Built from scratch_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string out_ = scratch_.file("probe.out").string();
  testsupport::EnvGuard env_;
};

TEST_F(Programs, QuotedArgumentWithBlanksArrivesAsOneArgument) {
  const RESULTCODES done = runAsync(R"("/music/My Song.pcm" -x)");
  EXPECT_EQ(done.codeTerminate, TC_EXIT);
  EXPECT_EQ(done.codeResult, 2u);  // the probe's exit code is its argument count
  EXPECT_EQ(probeArguments(), (Strings{"/music/My Song.pcm", "-x"}));
}

TEST_F(Programs, ShellCharactersReachTheProgramUnchanged) {
  // The child inherits this working directory, so a shell's touch or redirection would create
  // PWNED just where the stat below looks.
  ASSERT_EQ(chdir(std::getenv("HOME")), 0);
  const std::string text = R"($(touch PWNED) `touch PWNED` ;touch PWNED |cat >PWNED <in & $HOME 'q' *)";
  runAsync(text);
  // Only blanks split here: "$(touch PWNED)" arrives as two arguments, and single quotes neither
  // group nor disappear.
  EXPECT_EQ(probeArguments(),
            (Strings{"$(touch", "PWNED)", "`touch", "PWNED`", ";touch", "PWNED", "|cat",
                     ">PWNED", "<in", "&", "$HOME", "'q'", "*"}));
  struct stat st {};
  EXPECT_NE(stat("PWNED", &st), 0) << "a shell ran";
}

// The argument-vector form: each entry arrives exactly as it stands, however long, whatever
// blanks, quotes or shell characters it holds.
TEST_F(Programs, ArgumentVectorEntriesArriveUnchanged) {
  // 7 + 400 + 4 = 411 characters, more than the 260 bytes of the failed-name buffer.
  const std::string longPath = "/music/" + std::string(400, 'x') + ".pcm";
  const Strings cases[] = {
      {"/music/My Song.pcm"},
      {R"(/music/say "hi" 'there'.pcm)", "second arg"},
      {"$(touch PWNED); `x` | > *"},
      {longPath},
      {},
  };
  for (const Strings& args : cases) {
    // Here every entry has its own NUL and one more closes the block. With no entries that leaves
    // the program name and two NULs.
    std::string block = probePath();
    block += '\0';
    for (const std::string& a : args) {
      block += a;
      block += '\0';
    }
    block += '\0';
    char failed[260] = "";
    RESULTCODES started{};
    ASSERT_EQ(DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT | EXEC_ARGVECTOR, block.data(), nullptr,
                         &started, probePath().c_str()),
              NO_ERROR);
    RESULTCODES done{};
    PID ended = 0;
    ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &ended, started.codeTerminate), NO_ERROR);
    EXPECT_EQ(done.codeResult, args.size());
    EXPECT_EQ(probeArguments(), args);
  }
  // The flag combines with the execution modes only.
  RESULTCODES res{};
  // 7 is not an execution mode, and adding the flag must not hide that.
  EXPECT_EQ(DosExecPgm(nullptr, 0, 7 | EXEC_ARGVECTOR, "x\0\0", nullptr, &res, probePath().c_str()),
            ERROR_INVALID_PARAMETER);
}

TEST_F(Programs, EnvironmentBlockReplacesTheInheritedOne) {
  env_.set("PROBE_INHERITED", "yes");
  // Without an environment block the child gets this process's variables, which is the baseline
  // for the second run.
  runAsync("a");
  Strings inherited = probeOutput();
  EXPECT_NE(std::find(inherited.begin(), inherited.end(), "PROBE_INHERITED=yes"), inherited.end());

  std::string env = "PROBE_A=1";
  env += '\0';
  env += "PROBE_B=two words";
  env += '\0';
  // The block replaces everything, so without this entry the probe would not know its output file.
  env += "OS2_PROBE_OUT=" + out_;
  env += '\0';
  env += '\0';
  runAsync("a", env.data());
  // The exact comparison also shows that PROBE_INHERITED, still set in this process, did not reach
  // the child.
  EXPECT_EQ(probeOutput(), (Strings{"a", "--env", "PROBE_A=1", "PROBE_B=two words"}));
}

TEST_F(Programs, SynchronousStartGivesTheResultAtOnce) {
  const std::string block = argumentBlock("probe", "one two three");
  RESULTCODES done{0xFFFF, 0xFFFF};
  // The block calls the program "probe", but the last argument gives the file to start. A
  // synchronous start fills in how the child ended instead of its process id, so no wait follows.
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.data(), nullptr, &done, probePath().c_str()),
            NO_ERROR);
  EXPECT_EQ(done.codeTerminate, TC_EXIT);
  EXPECT_EQ(done.codeResult, 3u);
}

TEST_F(Programs, ProgramIsFoundOnPath) {
  // The first entry does not exist, so the search has to go on to the second.
  env_.set("PATH", "/nonexistent:" OS2_PROBE_DIR);
  const std::string block = argumentBlock("os2_argv_probe", "x y");
  RESULTCODES done{};
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.data(), nullptr, &done, "os2_argv_probe"),
            NO_ERROR);
  EXPECT_EQ(done.codeResult, 2u);
}

TEST_F(Programs, ProgramThatCannotStartFailsAtOnceAndIsNamed) {
  const std::string notExecutable = scratch_.file("not-a-program").string();
  std::ofstream(notExecutable) << "data\n";
  // With no execute bit the file is found but cannot be run, which separates access denied from
  // not found.
  chmod(notExecutable.c_str(), 0644);
  struct Case {
    std::string program;
    APIRET rc;
  };
  const Case cases[] = {
      {"no-such-editor-program", ERROR_FILE_NOT_FOUND},
      {"/nonexistent/editor", ERROR_FILE_NOT_FOUND},
      {notExecutable, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    const std::string block = argumentBlock(c.program, "file.pcm");
    char failed[260] = "";
    RESULTCODES res{};
    // The error must come from the start itself, even in asynchronous mode, as there is no child
    // to wait for.
    EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, block.data(), nullptr, &res,
                         c.program.c_str()),
              c.rc)
        << c.program;
    EXPECT_EQ(std::string(failed), c.program);
  }
}

TEST_F(Programs, ChildEndedByASignalReportsATrap) {
  const RESULTCODES done = runAsync("--abort");
  EXPECT_EQ(done.codeTerminate, TC_TRAP);
  // For a child ended by a signal, codeResult is the signal number, not an exit code.
  EXPECT_EQ(done.codeResult, static_cast<ULONG>(SIGABRT));
}

TEST_F(Programs, WaitWithoutWaitingAndForAChildNoLongerThere) {
  const std::string block = argumentBlock(probePath(), "--sleep");
  RESULTCODES started{};
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, block.data(), nullptr, &started,
                       probePath().c_str()),
            NO_ERROR);
  const PID pid = started.codeTerminate;
  RESULTCODES done{};
  PID ended = 0;
  // The child is still sleeping, so this returns at once and leaves it to be waited for again.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &done, &ended, pid), ERROR_CHILD_NOT_COMPLETE);
  kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &ended, pid), NO_ERROR);
  EXPECT_EQ(done.codeTerminate, TC_KILLPROCESS);
  EXPECT_EQ(done.codeResult, static_cast<ULONG>(SIGKILL));
  // The wait above already collected the child, so its id no longer names one.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &ended, pid), ERROR_WAIT_NO_CHILDREN);
}

// Shared by the test and its waiting thread. The id is set before the thread starts and stays
// unchanged, so only the flags are atomic.
struct ChildWaiter {
  PID child = 0;
  std::atomic<bool> entered{false};
  std::atomic<bool> afterWait{false};
};

// The two flags bracket the wait: a kill that takes effect inside DosWaitChild leaves entered true
// and afterWait false. The argument points into the test's frame, so the thread must end before
// the test returns.
void waitForChild(ULONG_PTR arg) {
  auto& w = *reinterpret_cast<ChildWaiter*>(arg);
  w.entered = true;
  RESULTCODES res{};
  PID ended = 0;
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, w.child);
  w.afterWait = true;
}

TEST_F(Programs, KilledThreadWaitingForAChildEndsAtOnce) {
  const std::string block = argumentBlock(probePath(), "--sleep");
  RESULTCODES started{};
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, block.data(), nullptr, &started,
                       probePath().c_str()),
            NO_ERROR);
  ChildWaiter waiter;
  waiter.child = started.codeTerminate;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, waitForChild, reinterpret_cast<ULONG_PTR>(&waiter), CREATE_READY,
                            25000),
            NO_ERROR);
  for (int i = 0; i < 20000 && !waiter.entered; ++i) DosSleep(1);
  for (int i = 0; i < 20000 && !os2::isWaiting(tid); ++i) DosSleep(1);  // in its wait, then killed
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  bool ended = false;
  // Polls for up to 4000 × 5 ms, about 20 seconds, so a thread that never ends fails the test
  // instead of hanging it.
  for (int i = 0; i < 4000 && !ended; ++i) {
    TID t = tid;
    ended = DosWaitThread(&t, DCWW_NOWAIT) == NO_ERROR;
    if (!ended) DosSleep(5);
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(waiter.afterWait);

  kill(static_cast<pid_t>(waiter.child), SIGKILL);  // the editor itself runs on; end it here
  RESULTCODES res{};
  PID pid = 0;
  // Succeeds only if the killed thread's wait did not already collect the child.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &pid, waiter.child), NO_ERROR);
}

TEST(ArgumentText, SplitsOnBlanksWithQuotesGrouping) {
  struct Case {
    const char* text;
    Strings args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {R"("two words")", {"two words"}},
      {R"(x "C:\My Files\a.pcm" y)", {"x", R"(C:\My Files\a.pcm)", "y"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("" x)", {"", "x"}},
      {R"("unterminated quote)", {"unterminated quote"}},
      {R"(back\slash)", {R"(back\slash)"}},
  };
  // Quotes group and are dropped, even inside a word: a"b c"d gives ab cd. An empty pair still
  // makes an argument, an unclosed quote runs to the end, and a backslash is an ordinary
  // character.
  for (const Case& c : cases) EXPECT_EQ(os2::detail::splitArguments(c.text), c.args) << c.text;
}

}  // namespace
