// A directory of the test's own: made with a unique name, private to the user, and removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

class ScratchDir {
 public:
  // Made under `parent` (made too when missing); by default under $HOME, which ctest gives each
  // test program under the build tree, else under the system's temporary directory. When it
  // cannot be made, path() is empty and stderr says why.
  explicit ScratchDir(const std::filesystem::path& parent = {}, std::string_view prefix = "scratch");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Removes a tree that a test may have left without write or search permission (to see a write
// refused) by giving its directories back to the user first; never follows a symbolic link out
// of it. False when something is left.
bool removeTree(const std::filesystem::path& p);

}  // namespace testsupport
