// Programs on posix_spawnp.
//
// The argument block becomes an argument vector here and goes to the program as it is: no
// shell sees it, so no character of a file name can add a command. The wait for a child polls
// in short steps and is a kill point, so a thread that waits for a program can be killed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os2/dos.h"
#include "program.h"
#include "threads.h"

extern char** environ;

namespace os2::detail {

std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

ChildEnd childEndFromStatus(int status) {
  if (WIFEXITED(status)) return {TC_EXIT, static_cast<ULONG>(WEXITSTATUS(status))};
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const bool killed = sig == SIGKILL || sig == SIGTERM || sig == SIGINT || sig == SIGHUP;
    return {killed ? TC_KILLPROCESS : TC_TRAP, static_cast<ULONG>(sig)};
  }
  return {TC_HARDERROR, 0};
}

}  // namespace os2::detail

namespace {

using std::chrono::milliseconds;

void reportName(PCHAR buffer, LONG size, const char* name) {
  if (buffer == nullptr || size <= 0) return;
  const std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

APIRET errorFromSpawn(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Strings of a block: NUL-terminated entries up to an empty one.
std::vector<std::string> blockEntries(PCSZ block) {
  std::vector<std::string> entries;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) entries.emplace_back(p);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Collects the end of a child whose result nobody will ask for, so that it leaves no zombie.
void reapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

}  // namespace

APIRET DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                  RESULTCODES* pRes, PCSZ pName) {
  os2::killPoint();
  if (pName == nullptr || *pName == '\0' || pRes == nullptr) return ERROR_INVALID_PARAMETER;
  const bool vector = (execFlag & EXEC_ARGVECTOR) != 0;
  execFlag &= ~EXEC_ARGVECTOR;
  if (execFlag != EXEC_SYNC && execFlag != EXEC_ASYNC && execFlag != EXEC_ASYNCRESULT) {
    return ERROR_INVALID_PARAMETER;
  }

  std::vector<std::string> argv;
  if (vector) {
    if (pArg != nullptr) argv = blockEntries(pArg);
    if (argv.empty()) argv.emplace_back(pName);
  } else if (pArg != nullptr && *pArg != '\0') {
    argv.emplace_back(pArg);
    const char* text = pArg + std::strlen(pArg) + 1;
    for (std::string& a : os2::detail::splitArguments(text)) argv.push_back(std::move(a));
  } else {
    argv.emplace_back(pName);
    if (pArg != nullptr) {
      for (std::string& a : os2::detail::splitArguments(pArg + 1)) argv.push_back(std::move(a));
    }
  }
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<std::string> env;
  std::vector<char*> envPointers;
  if (pEnv != nullptr) {
    env = blockEntries(pEnv);
    envPointers = pointers(env);
  }

  // The child starts with no signal blocked and the usual pipe behaviour, whatever this
  // process has set up for its own threads.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, pName, nullptr, &attr, argvPointers.data(),
                              pEnv != nullptr ? envPointers.data() : environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    reportName(pObjname, cbObjname, pName);
    return errorFromSpawn(rc);
  }

  switch (execFlag) {
    case EXEC_ASYNCRESULT:
      *pRes = {static_cast<ULONG>(pid), 0};
      return NO_ERROR;
    case EXEC_ASYNC:
      *pRes = {static_cast<ULONG>(pid), 0};
      reapLater(pid);
      return NO_ERROR;
    default: {
      PID ended = 0;
      return DosWaitChild(DCWA_PROCESS, DCWW_WAIT, pRes, &ended, static_cast<PID>(pid));
    }
  }
}

APIRET DosWaitChild(ULONG action, ULONG option, RESULTCODES* pRes, PPID ppid, PID pid) {
  os2::killPoint();
  // Only the process itself can be waited for: its descendants are not this process's children.
  if ((action != DCWA_PROCESS && action != DCWA_PROCESSTREE) ||
      (option != DCWW_WAIT && option != DCWW_NOWAIT) || pRes == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const pid_t target = pid == 0 ? -1 : static_cast<pid_t>(pid);
  int status = 0;
  pid_t ended = 0;
  APIRET result = NO_ERROR;
  auto collected = [&] {
    for (;;) {
      ended = waitpid(target, &status, WNOHANG);
      if (ended > 0) return true;
      if (ended == 0) return false;
      if (errno == EINTR) continue;
      result = errno == ECHILD ? ERROR_WAIT_NO_CHILDREN : ERROR_INVALID_PARAMETER;
      return true;
    }
  };
  if (!collected()) {
    if (option == DCWW_NOWAIT) return ERROR_CHILD_NOT_COMPLETE;
    if (os2::detail::killableWait(collected, SEM_INDEFINITE_WAIT, milliseconds(1),
                                  milliseconds(20)) == os2::detail::WaitEnd::Killed) {
      os2::killPoint();
      return ERROR_INTERRUPT;
    }
  }
  if (result != NO_ERROR) return result;
  const os2::detail::ChildEnd end = os2::detail::childEndFromStatus(status);
  *pRes = {end.codeTerminate, end.codeResult};
  if (ppid != nullptr) *ppid = static_cast<PID>(ended);
  return NO_ERROR;
}
