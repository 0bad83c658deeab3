// A PulseAudio server of the caller's own, with a null sink whose monitor hears every sample
// played into it, for the tests and the benchmark of the real back end. It never reaches the
// user's own server: it lives in a private runtime directory, its clients are pointed at its
// socket by name, and it ends with its owner.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace soundserver {

// The sink the server plays into; its monitor is "out.monitor".
inline constexpr const char* kSink = "out";

struct SinkFormat {
  unsigned channels = 2;
  unsigned samplesPerSec = 44100;
};

// A child process that its owner ends: it also gets SIGTERM when the thread that started it
// ends first, so a crashed test leaves no server behind.
class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // argv[0] is looked up on PATH. env: the whole environment of the child. The child's stdin is
  // /dev/null; stdout goes to stdoutFd (-1: /dev/null) and stderr to stderrPath (empty:
  // /dev/null).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int stdoutFd = -1, const std::string& stderrPath = {});
  bool running();
  // Ends the child (SIGTERM, then SIGKILL after a grace time) and reaps it. Its resource usage
  // is kept for usage().
  void stop();
  // Waits until the child ends by itself, at most `limit`; false when it still runs.
  bool wait(std::chrono::milliseconds limit);
  pid_t pid() const { return pid_; }
  int exitStatus() const { return status_; }
  const rusage& usage() const { return usage_; }

 private:
  bool reap(int flags);
  pid_t pid_ = -1;
  int status_ = -1;
  rusage usage_{};
};

class PrivateServer {
 public:
  PrivateServer() = default;
  ~PrivateServer() { stop(); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts the server and waits until it answers. On failure, reason() says why (a missing
  // program, or the last lines of the server's log) and nothing is left running.
  bool start(const SinkFormat& f = {});
  // Ends the server and removes its runtime directory.
  void stop();
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::string socketPath() const { return (dir_ / "native").string(); }
  const SinkFormat& format() const { return format_; }

  // Points the PulseAudio clients of this process, and of the programs it starts from now on,
  // at this server and nowhere else (a server, sink or source named by the user's environment
  // included).
  void useFromThisProcess() const;
  // This process's environment with the server's client settings, for a child.
  std::vector<std::string> clientEnvironment() const;

  // Runs one of the server's tools (pactl, paplay, ...) to its end; its standard output, or
  // nothing when it could not run or failed.
  std::optional<std::string> run(const std::vector<std::string>& argv) const;
  // Lines of `pactl list short <what>` ("sink-inputs", "source-outputs"), -1 when pactl fails.
  int count(const std::string& what) const;

 private:
  std::vector<std::pair<std::string, std::string>> clientSettings() const;
  std::string logTail() const;

  Child process_;
  std::filesystem::path dir_;
  std::string reason_;
  SinkFormat format_;
};

// What the monitor of the server's sink hears, collected by parec on a thread of its own.
class MonitorTap {
 public:
  MonitorTap() = default;
  ~MonitorTap() { stop(); }
  MonitorTap(const MonitorTap&) = delete;
  MonitorTap& operator=(const MonitorTap&) = delete;

  // Starts listening and returns once the monitor's first (silent) samples have arrived, so
  // that nothing played afterwards goes unheard. The sink renders in steps of the latency the
  // listener asks for, so that is also how finely arrivals are timed.
  bool start(const PrivateServer& server, unsigned latencyMs = 10);
  void stop();

  // Interleaved samples heard so far.
  std::vector<std::int16_t> samples() const;
  std::size_t frames() const;
  // Waits until `ready` holds for the samples heard so far, at most `limit`.
  bool waitUntil(const std::function<bool(const std::vector<std::int16_t>&)>& ready,
                 std::chrono::milliseconds limit) const;
  // Index of the first frame with a sample other than zero, heard at or after frame `from`.
  std::optional<std::size_t> firstSound(std::size_t from = 0) const;
  // When the frame `frame` reached this process (the read that brought it). The sink renders a
  // little ahead of its clock and the monitor passes on what it renders, so this is when the
  // sink had it plus the listener's own fragment time, the same for every player.
  std::optional<std::chrono::steady_clock::time_point> arrivalOf(std::size_t frame) const;

 private:
  void readLoop(int fd);

  Child parec_;
  std::thread reader_;
  unsigned channels_ = 2;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::int16_t> samples_;
  struct Arrival {
    std::size_t framesAfter;
    std::chrono::steady_clock::time_point when;
  };
  std::vector<Arrival> arrivals_;
  bool ended_ = false;
};

// Index of the first frame with a sample other than zero in `s`, from frame `from`.
std::optional<std::size_t> firstSoundIn(const std::vector<std::int16_t>& s, unsigned channels,
                                        std::size_t from = 0);

}  // namespace soundserver
