// The uninstaller: after a typed confirmation, removes the setup pages' registration from the
// multimedia profile. A console program: no window system, no message queue.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "mmio/registry.h"
#include "os2/dos.h"
#include "prf/prf.h"
#include "shared/support.h"
#include "sysdirs.h"

namespace {

constexpr std::size_t kBufferSize = 260;
constexpr std::string_view kProfileName = "MMPM.INI";
constexpr PCSZ kRegistrationApp = "STPM_SettingsPage:7";
constexpr PCSZ kRegistrationKey = "TELVASET";
constexpr PCSZ kConfirmation = "YES";

enum class Outcome { Removed = 0, Cancelled = 1, ProfileError = 2, DirectoryError = 3 };

struct Message {
  Outcome outcome;
  PCSZ text;
};
constexpr std::array kMessages{
    Message{Outcome::Removed, "Uninstall O.K."},
    Message{Outcome::Cancelled, "Uninstall canceled."},
    Message{Outcome::ProfileError, "Uninstall Error (Profile Error) !"},
    Message{Outcome::DirectoryError, "Uninstall Error (Directory error) !"},
};
constexpr PCSZ kPrompt[] = {
    "Are you ready for uninstall \"TELVAIOP Multimedia Setup Program\" ?",
    "Type \"YES\" =",
};

// A path as a shell takes it back.
std::string shellQuoted(const std::string& path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@") == std::string::npos)
    return path;
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int finish(Outcome outcome) {
  for (const auto& m : kMessages)
    if (m.outcome == outcome) std::puts(m.text);
  std::fflush(stdout);
  return static_cast<int>(outcome);
}

// One line of standard input without its line end (LF, or CR LF). False when the line cannot be
// the answer: longer than the buffer holds, or holding a NUL that would cut it short. End of
// input before any character is an empty line.
bool readAnswer(std::array<char, kBufferSize>& buffer) {
  std::size_t n = 0;
  bool fits = true;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (n + 1 < buffer.size())
      buffer[n++] = static_cast<char>(c);
    else
      fits = false;
  }
  if (n > 0 && buffer[n - 1] == '\r' && c == '\n') --n;
  buffer[n] = '\0';
  return fits && std::strlen(buffer.data()) == n;
}

}  // namespace

int main() {
  // The profile functions take an anchor block but do not use it, and a console program has no
  // window system to ask for one.
  const HAB hab = NULLHANDLE;

  for (PCSZ line : kPrompt) std::puts(line);
  std::fflush(stdout);

  std::array<char, kBufferSize> buffer{};
  if (!readAnswer(buffer) || !StringsEqual(buffer.data(), kConfirmation)) return finish(Outcome::Cancelled);

  if (const ULONG rc = QuerySystemPath(kSysPathMmBaseProfile, buffer.data(), buffer.size()); rc != kDirOk) {
    const int code = finish(Outcome::DirectoryError);
    // This program finds the base only through MMBASE, where the others fall back on a
    // default: say which, and how to hand it over.
    // The system base is the installed package's, and only root may change it.
    if (const std::string base = mmio::registry::defaultMmbaseDirectory();
        rc == kDirNotSet && !base.empty()) {
      const bool system = base == mmio::registry::systemMmbaseDirectory();
      std::fprintf(stderr,
                   "telvadel: MMBASE names no directory; the default multimedia base is %s%s%s: "
                   "MMBASE=%s telvadel\n",
                   system ? "the system's, " : "", base.c_str(),
                   system ? " (the package's; changing it needs root)" : "",
                   shellQuoted(base).c_str());
    }
    return code;
  }
  const std::size_t dirLength = std::strlen(buffer.data());
  if (dirLength + kProfileName.size() + 1 > buffer.size()) return finish(Outcome::DirectoryError);
  std::memcpy(buffer.data() + dirLength, kProfileName.data(), kProfileName.size() + 1);

  // A handle that could not be opened is not handed on: the profile functions would refuse it,
  // but the failure is the profile's and is reported as such.
  const HINI hini = PrfOpenProfile(hab, buffer.data());
  if (hini == NULLHANDLE) return finish(Outcome::ProfileError);
  const BOOL deleted = PrfWriteProfileData(hini, kRegistrationApp, kRegistrationKey, nullptr, 0);
  PrfCloseProfile(hini);
  if (!deleted) return finish(Outcome::ProfileError);

  const int rc = finish(Outcome::Removed);
  DosSleep(2000);
  return rc;
}
