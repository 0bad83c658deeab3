// A private world for running the I/O procedure through the file services: a temporary
// multimedia base in which "TELV" is registered, and a temporary user profile for its settings.
// Used by the tests, the fuzzer and the benchmark.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace iopenv {

class World {
 public:
  // bindir: where mmregister lies; libdir: where the modules lie (put on LIBPATH when unset).
  // Without registration the caller installs the procedure itself.
  World(const std::filesystem::path& bindir, const std::filesystem::path& libdir, bool registerTelv = true);
  ~World();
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
  std::filesystem::path dir_;
  std::filesystem::path profile_;
  bool registered_ = false;
};

// Directory of the running program.
std::filesystem::path programDirectory();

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
