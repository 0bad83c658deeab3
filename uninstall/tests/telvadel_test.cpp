// telvadel run as a user runs it: standard input, MMBASE, output lines and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "prf/prf.h"
#include "testsupport/scratch_dir.h"

// POSIX leaves this declaration to the program; start copies the list to build each child's
// environment.
extern char** environ;

namespace {

// The texts are repeated here rather than shared with the program, so a change of wording there
// has to be made here as well.
const std::vector<std::string> kPrompt = {
    "Are you ready for uninstall \"TELVAIOP Multimedia Setup Program\" ?",
    "Type \"YES\" =",
};
constexpr const char* kOk = "Uninstall O.K.";
constexpr const char* kCanceled = "Uninstall canceled.";
constexpr const char* kDirectoryError = "Uninstall Error (Directory error) !";
constexpr const char* kProfileError = "Uninstall Error (Profile Error) !";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A multimedia base with the registration and a neighbour, and a user profile with settings.
struct World {
  // Declared before dir, whose initializer reads its path; members are initialized in order of
  // declaration.
  testsupport::ScratchDir scratch{{}, "telvadel"};
  std::string dir = scratch.path().string(), mmbase, mmpm, userIni;

  World() {
    // Without a scratch directory the paths below would start at the root, as in "/mmbase", so
    // nothing is created.
    if (dir.empty()) return;
    mmbase = dir + "/mmbase";
    ::mkdir(mmbase.c_str(), 0700);
    ::mkdir((dir + "/other").c_str(), 0700);
    mmpm = mmbase + "/MMPM.INI";
    userIni = dir + "/OS2.INI";
    // OTHERPAGE sits in the same section as the registration and WAVEAUDIO in another, so that
    // deleting a whole section or too many keys would be noticed.
    std::ofstream(mmpm) << "[STPM_SettingsPage:7]\nTELVASET=TELVASET,INSERTMMSETUPPAGE\nOTHERPAGE=OTHER,INSERT\n"
                           "[MMPM2_Devices]\nWAVEAUDIO=1\n";
    std::ofstream(userIni) << "[TELVAIOP]\nFREQUENCY=48000\nTELVASET_TITLE=PCM Audio\n";
  }

  std::string value(const std::string& file, const char* app, const char* key) const {
    const HINI h = PrfOpenProfile(NULLHANDLE, file.c_str());
    std::array<char, 128> buf{};
    // The default text marks an absent key, which registered() relies on to tell a removed
    // registration from one that is still there.
    PrfQueryProfileString(h, app, key, "<missing>", buf.data(), buf.size());
    PrfCloseProfile(h);
    return buf.data();
  }
  bool registered() const { return value(mmpm, "STPM_SettingsPage:7", "TELVASET") != "<missing>"; }
  // Everything but the registration is as it was.
  void expectNeighboursUntouched() const {
    EXPECT_EQ(value(mmpm, "STPM_SettingsPage:7", "OTHERPAGE"), "OTHER,INSERT");
    EXPECT_EQ(value(mmpm, "MMPM2_Devices", "WAVEAUDIO"), "1");
    // Compares the whole file, not single keys, so even a rewrite of the user profile with the
    // same settings in another layout would fail.
    EXPECT_EQ(readAll(userIni), "[TELVAIOP]\nFREQUENCY=48000\nTELVASET_TITLE=PCM Audio\n");
    struct stat st {};
    EXPECT_NE(::stat((mmpm + ".lock").c_str(), &st), 0) << "a lock file was left beside MMPM.INI";
  }
};

// The program is built beside this test.
std::string programDirectory() {
  std::array<char, 4096> self{};
  // readlink adds no NUL, so the string is built from the returned length; a failure gives an
  // empty path.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path(self.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

// A child in flight with the read ends of its output pipes, which finishAll closes. The -1 values
// remain when the pipes could not be made.
struct Running {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::chrono::steady_clock::time_point started;
};

// An exit code of -1 means that the child was ended by a signal or never waited for, so it matches
// no expected code.
struct Result {
  std::vector<std::string> lines;
  std::vector<std::string> errLines;
  int exitCode = -1;
  double seconds = 0;
};

// Starts telvadel with MMBASE set to mmbase (unset when null) and the given bytes on its input.
Running start(const World& w, const std::optional<std::string>& mmbase, const std::string& input) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // Settings of the caller must not leak in: MMBASE and USER_INI are given anew below, and
    // without XDG_DATA_HOME the program derives its default base from HOME, as the expected hint
    // does.
    if (!v.starts_with("MMBASE=") && !v.starts_with("USER_INI=") && !v.starts_with("XDG_DATA_HOME=")) env.emplace_back(v);
  }
  if (mmbase) env.push_back("MMBASE=" + *mmbase);
  env.push_back("USER_INI=" + w.userIni);
  std::vector<char*> envp;
  // The pointers lead into the strings of env, so this must come after the last push_back, which
  // could move them.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child must not keep the write end of its own input, or it would never see the end of input
  // that the cases without a line end depend on.
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  const std::string program = programDirectory() + "/telvadel";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  Running r;
  // Taken before the spawn, so the measured time includes the program's start and cannot fall
  // short of its pause.
  r.started = std::chrono::steady_clock::now();
  if (posix_spawn(&r.pid, program.c_str(), &fa, nullptr, argv, envp.data()) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());  // small: fits the pipe
  ::close(in[1]);
  r.out = out[0];
  r.err = err[0];
  return r;
}

