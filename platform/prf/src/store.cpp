#include "store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "os2/handles.h"
#include "prf/prf.h"

namespace prf::detail {
namespace {

// Anything larger is not a profile of ours; it reads as empty and is never rewritten.
constexpr off_t kMaxProfileSize = 64 * 1024 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string homeDirectory() {
  std::string home = envValue("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr)
    return result->pw_dir;
  return {};
}

std::string configDirectory() {
  // XDG base directories must be absolute paths; a relative one is ignored.
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/telva";
  std::string home = homeDirectory();
  if (home.empty()) return {};
  return home + "/.config/telva";
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool makeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const std::string parent = parentOf(dir);
  if (parent != dir && !makeDirectories(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Reads a whole file. nullopt when it exists but cannot be read; an empty string when missing.
struct FileBytes {
  bool exists = false;
  std::string bytes;
  struct stat st {};
};

std::optional<FileBytes> readFile(const std::string& path) {
  FileBytes out;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return out;
    return std::nullopt;
  }
  if (::fstat(fd.get(), &out.st) != 0 || !S_ISREG(out.st.st_mode) || out.st.st_size > kMaxProfileSize)
    return std::nullopt;
  out.exists = true;
  out.bytes.resize(static_cast<std::size_t>(out.st.st_size));
  std::size_t have = 0;
  for (;;) {
    if (have == out.bytes.size()) out.bytes.resize(have + 4096);  // grew since fstat
    const ssize_t n = ::read(fd.get(), out.bytes.data() + have, out.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > static_cast<std::size_t>(kMaxProfileSize)) return std::nullopt;
  }
  out.bytes.resize(have);
  return out;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t defaultFileMode() {
  // umask() cannot be read without changing it, which would race other threads; the kernel
  // reports it here.
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned int m = 0;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
    }
    std::fclose(f);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// ---- cache of parsed files --------------------------------------------------------------------
// The I/O procedure reads a dozen keys at every open; each query looks at the file afresh, but
// parses it only when its bytes changed. A file whose identity (device, inode, size, times) is
// unchanged and whose last change was well before it was read is trusted without reading it:
// timestamps are coarse, so a file changed within the same tick could keep all of them.
struct CacheEntry {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool stable = false;
  std::string bytes;
  std::shared_ptr<const Document> doc;
};

std::mutex cacheMutex;
std::map<std::string, CacheEntry>& cache() {
  static std::map<std::string, CacheEntry> entries;
  return entries;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameIdentity(const CacheEntry& e, const struct stat& st) {
  return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size && sameTime(e.mtime, st.st_mtim) &&
         sameTime(e.ctime, st.st_ctim);
}

// Takes the file's identity as it is now. Only a file left alone for more than two seconds is
// trusted by its identity alone: timestamps are coarse, so a rewrite within the same tick could
// keep them.
void noteIdentity(CacheEntry& e, const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.size = st.st_size;
  e.mtime = st.st_mtim;
  e.ctime = st.st_ctim;
  e.stable = now.tv_sec - st.st_mtim.tv_sec > 2 && now.tv_sec - st.st_ctim.tv_sec > 2;
}

void remember(const std::string& path, const struct stat& st, std::string bytes,
              std::shared_ptr<const Document> doc) {
  CacheEntry e;
  noteIdentity(e, st);
  e.bytes = std::move(bytes);
  e.doc = std::move(doc);
  std::lock_guard lock(cacheMutex);
  cache()[path] = std::move(e);
}

std::shared_ptr<const Document> emptyDocument() {
  static const auto empty = std::make_shared<const Document>();
  return empty;
}

std::shared_ptr<const Document> documentOf(const std::string& path, const FileBytes& file) {
  {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find(path);
    if (it != cache().end() && it->second.bytes == file.bytes) {
      // Same content: once the file has settled, later reads need not compare it again.
      noteIdentity(it->second, file.st);
      return it->second.doc;
    }
  }
  auto doc = std::make_shared<const Document>(parse(file.bytes));
  remember(path, file.st, file.bytes, doc);
  return doc;
}

// ---- handles ------------------------------------------------------------------------------
// Open profiles by handle, each the file's full path. Handles start well away from the
// predefined ones and are never reused; workers may still read settings while the process
// exits, so the table is never destroyed.
using ProfileTable = os2::HandleTable<HINI, const std::string>;
ProfileTable& openProfiles() {
  static os2::Immortal<ProfileTable> profiles(HINI{0x1000});
  return *profiles;
}

std::string systemProfileFile() {
  std::string env = envValue("SYSTEM_INI");
  if (!env.empty()) return env;
  const std::string dir = configDirectory();
  return dir.empty() ? std::string() : dir + "/OS2SYS.INI";
}

}  // namespace

std::string userProfileFile() {
  std::string env = envValue("USER_INI");
  if (!env.empty()) return env;
  const std::string dir = configDirectory();
  return dir.empty() ? std::string() : dir + "/OS2.INI";
}

std::optional<Target> resolve(HINI hini) {
  if (hini == HINI_USERPROFILE || hini == HINI_SYSTEMPROFILE) {
    std::string path = hini == HINI_USERPROFILE ? userProfileFile() : systemProfileFile();
    if (path.empty()) return std::nullopt;
    return Target{std::move(path), true};
  }
  const auto path = openProfiles().find(hini);
  if (!path) return std::nullopt;
  return Target{*path, false};
}

namespace {

// What the queries of this thread found within its read scope (prf::ReadScope), by path.
struct ScopeViews {
  int depth = 0;
  std::vector<std::pair<std::string, std::shared_ptr<const Document>>> seen;
};
thread_local ScopeViews scopeViews;

std::shared_ptr<const Document> loadNow(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return emptyDocument();
  {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find(path);
    if (it != cache().end() && it->second.stable && sameIdentity(it->second, st)) return it->second.doc;
  }
  auto file = readFile(path);
  if (!file || !file->exists) return emptyDocument();
  return documentOf(path, *file);
}

void forgetInScope(const std::string& path) {
  std::erase_if(scopeViews.seen, [&](const auto& v) { return v.first == path; });
}

}  // namespace

std::shared_ptr<const Document> load(const std::string& path) {
  if (scopeViews.depth == 0) return loadNow(path);
  for (const auto& [seenPath, doc] : scopeViews.seen)
    if (seenPath == path) return doc;
  auto doc = loadNow(path);
  scopeViews.seen.emplace_back(path, doc);
  return doc;
}

void enterReadScope() { ++scopeViews.depth; }

void leaveReadScope() {
  if (--scopeViews.depth == 0) scopeViews.seen.clear();
}

bool modify(const Target& target, const std::function<bool(Document&)>& change) {
  std::string path = target.path;
  // Writing through a link replaces the file it points to, not the link.
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    path = real;
    std::free(real);
  }
  const std::string dir = parentOf(path);
  if (target.createDirectories && !makeDirectories(dir)) return false;

  // Writers take turns on the folder that holds the profile, so that no lock file is left
  // beside it. A file system that cannot lock a folder gets a lock file after all.
  const auto lockExclusive = [](int fd) {
    while (::flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) return false;
    return true;
  };
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::optional<Fd> lockFile;
  if (!dirFd.ok() || !lockExclusive(dirFd.get())) {
    lockFile.emplace(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lockFile->ok() || !lockExclusive(lockFile->get())) return false;
  }

  auto current = readFile(path);
  if (!current) return false;  // never replace a file whose content could not be read
  // The rename below needs only the directory's permission, so it would replace a profile that
  // its owner made read-only; such a file is left as it is and the write fails. A file without
  // any write bit counts as read-only also for a process that may write anything.
  if (current->exists &&
      (::access(path.c_str(), W_OK) != 0 || (current->st.st_mode & 0222) == 0)) {
    errno = EACCES;
    return false;
  }
  Document doc = *documentOf(path, *current);
  if (!change(doc)) return true;

  const std::string text = serialize(doc);
  std::string temp = path + ".XXXXXX";
  Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.ok()) return false;
  const mode_t mode = current->exists ? (current->st.st_mode & 07777) : defaultFileMode();
  struct stat written {};
  const bool ok = ::fchmod(out.get(), mode) == 0 && writeAll(out.get(), text) && ::fsync(out.get()) == 0 &&
                  ::fstat(out.get(), &written) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is durable only once the directory is.
  if (dirFd.ok()) ::fsync(dirFd.get());
  remember(path, written, text, std::make_shared<const Document>(std::move(doc)));
  // This thread's next query sees its own write, also within a read scope.
  forgetInScope(target.path);
  forgetInScope(path);
  return true;
}

int readProblem(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return errno == ENOENT ? 0 : errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_size > kMaxProfileSize) return EFBIG;
  char byte = 0;
  if (::read(fd.get(), &byte, 1) < 0) return errno;
  return 0;
}

HINI openProfile(const char* path) {
  if (path == nullptr || *path == '\0') return NULLHANDLE;
  std::string full(path);
  const auto slash = full.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : full.substr(0, slash));
  std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return NULLHANDLE;
  // Fixed now, so that a later change of directory does not move the profile.
  char* realDir = ::realpath(dir.c_str(), nullptr);
  if (realDir == nullptr) return NULLHANDLE;
  full = std::string(realDir) + (std::strcmp(realDir, "/") == 0 ? "" : "/") + name;
  std::free(realDir);

  struct stat st {};
  if (::stat(full.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || ::access(full.c_str(), R_OK) != 0) return NULLHANDLE;
  } else if (errno != ENOENT || ::access(parentOf(full).c_str(), W_OK | X_OK) != 0) {
    return NULLHANDLE;
  }
  return openProfiles().add(std::make_shared<const std::string>(std::move(full)));
}

bool closeProfile(HINI hini) { return openProfiles().remove(hini) != nullptr; }

}  // namespace prf::detail
