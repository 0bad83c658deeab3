// Tracing of the calls between components, switched on per channel by TELVA_DEBUG.
//
// TELVA_DEBUG is a comma-separated list read once when this library loads: "+name" switches a
// channel on, "-name" off, a bare name on; "all" stands for every channel, and the items apply
// left to right ("+all,-prf"). Unknown names are ignored, so a list written for a later build
// still works. Every channel is off by default, and a call site that is off costs one load and
// one branch: the line itself is only formatted behind OS2_TRACE's test.
//
// Each line goes to standard error in one write, so lines from several threads never mix:
//   trace:<channel>:<thread id> <text>
#pragma once

#include <atomic>
#include <string_view>

#include "os2/types.h"

namespace os2 {

enum class TraceChannel : unsigned { Msg, Mmio, Mci, Prf, Count };

// Bit (1 << channel) is set for each channel that is on. Atomic only so that a test may switch
// channels while other threads trace; the relaxed load is a plain load.
extern std::atomic<unsigned> traceChannels;

inline bool traceOn(TraceChannel c) {
  return (traceChannels.load(std::memory_order_relaxed) & (1u << static_cast<unsigned>(c))) != 0;
}

// The channels a TELVA_DEBUG value switches on, starting from `from`.
unsigned parseTraceChannels(std::string_view list, unsigned from = 0);

// A string argument as a line shows it: a null pointer is written as "(null)".
inline const char* traceText(const char* s) { return s != nullptr ? s : "(null)"; }

// Writes one line on channel c (a newline is added). Call it through OS2_TRACE.
void trace(TraceChannel c, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace os2

#define OS2_TRACE(channel, ...)                                                       \
  do {                                                                                \
    if (::os2::traceOn(::os2::TraceChannel::channel))                                 \
      ::os2::trace(::os2::TraceChannel::channel, __VA_ARGS__);                        \
  } while (0)
