// telvasco: the PCM File Analyzer, the log, the PCM File Setup and the product pages in one
// window of their own. File names on the command line open in the analyzer.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "host.h"
#include "pm/closer.h"
#include "pm/display.h"

namespace {

constexpr std::string_view kUsage =
    "usage: telvasco [FILE]...\n"
    "\n"
    "Shows the PCM File Analyzer (any audio file as a waveform: play, record, mark an edit area\n"
    "and tracks, save in any writable format), its log, the PCM File Setup page and the product\n"
    "page in one window. The first FILE opens in the analyzer (while it is being analysed, the\n"
    "others are not opened). Arguments beginning with \"-\" or \"/\" are ignored; --help shows\n"
    "this text. The window's position is kept in the user profile.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return kHostExitOk;
    }
  }
  if (!pm::displayAvailable()) {
    std::fprintf(stderr, "telvasco: no display (DISPLAY or WAYLAND_DISPLAY is not set)\n");
    return kHostExitNoState;
  }
  // Before any other thread starts, so that every thread inherits the blocked signals.
  pm::CloseOnSignal closeOnSignal;
  HostState* host = HostStart(argc, argv);
  if (!host) return kHostExitNoState;
  if (host->hwndFrame) closeOnSignal.watch(host->hwndFrame);
  HostRun(host);
  HostShutdown(host);
  return kHostExitOk;
}
