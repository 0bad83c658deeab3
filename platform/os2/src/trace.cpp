// Tracing: the channel list from TELVA_DEBUG and the one routine that writes a line.
#include "os2/trace.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "os2/dos.h"

namespace os2 {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(TraceChannel::Count)> kNames = {
    "msg", "mmio", "mci", "prf"};
constexpr unsigned kAll = (1u << kNames.size()) - 1;

unsigned channelsFromEnvironment() {
  const char* v = std::getenv("TELVA_DEBUG");
  return v == nullptr ? 0 : parseTraceChannels(v);
}

}  // namespace

// Set while this library loads, before any library that links it runs its own initialisers, so
// no call site ever sees it unset.
std::atomic<unsigned> traceChannels{channelsFromEnvironment()};

unsigned parseTraceChannels(std::string_view list, unsigned from) {
  unsigned mask = from;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    bool on = true;
    if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
      on = item.front() == '+';
      item.remove_prefix(1);
    }
    unsigned bits = 0;
    if (item == "all") {
      bits = kAll;
    } else {
      for (std::size_t i = 0; i < kNames.size(); ++i)
        if (item == kNames[i]) bits = 1u << i;
    }
    mask = on ? (mask | bits) : (mask & ~bits);
  }
  return mask;
}

void trace(TraceChannel c, const char* format, ...) {
  char line[1024];
  int n = std::snprintf(line, sizeof line, "trace:%.*s:%04lx ",
                        static_cast<int>(kNames[static_cast<std::size_t>(c)].size()),
                        kNames[static_cast<std::size_t>(c)].data(),
                        static_cast<unsigned long>(DosQueryCurrentTid()));
  if (n < 0) return;
  std::va_list args;
  va_start(args, format);
  const int body = std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args);
  va_end(args);
  if (body < 0) return;
  // A line too long for the buffer is cut, but still ends its line.
  n = std::min<int>(n + body, static_cast<int>(sizeof line) - 2);
  line[n++] = '\n';
  // One write per line: a short write to a pipe or terminal is not retried, as a trace must
  // never block or fail the call it reports.
  [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
}

}  // namespace os2
