#include "sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace soundserver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string findOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::vector<char*> pointers(const std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (const auto& s : v) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

// Settings of the user's environment that would send a client elsewhere or change how its
// streams are buffered.
constexpr const char* kForeignClientSettings[] = {"PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE",
                                                  "PULSE_LATENCY_MSEC", "PULSE_PROP",
                                                  "PULSE_PROP_OVERRIDE"};

// The socket path must fit a sockaddr_un (108 bytes with its terminator).
constexpr std::size_t kMaxDirLength = 96;

}  // namespace

// ---- child processes ---------------------------------------------------------------------------

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int stdoutFd, const std::string& stderrPath) {
  stop();
  if (argv.empty()) return false;
  const std::string program = findOnPath(argv[0]);
  if (program.empty()) return false;
  // Everything the child touches is made before fork: between fork and exec only
  // async-signal-safe calls are allowed in a process with threads.
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  const char* errPath = stderrPath.empty() ? "/dev/null" : stderrPath.c_str();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // A parent without standard input (CI) may have been given 0, 1 or 2 for the pipe or the
    // files opened here: each is first moved above them, then put in its place.
    int fds[3] = {::open("/dev/null", O_RDONLY | O_CLOEXEC),
                  stdoutFd >= 0 ? stdoutFd : ::open("/dev/null", O_WRONLY | O_CLOEXEC),
                  ::open(errPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
    for (int& fd : fds)
      if (fd < 0 || (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) ::_exit(127);
    for (int target = 0; target < 3; ++target)
      if (::dup2(fds[target], target) < 0) ::_exit(127);
    ::execve(program.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  status_ = -1;
  return true;
}

bool Child::reap(int flags) {
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t r = ::wait4(pid_, &status, flags, &usage_);
  if (r == 0) return false;
  if (r < 0 && errno == EINTR) return false;
  status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return true;
}

bool Child::running() { return !reap(WNOHANG); }

bool Child::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void Child::stop() {
  if (pid_ <= 0 || reap(WNOHANG)) return;
  ::kill(pid_, SIGTERM);
  if (wait(3000ms)) return;
  ::kill(pid_, SIGKILL);
  reap(0);
}

// ---- the server --------------------------------------------------------------------------------

bool PrivateServer::start(const SinkFormat& f) {
  stop();
  format_ = f;
  reason_.clear();
  for (const char* tool : {"pulseaudio", "pactl", "parec"}) {
    if (findOnPath(tool).empty()) {
      reason_ = std::string(tool) + " is not installed (make deps installs pulseaudio and pulseaudio-utils)";
      return false;
    }
  }

  // A directory of our own for the socket, the state and the log: under the runtime directory
  // when the socket's path fits there, else under the temporary directory (mkdtemp makes it
  // 0700 either way).
  std::vector<fs::path> bases;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt != nullptr && rt[0] == '/') bases.emplace_back(rt);
  std::error_code ec;
  bases.push_back(fs::temp_directory_path(ec));
  for (const auto& base : bases) {
    std::string name = (base / "telva-pulse-XXXXXX").string();
    if (name.size() > kMaxDirLength) continue;
    if (::mkdtemp(name.data()) != nullptr) {
      dir_ = name;
      break;
    }
  }
  if (dir_.empty()) {
    reason_ = "no private directory for the server could be made";
    return false;
  }
  // Clients started by a user without a server would otherwise start one of their own.
  std::ofstream(dir_ / "client.conf") << "autospawn = no\n";

  // The server gets an environment made here, not the user's: no session bus (it would
  // announce itself there, or start one), no display, no runtime directory but its own.
  const char* path = std::getenv("PATH");
  const std::vector<std::string> env = {
      "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
      "HOME=" + (dir_ / "home").string(),
      "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
      "XDG_RUNTIME_DIR=" + dir_.string(),
      "PULSE_RUNTIME_PATH=" + dir_.string(),
      "PULSE_STATE_PATH=" + (dir_ / "state").string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
      "LANG=C",
  };
  // As root PulseAudio only warns without --system, and --system would put it in the shared
  // system directory under another user; it stays an ordinary, private server here.
  // The sink runs without rewinds: a sink rewinds when a stream starts, to play it sooner, and
  // rewrites sound that its monitor has already passed on as silence, so the monitor would miss
  // the start of every stream (10 to 30 ms with a 10 ms monitor, over a second with parec's
  // default latency), for every player alike.
  const std::vector<std::string> argv = {
      "pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
      "--exit-idle-time=-1", "--realtime=no", "--high-priority=no", "--log-target=stderr",
      "--load=module-null-sink sink_name=" + std::string(kSink) + " format=s16le rate=" +
          std::to_string(f.samplesPerSec) + " channels=" + std::to_string(f.channels) +
          " norewinds=1",
      // Anonymous access is safe: the socket lies in a directory only we can enter.
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath(),
  };
  if (!process_.start(argv, env, -1, (dir_ / "server.log").string())) {
    reason_ = "pulseaudio could not be started";
    stop();
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (true) {
    if (!process_.running()) {
      reason_ = "pulseaudio ended at once: " + logTail();
      stop();
      return false;
    }
    if (fs::exists(socketPath(), ec) && run({"pactl", "info"})) return true;
    if (std::chrono::steady_clock::now() >= end) {
      reason_ = "pulseaudio did not answer within 10 s: " + logTail();
      stop();
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
}

void PrivateServer::stop() {
  process_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string PrivateServer::logTail() const {
  std::ifstream in(dir_ / "server.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string tail;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    tail += (tail.empty() ? "" : " | ") + lines[i];
  return tail.empty() ? "(no log)" : tail;
}

std::vector<std::pair<std::string, std::string>> PrivateServer::clientSettings() const {
  return {{"PULSE_SERVER", "unix:" + socketPath()},
          {"PULSE_RUNTIME_PATH", dir_.string()},
          {"PULSE_CLIENTCONFIG", (dir_ / "client.conf").string()}};
}

void PrivateServer::useFromThisProcess() const {
  for (const char* name : kForeignClientSettings) ::unsetenv(name);
  for (const auto& [name, value] : clientSettings()) ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> PrivateServer::clientEnvironment() const {
  const auto settings = clientSettings();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = nameOf(*e);
    const bool replaced = std::any_of(settings.begin(), settings.end(),
                                      [&](const auto& s) { return s.first == name; }) ||
                          std::any_of(std::begin(kForeignClientSettings), std::end(kForeignClientSettings),
                                      [&](const char* n) { return name == n; });
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  return env;
}

std::optional<std::string> PrivateServer::run(const std::vector<std::string>& argv) const {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Child c;
  const bool started = c.start(argv, clientEnvironment(), fds[1]);
  ::close(fds[1]);
  std::string out;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (started && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!started || !c.wait(2000ms)) return std::nullopt;
  if (c.exitStatus() != 0) return std::nullopt;
  return out;
}

int PrivateServer::count(const std::string& what) const {
  const auto out = run({"pactl", "list", "short", what});
  if (!out) return -1;
  std::istringstream lines(*out);
  int n = 0;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ++n;
  return n;
}

// ---- the monitor -------------------------------------------------------------------------------

std::optional<std::size_t> firstSoundIn(const std::vector<std::int16_t>& s, unsigned channels,
                                        std::size_t from) {
  for (std::size_t i = from * channels; i < s.size(); ++i)
    if (s[i] != 0) return i / channels;
  return std::nullopt;
}

bool MonitorTap::start(const PrivateServer& server, unsigned latencyMs) {
  stop();
  channels_ = server.format().channels;
  {
    std::lock_guard lock(m_);
    samples_.clear();
    arrivals_.clear();
    ended_ = false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::vector<std::string> argv = {
      "parec", "--device=" + std::string(kSink) + ".monitor", "--raw", "--format=s16le",
      "--channels=" + std::to_string(channels_), "--rate=" + std::to_string(server.format().samplesPerSec),
      "--latency-msec=" + std::to_string(latencyMs)};
  const bool started = parec_.start(argv, server.clientEnvironment(), fds[1],
                                    (server.dir() / "parec.log").string());
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    return false;
  }
  reader_ = std::thread(&MonitorTap::readLoop, this, fds[0]);
  if (!waitUntil([](const std::vector<std::int16_t>& s) { return !s.empty(); }, 10000ms)) {
    stop();
    return false;
  }
  return true;
}

void MonitorTap::stop() {
  parec_.stop();
  if (reader_.joinable()) reader_.join();
}

void MonitorTap::readLoop(int fd) {
  std::vector<unsigned char> buf(64 * 1024);
  std::size_t carry = 0;  // a byte of a sample that the last read split
  while (true) {
    const ssize_t n = ::read(fd, buf.data() + carry, buf.size() - carry);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto now = std::chrono::steady_clock::now();
    const std::size_t bytes = carry + static_cast<std::size_t>(n);
    const std::size_t whole = bytes / 2 * 2;
    {
      std::lock_guard lock(m_);
      for (std::size_t i = 0; i < whole; i += 2)
        samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(buf[i] | (buf[i + 1] << 8))));
      arrivals_.push_back({samples_.size() / channels_, now});
    }
    cv_.notify_all();
    carry = bytes - whole;
    if (carry != 0) buf[0] = buf[whole];
  }
  ::close(fd);
  {
    std::lock_guard lock(m_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::vector<std::int16_t> MonitorTap::samples() const {
  std::lock_guard lock(m_);
  return samples_;
}

std::size_t MonitorTap::frames() const {
  std::lock_guard lock(m_);
  return samples_.size() / channels_;
}

bool MonitorTap::waitUntil(const std::function<bool(const std::vector<std::int16_t>&)>& ready,
                           std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, limit, [&] { return ready(samples_) || ended_; }) && ready(samples_);
}

std::optional<std::size_t> MonitorTap::firstSound(std::size_t from) const {
  std::lock_guard lock(m_);
  return firstSoundIn(samples_, channels_, from);
}

std::optional<std::chrono::steady_clock::time_point> MonitorTap::arrivalOf(std::size_t frame) const {
  std::lock_guard lock(m_);
  const auto a = std::find_if(arrivals_.begin(), arrivals_.end(),
                              [&](const Arrival& r) { return r.framesAfter > frame; });
  if (a == arrivals_.end()) return std::nullopt;
  return a->when;
}

}  // namespace soundserver
