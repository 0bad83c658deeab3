#include "target.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace telva {

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string resolveTargetPath(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  std::vector<char> resolved(PATH_MAX + 1);
  if (::realpath(target.c_str(), resolved.data()) == nullptr) return target;  // dangling link
  return resolved.data();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<StagedTarget> StagedTarget::create(const std::string& target, std::string& error) {
  const std::string final = resolveTargetPath(target);
  std::string pattern = directoryOf(final) + "/.telva-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = std::string("cannot create a file in ") + directoryOf(final) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The base name, extension included, stays the target's, for procedures that look at it.
  std::string staging = pattern + "/" + baseOf(final);
  return StagedTarget(std::move(pattern), std::move(staging), final);
}

StagedTarget::StagedTarget(StagedTarget&& other) noexcept
    : directory_(std::move(other.directory_)),
      staging_(std::move(other.staging_)),
      final_(std::move(other.final_)),
      done_(other.done_) {
  other.done_ = true;
}

bool StagedTarget::commit(std::string& error) {
  if (done_) return false;
  if (::rename(staging_.c_str(), final_.c_str()) != 0) {
    error = std::string("cannot rename the finished file onto the target: ") + std::strerror(errno);
    return false;
  }
  done_ = true;
  ::rmdir(directory_.c_str());
  return true;
}

bool StagedTarget::discard() {
  if (done_) return true;
  done_ = true;
  const bool fileGone = ::unlink(staging_.c_str()) == 0 || errno == ENOENT;
  // The file services may leave a name of their own beside it (a device saving under a part
  // name); anything in the private directory is ours to remove.
  if (DIR* d = ::opendir(directory_.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((directory_ + "/" + name).c_str());
    }
    ::closedir(d);
  }
  return ::rmdir(directory_.c_str()) == 0 && fileGone;
}

}  // namespace telva
