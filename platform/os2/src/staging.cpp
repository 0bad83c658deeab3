// Staged replacement: the private folder, its lock, the rename and the clean-up of dead jobs.
#include "os2/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace os2 {

namespace {

constexpr std::string_view kDirPrefix = ".telva-";
// The name a private folder has while it is made and locked.
constexpr std::string_view kUnfinishedPrefix = ".telva~";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kPendingLockName = "lock-pending";
// A private folder without a lock file was made by a job in the instant between making it and
// locking it (or by a job on a file system without locks); only one left alone this long is
// taken for dead.
constexpr time_t kUnlockedDeadSeconds = 3600;
// A writer may stage once more inside a private folder (the sound device saving into telva's):
// folders that deep inside ours are ours to remove too.
constexpr int kNestedFolders = 4;
constexpr int kLinkHops = 40;  // the kernel's own limit

bool looksLikeStagingName(std::string_view name) {
  return name.size() == kDirPrefix.size() + kRandomLength &&
         (name.starts_with(kDirPrefix) || name.starts_with(kUnfinishedPrefix));
}

std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> names;
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Empties a private folder through its descriptor. Everything in it is ours: the folder is 0700.
void removeContents(int dirFd, int depth) {
  for (const std::string& name : namesIn(dirFd)) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR || depth == 0) continue;
    const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    removeContents(sub, depth - 1);
    ::close(sub);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

void removeIfDead(int folderFd, const std::string& name) {
  const int dir = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  bool dead = false;
  int lock = -1;
  if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid()) {
    lock = ::openat(dir, std::string(kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0) {
      dead = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    } else {
      dead = errno == ENOENT && ::time(nullptr) - st.st_mtime >= kUnlockedDeadSeconds;
    }
  }
  if (dead) {
    removeContents(dir, kNestedFolders);
    ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
  }
  if (lock >= 0) ::close(lock);
  ::close(dir);
}

void removeDeadStagingsAt(int folderFd) {
  for (const std::string& name : namesIn(folderFd)) {
    if (looksLikeStagingName(name)) removeIfDead(folderFd, name);
  }
}

// The lock must never be seen unlocked under its name, or another job could take it in between
// and think the folder dead: it is locked under another name and renamed.
int lockStaging(int dirFd) {
  const std::string lock(kLockName);
  const std::string pending(kPendingLockName);
  const int fd =
      ::openat(dirFd, pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(dirFd, pending.c_str(), dirFd, lock.c_str()) != 0) {
    // A file system without locks: the folder stays unlocked, and only its age can make it dead.
    ::unlinkat(dirFd, pending.c_str(), 0);
  }
  return fd;
}

std::string randomLetters() {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomLength] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto seed = static_cast<unsigned long>(::clock()) ^
                      static_cast<unsigned long>(::getpid()) * 2654435761u;
    for (std::size_t i = 0; i < kRandomLength; ++i) {
      random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
  }
  std::string letters;
  for (const unsigned char r : random) letters += kLetters[r % kLetters.size()];
  return letters;
}

