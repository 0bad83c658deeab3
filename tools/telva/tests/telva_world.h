// A private world for running telva as a process: a multimedia base with the PCM I/O procedure
// registered, a user profile of its own (both named in the environment until the world goes, so
// that the programs it runs inherit them), and helpers to run the program and look at files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

namespace telvatest {

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed by one
  std::string out;
  std::string err;
};

class World {
 public:
  // The world's directory is made under base, by default $HOME.
  explicit World(const std::filesystem::path& base = {});
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& profile() const { return profile_; }
  // True when the PCM procedure could be registered (mmregister and the module are built).
  bool pcmRegistered() const { return registered_; }

  // Writes a key of the "TELVAIOP" application straight into the profile.
  void set(const char* key, const std::string& value) const;
  // A key as stored, or nothing when it is missing.
  std::optional<std::string> get(const char* key) const;

 private:
  testsupport::ScratchDir scratch_;
  std::filesystem::path dir_;
  std::filesystem::path profile_;
  testsupport::EnvGuard env_;
  bool registered_ = false;
};

std::filesystem::path binDir();

// Runs a program of the build (bin/NAME) with arguments; extra environment entries "K=V"
// are added. childSetup runs in the child before exec (resource limits, signals).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {},
              const std::function<void()>& childSetup = {});
inline RunResult telva(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {},
                       const std::function<void()>& childSetup = {}) {
  return run("telva", args, env, childSetup);
}

// Starts telva without waiting; stdout and stderr go to the files given.
pid_t startTelva(const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err);
// Waits for a started process: its exit code, or 128 + signal.
int waitFor(pid_t pid);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
std::string readText(const std::filesystem::path& p);

// A canonical 44-byte-header PCM wave file, and its samples back.
std::vector<std::uint8_t> waveFile(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
                                   const std::vector<std::uint8_t>& data);
struct WaveData {
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint16_t channels = 0;
  std::vector<std::uint8_t> data;
  bool ok = false;
};
WaveData readWave(const std::filesystem::path& p);

// The number of lines of a text (a last line without its newline counts).
std::size_t lineCount(const std::string& text);

}  // namespace telvatest
