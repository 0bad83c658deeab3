/*
 * Makes a uniquely named directory with mkdtemp and deletes its tree in the destructor. An empty
 * path_ marks a failed construction, for which the destructor does nothing.
 */
#include "testsupport/scratch_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

fs::path defaultParent() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

// The mode is changed before the listing, as a directory without read permission cannot be listed.
// Links are passed over because is_directory follows them and would lead the recursion outside the
// tree.
void giveBack(const fs::path& dir) {
  ::chmod(dir.c_str(), S_IRWXU);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) giveBack(it->path());
  }
}

}  // namespace

bool removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (!ec) return true;
  // chmod follows links, so a p that is itself a link must not reach giveBack.
  if (fs::is_directory(fs::symlink_status(p, ec))) giveBack(p);
  fs::remove_all(p, ec);
  return !ec;
}

ScratchDir::ScratchDir(const fs::path& parent, std::string_view prefix) {
  const fs::path base = parent.empty() ? defaultParent() : parent;
  std::error_code ec;
  fs::create_directories(base, ec);
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "no scratch directory under %s: %s\n", base.c_str(), std::strerror(errno));
    return;
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (!path_.empty() && !removeTree(path_)) std::fprintf(stderr, "the scratch directory %s was left behind\n", path_.c_str());
}

}  // namespace testsupport
