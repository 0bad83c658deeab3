// A new file that appears under its name only when it is complete: os2's staged replacement,
// with telva's naming and its words for a target it refuses. The staged file is named
// "<name>.partial" (or just "partial" when the name is long), so no player or file manager takes
// it for a finished sound file. The file itself is created by whoever writes it, as a new file:
// truncating an existing empty one would make some file systems flush it at close.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os2/staging.h"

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

  const std::string& stagingPath() const { return file_.path(); }
  const std::string& directory() const { return file_.directory(); }
  std::optional<std::uint64_t> freeBytes() const { return file_.freeBytes(); }
  bool commit(std::string& error) { return file_.commit(error); }
  bool discard() { return file_.discard(); }

 private:
  // The private directory in folder, the file in it named name, renamed onto finalName.
  static std::optional<StagedTarget> stage(const std::string& folder, const std::string& name,
                                           const std::string& finalName, std::string& error);
  explicit StagedTarget(os2::StagedFile file) : file_(std::move(file)) {}
  os2::StagedFile file_;
};

// Where a new target really lands: the file a symbolic link points to when the name is one
// (writing through links as cp does), else the name itself.
inline std::string resolveTargetPath(const std::string& target) {
  return os2::resolveTarget(target);
}

// Why a name cannot be a target, in telva's words: it is, or a link leads to, something other
// than a regular file (a directory, a FIFO, a device, a socket, /proc/self/fd/1), a link that
// leads nowhere, or a link planted by another user in a shared sticky folder. Nothing when it is
// a regular file or nothing exists under the name. Standard output is reached by "-", never by
// its name.
std::optional<std::string> targetProblem(const std::string& target);

using os2::baseOf;
using os2::directoryOf;
using os2::longestName;
using os2::sameFile;

}  // namespace telva
