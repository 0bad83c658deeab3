// The log page (template 600) and the one sender of logged device commands.
#pragma once

#include <string>

#include "analyzer/analyzer_state.h"

// The log page's list box; 0 until the page exists, and every log operation does nothing then.
extern HWND hwndLogList;

// The log keeps its newest lines up to this many (about 500 commands with their results): the
// page clears it at each user action, but a long playback with automatic rewind keeps adding.
inline constexpr LONG kMaxLogLines = 1000;

// Sends a string command; with a context it logs the command and its result line
// ("HRC=%ld LRC=%ld", with " [RECV=%s]" when a reply buffer is given). Returns the 32-bit result.
ULONG mciCommand(const AnalyzerState* context, PCSZ command, PSZ reply, USHORT replyLength,
                 HWND hwndNotify, USHORT userParm);
// A logged command without a reply.
inline ULONG logged(const AnalyzerState* st, const std::string& command) {
  return mciCommand(st, command.c_str(), nullptr, 0, NULLHANDLE, 0);
}
// Adds one line of the page's own (not a device command).
void LogLine(PCSZ text);
// Empties the log.
void ClearLog();
