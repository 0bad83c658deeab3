/*
 * Runs the programs under test in child processes against a scratch profile and reads back what
 * they leave behind. A World makes the directory, points the environment at it and registers the
 * procedure by running mmregister. It has to exist before a test starts telva, because children
 * take over the environment as it is when they fork. run waits and collects both output streams,
 * while startTelva returns at once and leaves the waiting to waitFor. The file helpers build and
 * take apart wave files byte by byte, independent of the code being tested.
 */
#include "telva_world.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "prf/prf.h"

extern char** environ;

namespace telvatest {

namespace fs = std::filesystem;

namespace {

// The profile section that set and get work on, the same name as the module registered below.
constexpr const char* kApp = "TELVAIOP";

// The pointers borrow from path and args, so both must outlive the result.
std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A child killed by a signal gets 128 plus its number, as in a shell: signal 11 gives 139. This
// keeps crashes apart from ordinary small exit codes.
int statusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Returns the child's pid, or -1 if the fork failed. Only the parent returns, and it still owns
// both descriptors and must close them.
pid_t spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int outFd, int errFd,
            const std::function<void()>& childSetup) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  // A program that reads stdin gets the end of file at once and cannot hang the test waiting for a
  // terminal.
  const int devnull = ::open("/dev/null", O_RDONLY);
  ::dup2(devnull, STDIN_FILENO);
  // putenv keeps the pointer and does not copy. The strings, each NAME=value, live in the child's
  // copy of env until execv. The parent's environment is untouched.
  for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  // Runs after the redirection and the environment and just before the exec, so it can override
  // them for this child alone.
  if (childSetup) childSetup();
  auto argv = argvOf(path, args);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

// The variable wins. Otherwise the programs are looked for beside the running test binary, and if
// that link cannot be read the path is empty.
std::filesystem::path binDir() {
  if (const char* dir = std::getenv("TELVA_TEST_BINDIR")) return dir;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

World::World(const std::filesystem::path& base) : scratch_(base, "telva"), dir_(scratch_.path()) {
  // Without a scratch directory nothing below is done, so no profile path is set and no tool is
  // run.
  if (dir_.empty()) return;
  profile_ = dir_ / "OS2.INI";
  std::filesystem::create_directories(dir_ / "mmbase");
  env_.set("MMBASE", (dir_ / "mmbase").string());
  env_.set("USER_INI", profile_.string());
  // Registered as an installation registers it, by the installer's tool (the tests depend on it).
  const RunResult r = run("mmregister", {"ioproc", "add", "TELV", "--module", "TELVAIOP", "--entry",
                                         "MMIOENTRY", "--kind", "fileformat", "--media", "audio",
                                         "--ext", "PCM"});
  registered_ = r.exitCode == 0;
}

void World::set(const char* key, const std::string& value) const {
  PrfWriteProfileString(HINI_USERPROFILE, kApp, key, value.c_str());
}

// A missing key gives nullopt, which differs from an empty value. The buffer has one byte more
// than the reported size, and the cut at the first NUL drops any terminator that was counted.
std::optional<std::string> World::get(const char* key) const {
  ULONG size = 0;
  if (!PrfQueryProfileSize(HINI_USERPROFILE, kApp, key, &size)) return std::nullopt;
  std::string value(size + 1, '\0');
  PrfQueryProfileString(HINI_USERPROFILE, kApp, key, "", value.data(), size + 1);
  value.resize(std::strlen(value.c_str()));
  return value;
}

// The output goes to temporary files and not pipes, so a child that writes a lot cannot block on a
// full pipe while the parent waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::function<void()>& childSetup) {
  char outName[] = "/tmp/telva-out-XXXXXX";
  char errName[] = "/tmp/telva-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  RunResult r;
  const pid_t pid = spawn((binDir() / program).string(), args, env, outFd, errFd, childSetup);
  if (pid > 0) r.exitCode = waitFor(pid);
  ::close(outFd);
  ::close(errFd);
  // Read only after the child has ended, and through a new open by name, which starts at the
  // beginning of the file.
  r.out = readText(outName);
  r.err = readText(errName);
  ::unlink(outName);
  ::unlink(errName);
  return r;
}

// Does not wait. The caller must hand the pid to waitFor, and may read the two files in full only
// after that.
pid_t startTelva(const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err) {
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = spawn((binDir() / "telva").string(), args, {}, outFd, errFd, {});
  ::close(outFd);
  ::close(errFd);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR tries again. Other errors
  // give -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return statusToCode(status);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
// Low byte first, as RIFF wants it: 0x1234 becomes 34 12. Higher bits of x are dropped.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// Does not check the range. The caller makes sure that at + 1 lies inside v.
std::uint32_t get16(const std::vector<std::uint8_t>& v, std::size_t at) {
  return v[at] | (static_cast<std::uint32_t>(v[at + 1]) << 8);
}
std::uint32_t get32(const std::vector<std::uint8_t>& v, std::size_t at) {
  return get16(v, at) | (get16(v, at + 2) << 16);
}
}  // namespace

std::vector<std::uint8_t> waveFile(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
                                   const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> v{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8 bytes: the header is 44 bytes long, so 36 plus the data.
  put32(v, static_cast<std::uint32_t>(36 + data.size()));
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(v, 16);
  put16(v, 1);
  put16(v, channels);
  put32(v, rate);
  // Bytes per second, multiplied before dividing: 44100 * 2 * 16 / 8 = 176400.
  put32(v, rate * channels * bits / 8);
  put16(v, static_cast<std::uint32_t>(channels * bits / 8));
  put16(v, bits);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(v, static_cast<std::uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// Walks the chunks up to data and skips those it does not know. ok is set only when a fmt chunk
// came before the data, so check it before using the other fields.
WaveData readWave(const std::filesystem::path& p) {
  const auto v = readBytes(p);
  WaveData w;
  if (v.size() < 12 || std::memcmp(v.data(), "RIFF", 4) != 0 || std::memcmp(v.data() + 8, "WAVE", 4) != 0) {
    return w;
  }
  bool haveFmt = false;
  for (std::size_t at = 12; at + 8 <= v.size();) {
    const std::uint32_t size = get32(v, at + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(v.data() + at, "fmt ", 4) == 0 && body + 16 <= v.size()) {
      w.channels = static_cast<std::uint16_t>(get16(v, body + 2));
      w.rate = get32(v, body + 4);
      w.bits = static_cast<std::uint16_t>(get16(v, body + 14));
      haveFmt = true;
    } else if (std::memcmp(v.data() + at, "data", 4) == 0) {
      // A size that claims more than the file holds is cut to the bytes present.
      const std::size_t end = std::min<std::size_t>(v.size(), body + size);
      w.data.assign(v.begin() + static_cast<std::ptrdiff_t>(body), v.begin() + static_cast<std::ptrdiff_t>(end));
      w.ok = haveFmt;
      return w;
    }
    // Chunks start at even offsets: one of 5 bytes is followed by a pad byte, so the next begins
    // 14 bytes after this one.
    at = body + size + (size & 1);
  }
  return w;
}

// An unfinished last line counts too: "a\nb" gives 2, "a\n" gives 1 and empty text 0.
std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

}  // namespace telvatest
