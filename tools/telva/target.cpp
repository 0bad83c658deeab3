#include "target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace telva {

namespace {

constexpr std::string_view kDirPrefix = ".telva-";
constexpr std::size_t kRandomLength = 6;  // mkdtemp's XXXXXX
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kPendingLockName = "lock-pending";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kShortPartialName = "partial";
// Room left in the staged name for what a writer adds to it for a name of its own: the device
// saves under "<name>.part<pid>-<n>" before it renames.
constexpr std::size_t kWriterSuffixRoom = 16;
// A staging directory without a lock file was made by an older telva, or by a job in the instant
// between making its directory and locking it; only one left alone this long is taken for stale.
constexpr time_t kUnlockedStaleSeconds = 3600;

void removeContents(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
}

bool looksLikeStagingName(std::string_view name) {
  return name.size() == kDirPrefix.size() + kRandomLength && name.starts_with(kDirPrefix);
}

// Removes a staging directory of ours whose job is gone: its lock can be taken, or it has none
// and has not changed for an hour. Anything else (another user's, a live job's, a name that only
// looks like ours) is left alone.
void removeIfStale(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  const std::string lock = dir + "/" + std::string(kLockName);
  const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeContents(dir);
      ::rmdir(dir.c_str());
    }
    ::close(fd);
    return;
  }
  if (errno != ENOENT) return;
  if (::time(nullptr) - st.st_mtime < kUnlockedStaleSeconds) return;
  removeContents(dir);
  ::rmdir(dir.c_str());
}

void removeStaleStagings(const std::string& folder) {
  std::vector<std::string> candidates;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (looksLikeStagingName(e->d_name)) candidates.push_back(folder + "/" + e->d_name);
    }
    ::closedir(d);
  }
  for (const auto& dir : candidates) removeIfStale(dir);
}

// The lock is taken under another name and only then given its own, so that no other job can
// take it in between and think this directory stale.
int lockStaging(const std::string& dir) {
  const std::string pending = dir + "/" + std::string(kPendingLockName);
  const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(pending.c_str(), (dir + "/" + std::string(kLockName)).c_str()) != 0) {
    // A file system without locks: the directory stays unlocked, and only its age can make it
    // stale.
    ::unlink(pending.c_str());
  }
  return fd;
}

// The name itself where it leaves a writer room for its suffix, else a short one.
std::string fittedName(const std::string& folder, const std::string& name) {
  return name.size() + kWriterSuffixRoom <= longestName(folder + "/.") ? name
                                                                        : std::string(kShortPartialName);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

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

std::size_t longestName(const std::string& path) {
  const long n = ::pathconf(directoryOf(path).c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

std::string resolveTargetPath(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  std::vector<char> resolved(PATH_MAX + 1);
  if (::realpath(target.c_str(), resolved.data()) == nullptr) return target;  // dangling link
  return resolved.data();
}

// True when a chain of symbolic links passes through the process table's open-file links
// (/proc/self/fd/1, /dev/stdout): what they lead to is some process's open file, whatever it is
// at the moment, never a file the user named.
bool leadsIntoOpenFiles(const std::string& target) {
  std::string at = target;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat lst {};
    if (::lstat(at.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return false;
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return false;
    std::string next(buf.data(), static_cast<std::size_t>(n));
    if (next.front() != '/') next = directoryOf(at) + "/" + next;
    if (next.starts_with("/proc/") || next.starts_with("/dev/fd/")) return true;
    at = next;
  }
  return false;
}

std::optional<std::string> targetProblem(const std::string& target) {
  if (leadsIntoOpenFiles(target)) {
    return "is a link to an open file of a process (/proc/.../fd); telva replaces only regular "
           "files (- writes to standard output)";
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    std::string why = std::string("is ") + kindOf(st.st_mode);
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      why = std::string("leads to ") + kindOf(st.st_mode);
    }
    if (S_ISDIR(st.st_mode)) return why;
    return why + "; telva replaces only regular files (- writes to standard output)";
  }
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    return "is a symbolic link that leads nowhere; telva does not create files through it";
  }
  return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<StagedTarget> StagedTarget::create(const std::string& target, std::string& error) {
  if (const auto problem = targetProblem(target)) {
    error = *problem;
    return std::nullopt;
  }
  const std::string final = resolveTargetPath(target);
  const std::string folder = directoryOf(final);
  const std::string base = baseOf(final);
  if (base.size() > longestName(final)) {
    error = "the name is longer than the " + std::to_string(longestName(final)) +
            " bytes its folder allows";
    return std::nullopt;
  }
  return stage(folder, fittedName(folder, base + std::string(kPartialSuffix)), final, error);
}

std::optional<StagedTarget> StagedTarget::createIn(const std::string& directory,
                                                   const std::string& name, std::string& error) {
  // The name kept as it is, so that the file services identify the file as they would the
  // original (its extension counts).
  return stage(directory, fittedName(directory, name), {}, error);
}

std::optional<StagedTarget> StagedTarget::stage(const std::string& folder, const std::string& name,
                                                std::string final, std::string& error) {
  removeStaleStagings(folder);
  std::string pattern = folder + "/" + std::string(kDirPrefix) + std::string(kRandomLength, 'X');
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const int lock = lockStaging(pattern);
  std::string staging = pattern + "/" + name;
  return StagedTarget(std::move(pattern), std::move(staging), std::move(final), lock);
}

StagedTarget::StagedTarget(StagedTarget&& other) noexcept
    : directory_(std::move(other.directory_)),
      staging_(std::move(other.staging_)),
      final_(std::move(other.final_)),
      lockFd_(other.lockFd_),
      done_(other.done_) {
  other.done_ = true;
  other.lockFd_ = -1;
}

std::optional<std::uint64_t> StagedTarget::freeBytes() const {
  struct statvfs vfs {};
  if (::statvfs(directory_.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool StagedTarget::commit(std::string& error) {
  if (done_ || final_.empty()) return false;
  // The new file takes the place of the old one, so it takes on what the owner gave the old one:
  // a 0600 file stays private. Owner first: a change of owner clears the set-id bits.
  struct stat old {};
  if (::stat(final_.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      error = "is no longer a regular file (" + std::string(kindOf(old.st_mode)) + ")";
      return false;
    }
    if (::chown(staging_.c_str(), old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::chown(staging_.c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
    if (::chmod(staging_.c_str(), old.st_mode & 07777) != 0) {
      error = std::string("cannot give the new file the target's mode: ") + std::strerror(errno);
      return false;
    }
  }
  if (::rename(staging_.c_str(), final_.c_str()) != 0) {
    error = std::string("cannot rename the finished file onto the target: ") + std::strerror(errno);
    return false;
  }
  discard();
  return true;
}

bool StagedTarget::discard() {
  if (done_) return true;
  done_ = true;
  const bool fileGone = ::unlink(staging_.c_str()) == 0 || errno == ENOENT;
  // The file services may leave a name of their own beside it (a device saving under a part
  // name); anything in the private directory is ours to remove. The lock goes last.
  removeContents(directory_);
  const bool dirGone = ::rmdir(directory_.c_str()) == 0;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  return dirGone && fileGone;
}

}  // namespace telva
