// What the sound and file workers share: the shared fields read and written whole, commands
// formatted and sent under the device alias, and the page's controls they all touch.
#pragma once

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "analyzer/analyzer_state.h"
#include "analyzer/log_page.h"
#include "mci/mci.h"
#include "os2/dos.h"
#include "pm/win.h"
#include "res/DIALOG.h"
#include "shared/support.h"
#include "workers/mci_helpers.h"

namespace workers {

// A block from the memory-block allocator, released with MemFree by its owner's end.
struct MemFreer {
  void operator()(void* p) const { MemFree(p); }
};
template <class T>
using MemBlock = std::unique_ptr<T, MemFreer>;
template <class T>
MemBlock<T> allocBlock(ULONG bytes) {
  return MemBlock<T>(static_cast<T*>(MemAlloc(bytes)));
}

// Channel switch words, indexed by a check box's state.
inline constexpr std::array<PCSZ, 2> kChannelWords{"OFF", "ON"};
inline PCSZ channelWord(LONG checked) { return kChannelWords[checked != 0 ? 1 : 0]; }

// Every command text fits here; the workers build theirs in a buffer of this size.
inline constexpr std::size_t kCommandChars = 300;

// Formats a command and sends it, logged when `context` is given, with a reply buffer when one
// is given. Returns the device's 32-bit result.
inline ULONG sendFormatted(const AnalyzerState* context, PSZ reply, USHORT replyLength, const char* format,
                           va_list args) {
  char text[kCommandChars];
  std::vsnprintf(text, sizeof text, format, args);
  return mciCommand(context, text, reply, replyLength, NULLHANDLE, 0);
}

[[gnu::format(printf, 4, 5)]] inline ULONG commandWithReply(const AnalyzerState* context, PSZ reply,
                                                            USHORT replyLength, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ULONG result = sendFormatted(context, reply, replyLength, format, args);
  va_end(args);
  return result;
}

// A logged command without a reply.
[[gnu::format(printf, 2, 3)]] inline ULONG sendCommand(const AnalyzerState* st, const char* format,
                                                       ...) {
  va_list args;
  va_start(args, format);
  const ULONG result = sendFormatted(st, nullptr, 0, format, args);
  va_end(args);
  return result;
}

inline bool failed(ULONG result) { return mci::errorCode(result) != 0; }

// A refused command in the status line in the device's own words ("RECORD ERROR - ..."); the
// log keeps the command and its number.
inline void showRefusal(const AnalyzerState* st, PCSZ what, ULONG result) {
  char words[128] = "";
  mciGetErrorString(mci::errorCode(result), words, sizeof words);
  char text[200];
  std::snprintf(text, sizeof text, "%s ERROR - %s", what, words);
  setStatus(st, text);
}

// The channel switches of a device or mixer: exactly one box on sends LEFT then RIGHT, both or
// neither one ALL with the word of channel 1.
inline void sendChannelSwitches(const AnalyzerState* st, PCSZ target) {
  const LONG ch1 = sharedLoad(st->channel1On);
  const LONG ch2 = sharedLoad(st->channel2On);
  if ((ch1 != 0) + (ch2 != 0) == 1) {
    sendCommand(st, "SET %s AUDIO LEFT %s WAIT", target, channelWord(ch1));
    sendCommand(st, "SET %s AUDIO RIGHT %s WAIT", target, channelWord(ch2));
  } else {
    sendCommand(st, "SET %s AUDIO ALL %s WAIT", target, channelWord(ch1));
  }
}

// The device's answer to an unlogged status query, upper-cased. The polls go unlogged so that
// the log does not fill every 100 ms.
inline void queryStatus(PCSZ query, char (&reply)[kCommandChars]) {
  reply[0] = '\0';
  mciCommand(nullptr, query, reply, sizeof reply, NULLHANDLE, 0);
  for (char* c = reply; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

// Polls the device every 100 ms until it reports "STOPPED", keeping `position` on the device's
// position. restart() decides, at a stop, whether to go on (it has started the device again) or
// to leave. While the page commands the device itself the polls keep off it.
template <class Restart>
void pollUntilStopped(AnalyzerState* st, Restart restart) {
  char reply[kCommandChars];
  const std::string mode = aliasCommand("STATUS", "MODE WAIT");
  const std::string position = aliasCommand("STATUS", "POSITION WAIT");
  for (;;) {
    if (sharedLoad(st->pageMciBusy) == 0) {
      queryStatus(mode.c_str(), reply);
      if (StringsEqual(reply, "STOPPED") && !restart()) return;
      queryStatus(position.c_str(), reply);
      sharedStore(st->position, static_cast<ULONG>(DecimalToLong(reply)));
    }
    DosSleep(100);
  }
}

// The three format boxes (512, 513, 514) as numbers into the record.
inline void readFormatBoxes(AnalyzerState* st) {
  sharedStore(st->frequency, controlNumber(st, IDC_AN_FREQUENCY));
  sharedStore(st->bitsPerSample, controlNumber(st, IDC_AN_BITS));
  sharedStore(st->channels, controlNumber(st, IDC_AN_CHANNELS));
}

inline void enableControls(const AnalyzerState* st, std::initializer_list<USHORT> ids, BOOL enable) {
  for (USHORT id : ids) enableControl(st, id, enable);
}

// A text of a control, NUL-terminated, cut to the buffer.
template <std::size_t N>
void controlText(const AnalyzerState* st, USHORT id, char (&buffer)[N]) {
  buffer[0] = '\0';
  WinQueryDlgItemText(st->hwndPage, id, static_cast<LONG>(N), buffer);
}

}  // namespace workers
