// A new file that appears under its name only when it is complete. It is written into a private
// directory (mode 0700, made beside the target, so the final rename stays on one file system and
// nobody can plant anything under the name being written) and renamed over the target at the
// end; until then an existing target keeps its old contents, and a failed or interrupted job
// removes the file and the directory. The file itself is created by whoever writes it, as a new
// file: truncating an existing empty one would make some file systems flush it at close.
#pragma once

#include <optional>
#include <string>

namespace telva {

class StagedTarget {
 public:
  // Makes the private directory. Nothing and a cause in error on failure.
  static std::optional<StagedTarget> create(const std::string& target, std::string& error);

  StagedTarget(StagedTarget&& other) noexcept;
  StagedTarget& operator=(StagedTarget&&) = delete;
  StagedTarget(const StagedTarget&) = delete;
  ~StagedTarget() { discard(); }

  const std::string& stagingPath() const { return staging_; }
  // Renames the staged file onto the target. False and a cause in error when it cannot.
  bool commit(std::string& error);
  // Removes the staged file and its directory; true when nothing is left of them.
  bool discard();

 private:
  StagedTarget(std::string directory, std::string staging, std::string final)
      : directory_(std::move(directory)), staging_(std::move(staging)), final_(std::move(final)) {}
  std::string directory_;
  std::string staging_;
  std::string final_;
  bool done_ = false;
};

// Where a new target really lands: the file a symbolic link points to when the name is one
// (writing through links as cp does), else the name itself.
std::string resolveTargetPath(const std::string& target);

// True when both names are the same file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace telva