// Gives the finished private folder its name, never over anything that has it already.
bool nameFolder(int folderFd, const std::string& unfinished, const std::string& name) {
  if (::renameat2(folderFd, unfinished.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace: the name is looked at first.
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(folderFd, unfinished.c_str(), folderFd, name.c_str()) == 0;
}

// A new private folder in the folder, `.telva-` and six random letters or digits, open and
// locked. It is made and locked under `.telva~` and the same letters and renamed only then, so
// that nobody ever finds a folder of that name without its lock: another job would take it for
// dead, and a program removing it would meet files appearing in it as it went.
std::optional<std::string> makePrivateFolder(int folderFd, int& dirFd, int& lockFd, int& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string unfinished = std::string(kUnfinishedPrefix) + randomLetters();
    if (::mkdirat(folderFd, unfinished.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    dirFd = ::openat(folderFd, unfinished.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
      error = errno;
      ::unlinkat(folderFd, unfinished.c_str(), AT_REMOVEDIR);
      return std::nullopt;
    }
    lockFd = lockStaging(dirFd);
    for (int tries = 0; tries < 100; ++tries) {
      const std::string name = std::string(kDirPrefix) + randomLetters();
      if (nameFolder(folderFd, unfinished, name)) return name;
      if (errno != EEXIST) break;
    }
    error = errno;
    removeContents(dirFd, 0);
    ::unlinkat(folderFd, unfinished.c_str(), AT_REMOVEDIR);
    for (int* fd : {&lockFd, &dirFd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return std::nullopt;
  }
  error = errno;
  return std::nullopt;
}

// A symbolic link as the kernel's protected_symlinks rule sees it: in a folder that is sticky
// and world-writable (/tmp), a link is followed only by its owner, or when the folder's owner owns
// it too. Anyone may plant a link there, and the rename that replaces the file it points to is
// not guarded by that rule as an open through the link is.
bool protectedLink(const std::string& link) {
  struct stat linkSt {
  }, folderSt{};
  if (::lstat(link.c_str(), &linkSt) != 0 || ::stat(directoryOf(link).c_str(), &folderSt) != 0) {
    return false;
  }
  if (linkSt.st_uid == ::geteuid()) return false;
  if ((folderSt.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  return folderSt.st_uid != linkSt.st_uid;
}

// One symbolic link on the way from a name to its file, and where it leads.
struct LinkHop {
  std::string link;
  std::string next;
};

std::vector<LinkHop> linkChain(const std::string& target) {
  std::vector<LinkHop> chain;
  std::string at = target;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat lst {};
    if (::lstat(at.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) break;
    std::string next(buf.data(), static_cast<std::size_t>(n));
    if (next.front() != '/') next = directoryOf(at) + "/" + next;
    chain.push_back({at, next});
    at = next;
  }
  return chain;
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

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* fileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string resolveTarget(const std::string& target) {
  const std::vector<LinkHop> chain = linkChain(target);
  if (chain.empty()) return target;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return target;  // a link that leads nowhere
  return chain.back().next;
}

std::optional<TargetProblem> targetProblem(const std::string& target) {
  const std::vector<LinkHop> chain = linkChain(target);
  for (const LinkHop& hop : chain) {
    if (hop.next.starts_with("/proc/") || hop.next.starts_with("/dev/fd/")) {
      return TargetProblem{TargetProblem::Kind::LinkIntoOpenFiles, 0, {}};
    }
  }
  for (const LinkHop& hop : chain) {
    if (protectedLink(hop.link))
      return TargetProblem{TargetProblem::Kind::ProtectedLink, 0, hop.link};
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    return TargetProblem{
        chain.empty() ? TargetProblem::Kind::NotRegular : TargetProblem::Kind::LinkToNotRegular,
        st.st_mode,
        {}};
  }
  if (!chain.empty()) return TargetProblem{TargetProblem::Kind::LinkLeadsNowhere, 0, {}};
  return std::nullopt;
}

void removeDeadStagings(const std::string& folder) {
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return;
  removeDeadStagingsAt(folderFd);
  ::close(folderFd);
}

std::optional<StagedFile> StagedFile::create(const std::string& folder, const std::string& name,
                                             const std::string& finalName, std::string& error) {
  // O_PATH: a folder the user may write into but not list still takes a staging.
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int cause = errno;
  std::optional<std::string> dirName;
  int dirFd = -1, lockFd = -1;
  if (folderFd >= 0) {
    removeDeadStagingsAt(folderFd);
    dirName = makePrivateFolder(folderFd, dirFd, lockFd, cause);
  }
  if (!dirName) {
    if (folderFd >= 0) ::close(folderFd);
    error = "cannot create a file in " + folder + ": " + std::strerror(cause);
    return std::nullopt;
  }
  return StagedFile(folderFd, dirFd, lockFd, *dirName, name, finalName, folder + "/" + *dirName);
}

StagedFile::StagedFile(int folderFd, int dirFd, int lockFd, std::string dirName, std::string name,
                       std::string finalName, std::string directory)
    : folderFd_(folderFd),
      dirFd_(dirFd),
      lockFd_(lockFd),
      dirName_(std::move(dirName)),
      name_(std::move(name)),
      finalName_(std::move(finalName)),
      directory_(std::move(directory)),
      path_(directory_ + "/" + name_) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folderFd_(other.folderFd_),
      dirFd_(other.dirFd_),
      lockFd_(other.lockFd_),
      dirName_(std::move(other.dirName_)),
      name_(std::move(other.name_)),
      finalName_(std::move(other.finalName_)),
      directory_(std::move(other.directory_)),
      path_(std::move(other.path_)),
      done_(other.done_) {
  other.folderFd_ = other.dirFd_ = other.lockFd_ = -1;
  other.done_ = true;
}

std::optional<std::uint64_t> StagedFile::freeBytes() const {
  struct statvfs vfs {};
  if (dirFd_ < 0 || ::fstatvfs(dirFd_, &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool StagedFile::commit(std::string& error) {
  if (done_ || finalName_.empty()) return false;
  struct stat old {};
  const bool replacing = ::fstatat(folderFd_, finalName_.c_str(), &old, 0) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) {
      error = "is no longer a regular file (" + std::string(fileKindText(old.st_mode)) + ")";
      return false;
    }
    if (::fchownat(dirFd_, name_.c_str(), old.st_uid, old.st_gid, 0) != 0) {
      [[maybe_unused]] const int ignored =
          ::fchownat(dirFd_, name_.c_str(), static_cast<uid_t>(-1), old.st_gid, 0);
    }
    if (::fchmodat(dirFd_, name_.c_str(), old.st_mode & 07777, 0) != 0) {
      error = std::string("cannot give the new file the target's mode: ") + std::strerror(errno);
      return false;
    }
  }
  // The rename takes the old contents away for good, so the new ones must be on the disk before
  // it: otherwise a crash of the machine soon after could leave an empty or partial file in
  // place of one that was whole, and a write error the disk reports only now would pass for
  // success. A new name loses nothing if it is lost, so it is not waited for.
  if (replacing) {
    const int fd = ::openat(dirFd_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    const int cause = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
      error = std::string("cannot write the finished file to the disk: ") + std::strerror(cause);
      return false;
    }
  }
  if (::renameat(dirFd_, name_.c_str(), folderFd_, finalName_.c_str()) != 0) {
    error = std::string("cannot rename the finished file onto the target: ") + std::strerror(errno);
    return false;
  }
  // The rename itself is in the folder's entry; it is already done, so a failure here changes
  // nothing the caller could act on.
  if (replacing) {
    const int folder = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  discard();
  return true;
}

bool StagedFile::discard() {
  if (done_) return true;
  done_ = true;
  const bool fileGone = ::unlinkat(dirFd_, name_.c_str(), 0) == 0 || errno == ENOENT;
  // Writers may leave names of their own beside the file; the lock goes with them, last of all
  // when the folder itself goes.
  removeContents(dirFd_, kNestedFolders);
  const bool dirGone = ::unlinkat(folderFd_, dirName_.c_str(), AT_REMOVEDIR) == 0;
  for (int* fd : {&lockFd_, &dirFd_, &folderFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  return dirGone && fileGone;
}

}  // namespace os2
