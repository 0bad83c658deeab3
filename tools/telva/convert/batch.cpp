// Each file is converted in a child process of its own: a conversion already runs two threads
// and keeps state in the file services, and a process per file keeps one file's fault (or its
// crash) away from the others, with the kernel spreading them over the cores.
#include "convert/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/interrupt.h"
#include "cli/progress.h"
#include "convert/conversion.h"
#include "files/mmiofile.h"
#include "files/writerchoice.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

// A child's exit code for "OUT exists and was kept": outside the codes convertFile returns.
constexpr int kSkippedCode = 64;

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseStem(const std::string& path) {
  std::string name = baseOf(path);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The extension of the files a procedure writes, as users see it: lower case.
std::optional<std::string> writtenExtension(FOURCC writer) {
  for (const auto& fi : installedFormats()) {
    if (fi.fccIOProc != writer) continue;
    std::string ext(fi.szDefaultFormatExt,
                    strnlen(fi.szDefaultFormatExt, sizeof fi.szDefaultFormatExt));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
  }
  return std::nullopt;
}

unsigned defaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

struct Child {
  std::size_t index = 0;
  // On a terminal only: the child's progress and error lines, read by the parent so that they
  // show above the lines it draws instead of inside them.
  int progressFd = -1;
  int errorFd = -1;
  std::string errorPart;
  int permille = 0;
};

// On a terminal: a line of how far the batch is, then one line per running file, redrawn.
class Display {
 public:
  explicit Display(bool on) : on_(on) {}
  bool on() const { return on_; }

  void clear() {
    if (!on_ || drawn_ == 0) return;
    std::fprintf(stderr, "\033[%zuA\r\033[J", drawn_);
    drawn_ = 0;
  }
  // A line of a child's, above the drawing.
  void pass(const std::string& line) {
    clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Redrawn at most ten times a second, unless a file started or ended.
  void draw(std::size_t done, std::size_t total, const std::map<pid_t, Child>& running,
            const std::vector<ConvertJob>& work) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done == lastDone_ && running.size() == lastRunning_ && drawn_ > 0 &&
        now - lastDraw_ < std::chrono::milliseconds(100)) {
      return;
    }
    lastDraw_ = now;
    lastDone_ = done;
    lastRunning_ = running.size();
    clear();
    std::fprintf(stderr, "converting: %zu of %zu done, %zu running\n", done, total, running.size());
    for (const auto& [pid, child] : running) {
      constexpr int kWidth = 20;
      const int filled = child.permille * kWidth / 1000;
      std::fprintf(stderr, "  [%s%s] %3d%%  %s\n",
                   std::string(static_cast<std::size_t>(filled), '#').c_str(),
                   std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(),
                   child.permille / 10, printable(work[child.index].in).c_str());
    }
    drawn_ = 1 + running.size();
    std::fflush(stderr);
  }

 private:
  bool on_;
  std::size_t drawn_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::size_t lastDone_ = 0;
  std::size_t lastRunning_ = 0;
};

// Reads what a child sent: the last progress step, and whole error lines passed on.
void readChild(Child& child, Display& display, bool toTheEnd) {
  std::array<char, 4096> buffer{};
  if (child.progressFd >= 0) {
    ssize_t n = 0;
    while ((n = ::read(child.progressFd, buffer.data(), buffer.size())) > 0) {
      const std::string text(buffer.data(), static_cast<std::size_t>(n));
      const auto last = text.rfind('\n', text.size() - 2);
      child.permille =
          std::atoi(text.c_str() + (last == std::string::npos || text.size() < 2 ? 0 : last + 1));
    }
  }
  if (child.errorFd < 0) return;
  ssize_t n = 0;
  while ((n = ::read(child.errorFd, buffer.data(), buffer.size())) > 0) {
    child.errorPart.append(buffer.data(), static_cast<std::size_t>(n));
  }
  std::size_t end = 0;
  while ((end = child.errorPart.find('\n')) != std::string::npos) {
    display.pass(child.errorPart.substr(0, end + 1));
    child.errorPart.erase(0, end + 1);
  }
  if (toTheEnd && !child.errorPart.empty()) display.pass(child.errorPart + "\n");
}

void closeChild(Child& child) {
  for (int fd : {child.progressFd, child.errorFd}) {
    if (fd >= 0) ::close(fd);
  }
}

bool nonBlockingPipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
  return true;
}

// What a batch is asked to do, checked before any file is touched.
struct BatchPlan {
  std::vector<std::string> inputs;
  std::string dir;
  ConvertJob model;  // the options every file's job shares
  std::string ext;   // of the files written
  std::uint64_t jobs = 1;
};