// Waits for all of them, noting when each one ended, then reads what each wrote (a few lines:
// they fit the pipe, so no child waits for its reader).
std::vector<Result> finishAll(const std::vector<Running>& runs) {
  std::vector<Result> results(runs.size());
  std::size_t left = runs.size();
  while (left > 0) {
    int status = 0;
    // Waits for whichever child ends next. Waiting in the order of runs would charge a quick child
    // with the two-second pause of one before it. It also reaps any other child of this process,
    // so none may be running beside these.
    const pid_t pid = ::waitpid(-1, &status, 0);
    // With no children left, waitpid fails; this ends the loop when some run never started and
    // left cannot reach zero.
    if (pid < 0) break;
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].pid != pid) continue;
      results[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      results[i].seconds = std::chrono::duration<double>(now - runs[i].started).count();
      --left;
    }
  }
  // Reads to the end of the pipe, which comes because the children have ended and start closed the
  // parent's write ends. A last line without a newline counts as a line too.
  const auto readLines = [](int fd, std::vector<std::string>& into) {
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) text.append(buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) into.push_back(line);
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    readLines(runs[i].out, results[i].lines);
    readLines(runs[i].err, results[i].errLines);
  }
  return results;
}

// Requires the two prompt lines followed by exactly one message, so any extra output on stdout
// fails. The time limits follow the program's pause of 2000 ms after a removal, with a little
// slack below it.
void expectOutcome(const Result& r, const char* message, int code) {
  std::vector<std::string> expected = kPrompt;
  expected.emplace_back(message);
  EXPECT_EQ(r.lines, expected);
  EXPECT_EQ(r.exitCode, code);
  // Only success pauses; everything else ends at once.
  if (code == 0)
    EXPECT_GE(r.seconds, 1.9);
  else
    EXPECT_LT(r.seconds, 2.0);
}

TEST(Telvadel, OnlyExactlyYesProceeds) {
  struct Case {
    const char* what;
    std::string input;
    bool proceeds;
  };
  // The length 5 keeps the NUL inside the string, which would otherwise end at "YES". The 300
  // characters exceed the 259 that the program's buffer can hold, and with "\nYES\n" the empty
  // first line is already the answer.
  const Case cases[] = {
      {"YES", "YES\n", true},
      {"YES without a line end", "YES", true},
      {"YES with a CR LF line end", "YES\r\n", true},
      {"yes", "yes\n", false},
      {"Yes", "Yes\n", false},
      {"blank before", " YES\n", false},
      {"blank after", "YES \n", false},
      {"empty line", "\n", false},
      {"end of input", "", false},
      {"longer word", "YESS\n", false},
      {"NUL after YES", std::string("YES\0\n", 5), false},
      {"YES as the second line", "\nYES\n", false},
      {"longer than the buffer", std::string(300, 'Y') + "\n", false},
  };
  std::vector<World> worlds(std::size(cases));
  std::vector<Running> runs;
  // All children are started before any is waited for, so the pauses of the successful ones
  // overlap and the test takes about one pause rather than three. Each has a world of its own, as
  // they change their profiles at the same time.
  for (std::size_t i = 0; i < std::size(cases); ++i) runs.push_back(start(worlds[i], worlds[i].mmbase, cases[i].input));
  const std::vector<Result> results = finishAll(runs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Result& r = results[i];
    if (cases[i].proceeds)
      expectOutcome(r, kOk, 0);
    else
      expectOutcome(r, kCanceled, 1);
    EXPECT_EQ(worlds[i].registered(), !cases[i].proceeds);
    worlds[i].expectNeighboursUntouched();
  }
}

