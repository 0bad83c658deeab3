// A private world for running the I/O procedure through the file services: a temporary
// multimedia base in which "TELV" is registered, and a temporary user profile for its settings,
// both named in the environment until the world goes. Used by the tests, the fuzzer and the
// benchmark.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

namespace iopenv {

class World {
 public:
  // bindir: where mmregister lies; libdir: where the modules lie (put on LIBPATH when unset).
  // Without registration the caller installs the procedure itself.
  World(const std::filesystem::path& bindir, const std::filesystem::path& libdir, bool registerTelv = true);
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }
  bool registered() const { return registered_; }

  // Settings of the procedure (application "TELVAIOP").
  void set(const char* key, const std::string& value) const;
  void set(const char* key, long value) const { set(key, std::to_string(value)); }
  void clearSettings() const;

 private:
  testsupport::ScratchDir scratch_{std::filesystem::temp_directory_path(), "telvaiop"};
  std::filesystem::path dir_ = scratch_.path();
  std::filesystem::path profile_;
  testsupport::EnvGuard env_;
  bool registered_ = false;
};

// Directory of the running program.
std::filesystem::path programDirectory();

// The world of a test run by ctest: mmregister from TELVA_TEST_BINDIR (else beside the running
// program), the modules from LIBPATH.
std::unique_ptr<World> testWorld();

// Runs a program with an argument vector (no shell); its exit code, or -1.
int runProgram(const std::vector<std::string>& argv, const char* stdoutPath = nullptr);

// The fuzzers write their profiles as text before the first run. The profile layer keeps a parsed
// file only once it is a few seconds old (younger ones may still change within the file
// system's time stamp); without this wait every open would parse its profile again and the
// fuzzer would run at a crawl.
void letProfilesSettle();

std::vector<unsigned char> readFileBytes(const std::filesystem::path& p);
void writeFileBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes);

}  // namespace iopenv