// The inputs, the directory, the writer and its extension, and -j from the command line;
// nothing after reporting a usage error.
std::optional<BatchPlan> planBatch(const ParsedArgs& args) {
  BatchPlan plan;
  plan.inputs = args.positional;
  std::vector<std::string>& inputs = plan.inputs;
  std::string& dir = plan.dir;
  if (const auto toDir = args.value("to-dir")) {
    dir = *toDir;
  } else {
    dir = inputs.back();
    inputs.pop_back();
  }
  if (inputs.empty()) {
    reportError("convert", "no IN given (try telva convert --help)");
    return std::nullopt;
  }
  if (!isDirectory(dir)) {
    struct stat st {};
    const bool missing = ::stat(dir.c_str(), &st) != 0 && errno == ENOENT;
    reportError(dir, std::string(missing ? "does not exist" : "is not a directory") +
                         ": with many files, the last name (or --to-dir) is the directory they "
                         "are written into" +
                         (missing ? " (make it first: mkdir)" : ""));
    return std::nullopt;
  }
  for (const auto& in : inputs) {
    if (in == "-") {
      reportError("-", "standard input is read by a single conversion (telva convert - OUT)");
      return std::nullopt;
    }
  }
  ConvertJob& model = plan.model;
  if (!outputOptionsInto(args, model)) return std::nullopt;
  std::string error;
  const std::string format =
      args.value("format").value_or(model.rawOutput    ? std::string("TELV")
                                    : model.typeWriter ? fourccText(*model.typeWriter)
                                                       : std::string("WAVE"));
  const auto writer = chooseWriter(dir, format, error);
  if (!writer) {
    reportError(dir, error);
    return std::nullopt;
  }
  model.writer = *writer;
  const auto ext = model.rawOutput ? std::optional<std::string>("raw") : writtenExtension(*writer);
  if (!ext || ext->empty()) {
    reportError(dir, "the I/O procedure " + format + " names no extension for its files");
    return std::nullopt;
  }
  plan.ext = *ext;
  const auto jobs = numberOption(args, "jobs", 1, kMaxJobs, defaultJobs());
  if (!jobs) return std::nullopt;
  plan.jobs = *jobs;
  // A .PCM target carries the PCM procedure's header block unless the settings say not to: one
  // word for the batch, since each name alone (out/a.pcm) does not show it.
  if (model.writer == kPcmProc && !model.rawOutput && readIopSettings().fWriteHeader) {
    reportNote(dir, "the ." + *ext +
                        " files get a 32-byte header block (WRITE_HEADER is on); "
                        "-t raw writes the samples alone");
  }
  return plan;
}

// One job per input, DIR/NAME.EXT; an input whose target another input shares is refused and
// counted as failed.
std::vector<ConvertJob> batchJobs(const BatchPlan& plan, std::size_t& failed) {
  const std::string prefix = plan.dir.back() == '/' ? plan.dir : plan.dir + "/";
  std::vector<ConvertJob> work;
  std::map<std::string, std::size_t> claims;
  for (const auto& in : plan.inputs) ++claims[prefix + baseStem(in) + "." + plan.ext];
  for (const auto& in : plan.inputs) {
    ConvertJob job = plan.model;
    job.in = in;
    job.out = prefix + baseStem(in) + "." + plan.ext;
    // None of the files that share a target is written: whichever went first would replace
    // the others' target, which may be one of them (a.flac and a.wav into their own folder).
    if (claims[job.out] > 1) {
      reportError(in, "would be written as " + job.out +
                          " as well, over another file of this "
                          "batch; convert it on its own");
      ++failed;
      continue;
    }
    work.push_back(std::move(job));
  }
  return work;
}

// The children of a batch as it runs, and what became of the files.
struct BatchRun {
  const std::vector<ConvertJob>& work;
  Display display;
  pid_t parent;
  std::map<pid_t, Child> running;
  std::size_t next = 0;  // the first job not started
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t done = 0;
};