TEST(Telvadel, FindsTheProfileThroughMmbase) {
  // Each row: MMBASE as a function of the world, and the outcome.
  enum class Base { Plain, Slash, Backslash, ListFirst, ListSlashFirst, SemicolonAfter, Unset, Empty,
                    // OtherFirst is also looked up by its position in the table at the end of the
                    // test, so rows added or moved before it require that index to be changed.
                    LeadingSemicolon, OtherFirst, Missing, TooLong, ProfileIsADirectory, NoRegistration };
  struct Case {
    const char* what;
    Base base;
    const char* message;
    int code;
    // Whether the registration disappears from the world's own MMPM.INI. This is separate from the
    // message: when another directory comes first, the program reports success while this file
    // keeps its entry.
    bool removed;
  };
  const Case cases[] = {
      {"the directory", Base::Plain, kOk, 0, true},
      {"with a trailing slash", Base::Slash, kOk, 0, true},
      {"with a trailing backslash", Base::Backslash, kOk, 0, true},
      {"first of a list", Base::ListFirst, kOk, 0, true},
      {"first of a list, with a slash", Base::ListSlashFirst, kOk, 0, true},
      {"followed by a semicolon", Base::SemicolonAfter, kOk, 0, true},
      {"unset", Base::Unset, kDirectoryError, 3, false},
      {"empty", Base::Empty, kDirectoryError, 3, false},
      {"list with an empty first element", Base::LeadingSemicolon, kDirectoryError, 3, false},
      {"too long for the buffer", Base::TooLong, kDirectoryError, 3, false},
      {"another directory first", Base::OtherFirst, kOk, 0, false},
      {"a directory that does not exist", Base::Missing, kProfileError, 2, false},
      {"MMPM.INI is a directory", Base::ProfileIsADirectory, kProfileError, 2, false},
      {"no registration to remove", Base::NoRegistration, kOk, 0, false},
  };
  std::vector<World> worlds(std::size(cases));
  std::vector<Running> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const World& w = worlds[i];
    std::optional<std::string> mmbase;
    switch (cases[i].base) {
      case Base::Plain: mmbase = w.mmbase; break;
      case Base::Slash: mmbase = w.mmbase + "/"; break;
      case Base::Backslash: mmbase = w.mmbase + "\\"; break;
      case Base::ListFirst: mmbase = w.mmbase + ";" + w.dir + "/other"; break;
      case Base::ListSlashFirst: mmbase = w.mmbase + "/;" + w.dir + "/other"; break;
      case Base::SemicolonAfter: mmbase = w.mmbase + ";"; break;
      // Leaves the optional empty, so start passes no MMBASE at all, unlike the next case, which
      // passes it with an empty value.
      case Base::Unset: break;
      case Base::Empty: mmbase = ""; break;
      case Base::LeadingSemicolon: mmbase = ";" + w.mmbase; break;
      // The directory must fit with a separator and the NUL in 260 bytes, which the 300 added
      // characters alone exceed.
      case Base::TooLong: mmbase = w.mmbase + "/" + std::string(300, 'x'); break;
      case Base::OtherFirst: mmbase = w.dir + "/other;" + w.mmbase; break;
      case Base::Missing: mmbase = w.dir + "/missing"; break;
      case Base::ProfileIsADirectory:
        ::mkdir((w.dir + "/other/MMPM.INI").c_str(), 0700);
        // The directory itself is found, so the failure comes only when the profile is opened, and
        // it is reported as a profile error.
        mmbase = w.dir + "/other";
        break;
      case Base::NoRegistration:
        // A valid profile without the section shows that removing what is not there counts as
        // success.
        std::ofstream(w.dir + "/other/MMPM.INI") << "[MMPM2_Devices]\nWAVEAUDIO=1\n";
        mmbase = w.dir + "/other";
        break;
    }
    runs.push_back(start(w, mmbase, "YES\n"));
  }
  const std::vector<Result> results = finishAll(runs);
  // Where MMBASE names no directory, one line on stderr names the base the other programs use.
  const std::string base = std::string(std::getenv("HOME")) + "/.local/share/telva/mmbase";
  // The path appears unquoted in the command, which matches as long as HOME holds only characters
  // that the program's shellQuoted leaves as they are.
  const std::vector<std::string> hint = {"telvadel: MMBASE names no directory; the default multimedia base is " + base +
                                         ": MMBASE=" + base + " telvadel"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Result& r = results[i];
    expectOutcome(r, cases[i].message, cases[i].code);
    // A value that is too long is a directory error as well, but it gets no hint, because the
    // program prints one only when MMBASE yields no element.
    const bool noDirectory = cases[i].base == Base::Unset || cases[i].base == Base::Empty || cases[i].base == Base::LeadingSemicolon;
    EXPECT_EQ(r.errLines, noDirectory ? hint : std::vector<std::string>{});
    EXPECT_EQ(worlds[i].registered(), !cases[i].removed);
    worlds[i].expectNeighboursUntouched();
  }
  // Removing from another directory's profile created nothing there.
  struct stat st {};
  // Row 10 is OtherFirst, whose other directory starts without an MMPM.INI; stat has to fail to
  // show that none was made.
  EXPECT_NE(::stat((worlds[10].dir + "/other/MMPM.INI").c_str(), &st), 0);
}

}  // namespace
