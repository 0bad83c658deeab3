// pmview: loads a dialog from a module as the standalone program does, runs it offscreen, sends
// it messages and writes a picture and a description of its windows.
//
//   pmview MODULE PROCEDURE DIALOG-ID --png FILE --tree FILE [--locale ja] [--scale N]
//          [--send MSG,MP1,MP2 | --wait MS | --until ID=TEXT[,MS]]...
//
// --send, --wait and --until run in the order given, so that a script can drive a page whose
// workers take their time: --wait pumps messages that long, --until pumps until control ID
// shows exactly TEXT (at most MS milliseconds, 30 s by default). On a timeout the picture and
// the tree are still written, pmview says what the control showed and exits 1. Without any
// --wait or --until at the end, the messages are pumped for 300 ms before the picture is taken.
//
// The page shows the user's settings but works on a copy of the user profile, so whatever it
// stores (the settings page saves when it is destroyed) does not reach the user's own.
//
// MSG is a number (decimal or 0x hex) or a message name such as WM_COMMAND. MP1 and MP2 are
// numbers, LO:HI pairs of 16-bit halves (MPFROM2SHORT), or str:TEXT for a pointer to TEXT
// (only MP1's text may hold commas).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os2/dos.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "prf/prf.h"

namespace {

// Looking at a page must not change the user's settings, yet pages save theirs when they are
// destroyed. The page therefore sees a copy of the user profile, removed at the end.
class ScratchProfile {
 public:
  ScratchProfile() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string dir = (fs::temp_directory_path(ec) / "pmview-XXXXXX").string();
    if (ec || mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    const fs::path copy = dir_ / "OS2.INI";
    if (const char* user = prf::userProfilePath(); user != nullptr && fs::is_regular_file(user, ec))
      fs::copy_file(user, copy, ec);
    setenv("USER_INI", copy.c_str(), 1);
  }
  ~ScratchProfile() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScratchProfile(const ScratchProfile&) = delete;
  ScratchProfile& operator=(const ScratchProfile&) = delete;

 private:
  std::filesystem::path dir_;
};

struct MessageName {
  const char* name;
  ULONG msg;
};
constexpr MessageName kMessages[] = {
    {"WM_COMMAND", WM_COMMAND},       {"WM_CONTROL", WM_CONTROL},
    {"WM_HELP", WM_HELP},             {"WM_PAINT", WM_PAINT},
    {"WM_TIMER", WM_TIMER},           {"WM_CLOSE", WM_CLOSE},
    {"WM_USER", WM_USER},             {"WM_BUTTON1CLICK", WM_BUTTON1CLICK},
    {"WM_BUTTON1DBLCLK", WM_BUTTON1DBLCLK}, {"WM_BUTTON2DBLCLK", WM_BUTTON2DBLCLK},
    {"UM_OPENFILE", WM_USER + 0x521},
};

constexpr ULONG kSettleMs = 300;
constexpr ULONG kUntilDefaultMs = 30000;

int usage() {
  std::fprintf(stderr,
               "usage: pmview MODULE PROCEDURE DIALOG-ID --png FILE --tree FILE [--locale ja] [--scale N]\n"
               "              [--send MSG,MP1,MP2 | --wait MS | --until ID=TEXT[,MS]]...\n");
  return 2;
}

std::optional<long long> number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return v;
}

// Texts handed over with str: live until the end of the program, like command-line arguments.
std::list<std::string> texts;

std::optional<MPARAM> parameter(const std::string& s) {
  if (s.rfind("str:", 0) == 0) {
    texts.push_back(s.substr(4));
    return MPFROMP(texts.back().c_str());
  }
  if (const auto colon = s.find(':'); colon != std::string::npos) {
    const auto lo = number(s.substr(0, colon));
    const auto hi = number(s.substr(colon + 1));
    if (!lo || !hi) return std::nullopt;
    return MPFROM2SHORT(static_cast<USHORT>(*lo), static_cast<USHORT>(*hi));
  }
  const auto v = number(s);
  if (!v) return std::nullopt;
  return MPFROMLONG(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(*v)));
}

struct Send {
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};
struct Wait {
  ULONG ms;
};
struct Until {
  ULONG id;
  std::string text;
  ULONG ms;
};
using Step = std::variant<Send, Wait, Until>;

std::optional<Send> parseSend(const std::string& arg) {
  // MSG ends at the first comma and MP2 starts after the last, so that a str: text of MP1
  // may hold commas of its own.
  const size_t first = arg.find(',');
  const size_t last = arg.rfind(',');
  if (first == std::string::npos || last == first) return std::nullopt;
  const std::string parts[3] = {arg.substr(0, first), arg.substr(first + 1, last - first - 1), arg.substr(last + 1)};
  std::optional<ULONG> msg;
  for (const MessageName& m : kMessages)
    if (parts[0] == m.name) msg = m.msg;
  if (!msg) {
    const auto v = number(parts[0]);
    if (!v) return std::nullopt;
    msg = static_cast<ULONG>(*v);
  }
  const auto mp1 = parameter(parts[1]);
  const auto mp2 = parameter(parts[2]);
  if (!mp1 || !mp2) return std::nullopt;
  return Send{*msg, *mp1, *mp2};
}