// The next job started in a child of its own; a fork that fails counts the file as failed.
void startNext(BatchRun& run) {
  Child child;
  child.index = run.next;
  int progress[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (run.display.on() && (!nonBlockingPipe(progress) || !nonBlockingPipe(errors))) {
    for (int fd : {progress[0], progress[1], errors[0], errors[1]}) {
      if (fd >= 0) ::close(fd);
    }
    progress[0] = progress[1] = errors[0] = errors[1] = -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A parent killed outright (SIGKILL) passes nothing on: the kernel then sends SIGTERM,
    // which ends the conversion as any interruption does, its partial file removed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != run.parent) ::raise(SIGTERM);
    if (errors[1] >= 0) {
      ::dup2(errors[1], STDERR_FILENO);
      sendProgressTo(progress[1]);
    }
    bool kept = false;
    const Exit e = convertFile(run.work[run.next], &kept);
    std::fflush(nullptr);
    ::_exit(kept ? kSkippedCode : code(e));
  }
  if (progress[1] >= 0) ::close(progress[1]);
  if (errors[1] >= 0) ::close(errors[1]);
  child.progressFd = progress[0];
  child.errorFd = errors[0];
  if (pid < 0) {
    closeChild(child);
    run.display.pass("telva: " + printable(run.work[run.next].in) +
                     ": could not start its conversion: the system has no room for another "
                     "process; try a smaller -j\n");
    ++run.failed;
    ++run.done;
  } else {
    run.running[pid] = child;
  }
  ++run.next;
}

// A child that ended: its last lines passed on, its exit counted.
void reap(BatchRun& run, pid_t pid, int status) {
  const auto it = run.running.find(pid);
  if (it == run.running.end()) return;
  readChild(it->second, run.display, true);
  closeChild(it->second);
  run.running.erase(it);
  ++run.done;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    ++run.converted;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSkippedCode) {
    ++run.skipped;
  } else {
    ++run.failed;
  }
}

// Waits for a child to end (on a terminal: at most 100 ms, reading the children's lines
// meanwhile) and passes an interruption on to them. False when there is nothing to wait for.
bool awaitChild(BatchRun& run) {
  if (run.display.on()) {
    std::vector<pollfd> fds;
    for (const auto& [pid, child] : run.running) {
      for (int fd : {child.progressFd, child.errorFd}) {
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
      }
    }
    ::poll(fds.data(), fds.size(), 100);
    for (auto& [pid, child] : run.running) readChild(child, run.display, false);
  }
  int status = 0;
  const pid_t pid = ::waitpid(-1, &status, run.display.on() ? WNOHANG : 0);
  if (pid < 0 && errno != EINTR) return false;
  if (interrupted()) {
    // Ctrl-C reaches the children from the terminal; a signal sent to telva alone is passed on.
    for (const auto& [child, unused] : run.running) ::kill(child, interruptSignal());
  }
  if (pid > 0) reap(run, pid, status);
  run.display.draw(run.done, run.work.size(), run.running, run.work);
  return true;
}

// The one line of what became of the files, and the batch's exit code.
Exit summarise(BatchRun& run, std::size_t total) {
  run.display.clear();
  const std::size_t notStarted = run.work.size() - run.next;
  std::string summary = std::to_string(run.converted) + " converted, " +
                        std::to_string(run.skipped) + " skipped, " + std::to_string(run.failed) +
                        " failed";
  if (notStarted > 0) summary += ", " + std::to_string(notStarted) + " not started";
  summary += " (of " + std::to_string(total) + ")";
  reportNote("", summary);
  if (interrupted()) return Exit::Interrupted;
  return run.failed > 0 ? Exit::Failed : Exit::Ok;
}

}  // namespace

bool isBatch(const ParsedArgs& args) {
  if (args.has("to-dir") || args.positional.size() > 2) return true;
  // With one IN, only a name ending in "/" is a directory to write into: a directory named like
  // a file (out.wav/) stays a target that is refused, as it always was.
  return args.positional.size() == 2 && !args.positional.back().empty() &&
         args.positional.back().back() == '/';
}

Exit runBatch(const ParsedArgs& args) {
  const auto plan = planBatch(args);
  if (!plan) return Exit::Usage;
  std::size_t refused = 0;
  const std::vector<ConvertJob> work = batchJobs(*plan, refused);

  const InterruptGuard guard;
  BatchRun run{work, Display(!quiet() && ::isatty(STDERR_FILENO) == 1), 0, {}};
  run.failed = refused;
  std::fflush(nullptr);
  run.parent = ::getpid();
  while ((run.next < work.size() && !interrupted()) || !run.running.empty()) {
    if (run.next < work.size() && !interrupted() && run.running.size() < plan->jobs) {
      startNext(run);
      run.display.draw(run.done, work.size(), run.running, work);
      continue;
    }
    if (!awaitChild(run)) break;
  }
  return summarise(run, plan->inputs.size());
}

}  // namespace telva
