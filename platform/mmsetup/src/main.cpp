// mmsetup: the Multimedia Setup program. Shows the waveform-audio device's settings notebook
// with the pages of every registered page library, until the window is closed.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mmio/registry.h"
#include "os2/dos.h"
#include "pm/closer.h"
#include "pm/display.h"
#include "pm/gpi.h"
#include "pm/inspect.h"
#include "pm/win.h"
#include "setup_window.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr ULONG kTreeTimer = 1;
constexpr ULONG kTreeTickMs = 100;

constexpr std::string_view kUsageText =
    "usage: mmsetup [--list-pages] [--tree FILE]\n"
    "\n"
    "Shows the settings notebook of the waveform-audio device: a page of the device and\n"
    "its audio back end, then the pages of every library registered under\n"
    "\"STPM_SettingsPage:7\" in MMPM.INI of the multimedia base (MMBASE, else your own,\n"
    "$XDG_DATA_HOME/telva/mmbase, where it exists, else the system's, /var/lib/telva/mmbase).\n"
    "A registration that cannot be loaded is skipped with a line on stderr.\n"
    "\n"
    "  --list-pages  build the notebook without showing it, print its tab texts one per\n"
    "                line and end; the pages are not closed, so they store nothing\n"
    "  --tree FILE   write a description of the window (JSON: every window, the\n"
    "                notebook's pages, its top page and where its tabs are) into FILE\n"
    "                once the window is up, again whenever another page comes on top,\n"
    "                and as it closes; FILE is replaced as a whole each time\n"
    "  --help        show this text\n"
    "\n"
    "Exit codes: 0 done, 1 the window could not be made, 2 wrong command line.\n";

// Replaces FILE as a whole, so that a reader never sees half a description.
void writeTree(const std::string& file, HWND frame) {
  const std::string temp = file + ".part";
  if (std::FILE* f = std::fopen(temp.c_str(), "w")) {
    const std::string tree = pm::describeWindowTree(frame) + "\n";
    const bool ok = std::fwrite(tree.data(), 1, tree.size(), f) == tree.size();
    if (std::fclose(f) == 0 && ok && std::rename(temp.c_str(), file.c_str()) == 0) return;
  }
  std::remove(temp.c_str());
  std::fprintf(stderr, "mmsetup: %s cannot be written\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool listPages = false;
  std::string treeFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--tree" && i + 1 < argc) {
      treeFile = argv[++i];
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
      return kOk;
    }
    if (a == "--list-pages") {
      listPages = true;
      continue;
    }
    std::fprintf(stderr, "mmsetup: unknown argument %s\n%.*s", argv[i], static_cast<int>(kUsageText.size()),
                 kUsageText.data());
    return kUsage;
  }
  // The list needs no screen; the window does, and without one the toolkit would abort.
  if (listPages) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!pm::displayAvailable()) {
    std::fprintf(stderr, "mmsetup: no display (DISPLAY or WAYLAND_DISPLAY is not set)\n");
    return kFailed;
  }

  // Before any other thread starts, so that every thread inherits the blocked signals.
  std::optional<pm::CloseOnSignal> closeOnSignal;
  if (!listPages) closeOnSignal.emplace();

  const HAB hab = WinInitialize(0);
  const HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : NULLHANDLE;
  if (hmq == NULLHANDLE) {
    std::fprintf(stderr, "mmsetup: the window system cannot be started\n");
    return kFailed;
  }
  int rc = kOk;
  {
    const mmsetup::Options options{os2::japaneseCodePageInUse(), mmio::registry::mmbaseDirectory()};
    auto window = mmsetup::SetupWindow::open(options, [](const std::string& line) {
      std::fprintf(stderr, "mmsetup: %s\n", line.c_str());
    });
    if (!window) {
      std::fprintf(stderr, "mmsetup: the setup window cannot be made\n");
      rc = kFailed;
    } else if (listPages) {
      for (const std::string& tab : mmsetup::tabTexts(window->notebook())) std::printf("%s\n", tab.c_str());
      // A page stores its settings when it is destroyed; a listing must not write them, so the
      // process ends with its pages still in place.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(kOk);
    } else {
      window->show();
      closeOnSignal->watch(window->frame());
      ULONG written = 0;
      std::function<void()> afterEach;
      if (!treeFile.empty()) {
        // Once it is laid out and painted as the user first sees it.
        pm::pumpMessages(hab, 200);
        writeTree(treeFile, window->frame());
        written = mmsetup::topPage(window->notebook());
        // A click on a tab turns the page without a message of its own; the ticks make sure the
        // loop looks at the top page soon after it changes.
        WinStartTimer(hab, window->frame(), kTreeTimer, kTreeTickMs);
        afterEach = [&] {
          const ULONG top = mmsetup::topPage(window->notebook());
          if (top == written) return;
          written = top;
          writeTree(treeFile, window->frame());
        };
      }
      mmsetup::runMessageLoop(hab, afterEach);
      if (!treeFile.empty()) {
        WinStopTimer(hab, window->frame(), kTreeTimer);
        writeTree(treeFile, window->frame());
      }
    }
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return rc;
}
