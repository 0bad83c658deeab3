// Each file is converted in a child process of its own: a conversion already runs two threads
// and keeps state in the file services, and a process per file keeps one file's fault (or its
// crash) away from the others, with the kernel spreading them over the cores.
#include "batch.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert.h"
#include "formats.h"
#include "interrupt.h"
#include "mediafile.h"

namespace telva {

namespace {

// A child's exit code for "OUT exists and was kept": outside the codes convertFile returns.
constexpr int kSkippedCode = 64;

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseStem(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The extension of the files a procedure writes, as users see it: lower case.
std::optional<std::string> writtenExtension(FOURCC writer) {
  for (const auto& fi : installedFormats()) {
    if (fi.fccIOProc != writer) continue;
    std::string ext(fi.szDefaultFormatExt, strnlen(fi.szDefaultFormatExt, sizeof fi.szDefaultFormatExt));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
  }
  return std::nullopt;
}

unsigned defaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// One line on a terminal, redrawn: how far the batch is.
void showProgress(std::size_t done, std::size_t total, std::size_t running) {
  if (quiet() || ::isatty(STDERR_FILENO) != 1) return;
  std::fprintf(stderr, "\r\033[Kconverting: %zu of %zu done, %zu running", done, total, running);
  std::fflush(stderr);
}

void clearProgress() {
  if (quiet() || ::isatty(STDERR_FILENO) != 1) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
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
  std::vector<std::string> inputs = args.positional;
  std::string dir;
  if (const auto toDir = args.value("to-dir")) {
    dir = *toDir;
  } else {
    dir = inputs.back();
    inputs.pop_back();
  }
  if (inputs.empty()) {
    reportError("convert", "no IN given (try telva convert --help)");
    return Exit::Usage;
  }
  if (!isDirectory(dir)) {
    reportError(dir, "is not a directory: with many files, the last name (or --to-dir) is the "
                     "directory they are written into");
    return Exit::Usage;
  }
  for (const auto& in : inputs) {
    if (in == "-") {
      reportError("-", "standard input is read by a single conversion (telva convert - OUT)");
      return Exit::Usage;
    }
  }
  ConvertJob model;
  if (!outputOptionsInto(args, model)) return Exit::Usage;
  std::string error;
  const std::string format =
      args.value("format").value_or(model.rawOutput ? std::string("TELV") : std::string("WAVE"));
  const auto writer = chooseWriter(dir, format, error);
  if (!writer) {
    reportError(dir, error);
    return Exit::Usage;
  }
  model.writer = *writer;
  const auto ext = model.rawOutput ? std::optional<std::string>("raw") : writtenExtension(*writer);
  if (!ext || ext->empty()) {
    reportError(dir, "the I/O procedure " + format + " names no extension for its files");
    return Exit::Usage;
  }
  const auto jobs = numberOption(args, "jobs", 1, 1024, defaultJobs());
  if (!jobs) return Exit::Usage;

  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  std::vector<ConvertJob> work;
  std::set<std::string> names;
  std::size_t failed = 0;
  for (const auto& in : inputs) {
    ConvertJob job = model;
    job.in = in;
    job.out = prefix + baseStem(in) + "." + *ext;
    if (!names.insert(job.out).second) {
      reportError(in, "would be written as " + job.out + " as well, over another file of this "
                      "batch; convert it on its own");
      ++failed;
      continue;
    }
    work.push_back(std::move(job));
  }

  const InterruptGuard guard;
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0;
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t done = 0;
  std::fflush(nullptr);
  while ((next < work.size() && !interrupted()) || !running.empty()) {
    if (next < work.size() && !interrupted() && running.size() < *jobs) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        bool kept = false;
        const Exit e = convertFile(work[next], &kept);
        std::fflush(nullptr);
        ::_exit(kept ? kSkippedCode : code(e));
      }
      if (pid < 0) {
        reportError(work[next].in, "could not start its conversion: the system has no room for "
                                   "another process; try a smaller -j");
        ++failed;
        ++done;
      } else {
        running[pid] = next;
      }
      ++next;
      showProgress(done, work.size(), running.size());
      continue;
    }
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) {
        // Ctrl-C reaches the children from the terminal; a signal sent to telva alone is passed on.
        for (const auto& [child, index] : running) ::kill(child, interruptSignal());
        continue;
      }
      break;
    }
    if (running.erase(pid) == 0) continue;
    ++done;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++converted;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSkippedCode) {
      ++skipped;
    } else {
      ++failed;
    }
    showProgress(done, work.size(), running.size());
  }
  clearProgress();
  const std::size_t total = inputs.size();
  const std::size_t notStarted = work.size() - next;
  std::string summary = std::to_string(converted) + " converted, " + std::to_string(skipped) +
                        " skipped, " + std::to_string(failed) + " failed";
  if (notStarted > 0) summary += ", " + std::to_string(notStarted) + " not started";
  summary += " (of " + std::to_string(total) + ")";
  reportNote("", summary);
  if (interrupted()) return Exit::Interrupted;
  return failed > 0 ? Exit::Failed : Exit::Ok;
}

}  // namespace telva
