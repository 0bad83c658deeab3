// A user profile of the test's own: USER_INI points at OS2.INI in a scratch directory for the
// object's life, so that no test reads or writes another's settings or the real user's. Done
// through the environment alone, as every process of the system finds its user profile, so the
// tests of the profiles themselves can use it and a program a test starts inherits it.
#pragma once

#include <filesystem>

#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

namespace testsupport {

class PrivateProfile {
 public:
  explicit PrivateProfile(const std::filesystem::path& parent = {});

  // The profile file; it does not exist until something writes it.
  const std::filesystem::path& path() const { return path_; }
  // Its directory, for whatever else the test wants to keep beside it.
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::filesystem::path path_;
  EnvGuard env_;  // after dir_: the variable is put back before the directory goes
};

}  // namespace testsupport
