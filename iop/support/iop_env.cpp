/*
 * Builds the scratch environment in which the I/O procedure runs. The constructor points the
 * environment variables into a scratch directory first and only then starts mmregister, because
 * the child process inherits them and must register into that base. Settings are written through
 * the profile calls, and the procedure reads them at its next open.
 */
#include "iop_env.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "prf/prf.h"

extern char** environ;

namespace iopenv {

void letProfilesSettle() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

std::unique_ptr<World> testWorld() {
  const char* bindir = std::getenv("TELVA_TEST_BINDIR");
  const char* libpath = std::getenv("LIBPATH");
  return std::make_unique<World>(bindir != nullptr ? std::filesystem::path(bindir) : programDirectory(),
                                 libpath != nullptr ? libpath : "");
}

// If the link can't be read, the error code keeps this from throwing and the result is an empty
// path.
std::filesystem::path programDirectory() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The argument pointers borrow from argv, which outlives the spawn. A program that can't be
// started and one ended by a signal both give -1, so an exit code of 0 to 255 always comes from
// the program itself.
int runProgram(const std::vector<std::string>& argv, const char* stdoutPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Without a scratch directory nothing is set and registered() stays false. A LIBPATH already in
// the environment wins over libdir.
World::World(const std::filesystem::path& bindir, const std::filesystem::path& libdir, bool registerTelv) {
  if (dir_.empty()) return;
  profile_ = dir_ / "OS2.INI";
  std::filesystem::create_directories(dir_ / "mmbase");
  env_.set("MMBASE", (dir_ / "mmbase").string());
  env_.set("USER_INI", profile_.string());
  if (getenv("LIBPATH") == nullptr) env_.set("LIBPATH", libdir.string());
  if (!registerTelv) return;
  // Registered as an installation registers it, by the installer's tool (built before whatever
  // links this world).
  registered_ = runProgram({(bindir / "mmregister").string(), "ioproc", "add", "TELV", "--module", "TELVAIOP",
                            "--entry", "MMIOENTRY", "--kind", "fileformat", "--media", "audio", "--ext", "PCM"},
                           "/dev/null") == 0;
}

void World::set(const char* key, const std::string& value) const {
  PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", key, value.c_str());
}

// A null key removes the application's whole section, so every setting falls back to its default.
void World::clearSettings() const { PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", nullptr, nullptr); }

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> readFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace iopenv
