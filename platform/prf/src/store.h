// Profile files on disk: fresh reads through a small cache, and locked, atomic rewrites.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document.h"
#include "os2/types.h"

namespace prf::detail {

struct Target {
  std::string path;
  bool createDirectories = false;  // the user's own profiles: missing directories made 0700
};

// The file a handle stands for, as it resolves now; nullopt for a handle that is not open.
std::optional<Target> resolve(HINI hini);
std::string userProfileFile();

// The document as the file holds it at this moment, or, within a read scope of this thread, as
// it held it at the scope's first load of the path. A missing, unreadable or damaged file reads
// as what could be parsed of it, possibly nothing.
std::shared_ptr<const Document> load(const std::string& path);
void enterReadScope();
void leaveReadScope();

// Re-reads the file under its lock, applies the change and, when the change says it changed
// something, replaces the file atomically. False when the file could not be read or written.
bool modify(const Target& target, const std::function<bool(Document&)>& change);

// Why a file that exists cannot be read as a profile (an errno value), 0 when it can be or when
// it is missing.
int readProblem(const std::string& path);

HINI openProfile(const char* path);
bool closeProfile(HINI hini);

}  // namespace prf::detail
