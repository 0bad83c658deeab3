// A new file that appears under its name only when it is complete. It is written into a private
// directory (mode 0700, made beside the target, so the final rename stays on one file system and
// nobody can plant anything under the name being written) and renamed over the target at the
// end; until then an existing target keeps its old contents, and a failed or interrupted job
// removes the file and the directory. The file itself is created by whoever writes it, as a new
// file: truncating an existing empty one would make some file systems flush it at close.
//
// The staged file is named "<name>.partial" (or just "partial" when the name is long), so no
// player or file manager takes it for a finished sound file. The directory holds a lock file that
// its job keeps locked while it lives; a directory whose lock nobody holds any more (its job was
// killed) is removed by the next job that stages in the same folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace telva {

class StagedTarget {
 public:
  // Makes the private directory beside the target, after removing stale ones of dead jobs there.
  // Nothing and a cause in error on failure.
  static std::optional<StagedTarget> create(const std::string& target, std::string& error);
  // The same in a directory of the caller's choice, for a file that is not renamed anywhere
  // (a target written to standard output, a source read from a pipe). commit() is refused.
  static std::optional<StagedTarget> createIn(const std::string& directory, const std::string& name,
                                              std::string& error);

  StagedTarget(StagedTarget&& other) noexcept;
  StagedTarget& operator=(StagedTarget&&) = delete;
  StagedTarget(const StagedTarget&) = delete;
  ~StagedTarget() { discard(); }

  const std::string& stagingPath() const { return staging_; }
  const std::string& directory() const { return directory_; }
  // Bytes this user may still write in the staging directory's file system; nothing when the
  // system cannot say.
  std::optional<std::uint64_t> freeBytes() const;
  // Renames the staged file onto the target. An existing target keeps its mode and, where the
  // process may set it, its owner and group. False and a cause in error when it cannot.
  bool commit(std::string& error);
  // Removes the staged file and its directory; true when nothing is left of them.
  bool discard();

 private:
  // Removes stale stagings of the folder, makes and locks a new one, names the file in it.
  static std::optional<StagedTarget> stage(const std::string& folder, const std::string& name,
                                           std::string final, std::string& error);
  StagedTarget(std::string directory, std::string staging, std::string final, int lockFd)
      : directory_(std::move(directory)),
        staging_(std::move(staging)),
        final_(std::move(final)),
        lockFd_(lockFd) {}
  std::string directory_;
  std::string staging_;
  std::string final_;
  int lockFd_ = -1;
  bool done_ = false;
};

// Where a new target really lands: the file a symbolic link points to when the name is one
// (writing through links as cp does), else the name itself.
std::string resolveTargetPath(const std::string& target);

// Why a name cannot be a target: it is, or a link leads to, something other than a regular
// file (a directory, a FIFO, a device, a socket, /proc/self/fd/1), or a link that leads nowhere.
// Nothing when it is a regular file or nothing exists under the name. Only regular files are
// ever replaced; standard output is reached by "-", never by its name.
std::optional<std::string> targetProblem(const std::string& target);

// True when both names are the same file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

// The longest file name the directory holding path accepts (NAME_MAX where it cannot be asked).
std::size_t longestName(const std::string& path);
// The last component of a path, and the directory holding it ("." for a bare name).
std::string baseOf(const std::string& path);
std::string directoryOf(const std::string& path);

}  // namespace telva
