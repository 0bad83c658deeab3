// The multimedia work path: where recordings wait until they are saved. It is always a
// directory of the user's own, never a shared one such as /tmp.
#include "mci/mci.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mci {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Creates missing directories of `path` (the last one 0700, those above it 0755 less umask).
bool makeDirs(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    const mode_t mode = i == path.size() ? 0700 : 0755;
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A directory that this user owns and nobody else may write into.
bool ownPrivateDir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

std::string stripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string workPath() {
  std::string dir = env("MMWORKPATH");
  if (dir.empty()) {
    const std::string run = env("XDG_RUNTIME_DIR");
    if (!run.empty() && run.front() == '/') {
      dir = run + "/telva";
    } else {
      std::string cache = env("XDG_CACHE_HOME");
      if (cache.empty() || cache.front() != '/') {
        const std::string home = env("HOME");
        if (home.empty()) return {};
        cache = home + "/.cache";
      }
      dir = cache + "/telva/work";
    }
  }
  dir = stripSlash(dir);
  if (dir.empty() || dir.front() != '/') return {};
  if (!makeDirs(dir) || !ownPrivateDir(dir)) return {};
  return dir;
}

}  // namespace mci

BOOL mciQuerySysValue(ULONG iSysValue, PVOID pValue) {
  if (iSysValue != MSV_WORKPATH || pValue == nullptr) return FALSE;
  const std::string dir = mci::workPath();
  if (dir.empty() || dir.size() >= CCHMAXPATH) return FALSE;
  std::memcpy(pValue, dir.c_str(), dir.size() + 1);
  return TRUE;
}