// ID=TEXT[,MS]: the time is what follows the last comma when that is a number, so that TEXT
// may hold commas of its own.
std::optional<Until> parseUntil(const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const auto id = number(arg.substr(0, eq));
  if (!id || *id <= 0 || *id > 0xFFFF) return std::nullopt;
  Until u{static_cast<ULONG>(*id), arg.substr(eq + 1), kUntilDefaultMs};
  if (const size_t comma = u.text.rfind(','); comma != std::string::npos) {
    if (const auto ms = number(u.text.substr(comma + 1)); ms && *ms >= 0) {
      u.ms = static_cast<ULONG>(*ms);
      u.text.resize(comma);
    }
  }
  return u;
}

std::string controlText(HWND dlg, ULONG id) {
  char buf[2048] = "";
  WinQueryDlgItemText(dlg, id, sizeof buf, buf);
  return buf;
}

// Pumps until the control shows the text; false, with a word on what it showed, on a timeout.
bool pumpUntil(HAB hab, HWND dlg, const Until& u) {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(u.ms);
  while (controlText(dlg, u.id) != u.text) {
    if (std::chrono::steady_clock::now() - start >= limit) {
      std::fprintf(stderr, "pmview: control %lu shows \"%s\", not \"%s\", after %lu ms\n",
                   static_cast<unsigned long>(u.id), controlText(dlg, u.id).c_str(), u.text.c_str(),
                   static_cast<unsigned long>(u.ms));
      return false;
    }
    pm::pumpMessages(hab, 10);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string module = argv[1];
  const std::string procedure = argv[2];
  const auto dialogId = number(argv[3]);
  if (!dialogId || *dialogId <= 0 || *dialogId > 0xFFFF) return usage();
  std::string png, tree, locale, scale;
  std::vector<Step> steps;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--png") png = v;
    else if (a == "--tree") tree = v;
    else if (a == "--locale") locale = v;
    else if (a == "--scale") scale = v;
    else if (a == "--wait") {
      const auto w = number(v);
      if (!w || *w < 0) return usage();
      steps.emplace_back(Wait{static_cast<ULONG>(*w)});
    } else if (a == "--until") {
      const auto u = parseUntil(v);
      if (!u) {
        std::fprintf(stderr, "pmview: cannot read condition \"%s\" (ID=TEXT[,MS])\n", v.c_str());
        return 2;
      }
      steps.emplace_back(*u);
    } else if (a == "--send") {
      const auto s = parseSend(v);
      if (!s) {
        std::fprintf(stderr, "pmview: cannot read message \"%s\"\n", v.c_str());
        return 2;
      }
      steps.emplace_back(*s);
    } else {
      return usage();
    }
  }
  if (png.empty() || tree.empty()) return usage();

  const ScratchProfile profile;
  // Without a display, and before the window layer starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!scale.empty()) setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
  if (locale == "ja") {
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
  } else if (!locale.empty()) {
    setenv("LC_ALL", locale.c_str(), 1);
  }

  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  int rc = 0;
  HMODULE hmod = NULLHANDLE;
  char failed[256] = "";
  void* proc = nullptr;
  HWND dlg = NULLHANDLE;
  if (DosLoadModule(failed, sizeof failed, module.c_str(), &hmod) != NO_ERROR) {
    std::fprintf(stderr, "pmview: cannot load module %s\n", module.c_str());
    rc = 1;
  } else if (DosQueryProcAddr(hmod, 0, procedure.c_str(), &proc) != NO_ERROR || !proc) {
    std::fprintf(stderr, "pmview: module %s has no procedure %s\n", module.c_str(), procedure.c_str());
    rc = 1;
  } else if (!(dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, reinterpret_cast<PFNWP>(proc), hmod,
                                static_cast<ULONG>(*dialogId), nullptr))) {
    std::fprintf(stderr, "pmview: module %s has no dialog %lld\n", module.c_str(), *dialogId);
    rc = 1;
  } else {
    WinShowWindow(dlg, TRUE);
    pm::pumpMessages(hab, 50);
    bool reached = true;
    for (const Step& step : steps) {
      if (const auto* s = std::get_if<Send>(&step)) {
        WinSendMsg(dlg, s->msg, s->mp1, s->mp2);
        pm::pumpMessages(hab, 10);
      } else if (const auto* w = std::get_if<Wait>(&step)) {
        pm::pumpMessages(hab, w->ms);
      } else if (!pumpUntil(hab, dlg, std::get<Until>(step))) {
        // What follows was meant for the state that never came: show the page as it is.
        reached = false;
        break;
      }
    }
    if (reached && (steps.empty() || std::holds_alternative<Send>(steps.back()))) pm::pumpMessages(hab, kSettleMs);
    if (!reached) rc = 1;
    std::ofstream out(tree);
    out << pm::describeWindowTree(dlg) << "\n";
    if (!out) {
      std::fprintf(stderr, "pmview: cannot write %s\n", tree.c_str());
      rc = 1;
    }
    if (!pm::savePicture(dlg, png)) {
      std::fprintf(stderr, "pmview: cannot write %s\n", png.c_str());
      rc = 1;
    }
    WinDestroyWindow(dlg);
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return rc;
}
