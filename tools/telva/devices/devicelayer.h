// String commands to the waveform-audio device, with the device's own words for a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace telva {

// The alias under which telva opens the device, as the analyzer does.
inline constexpr std::string_view kAlias = "AliasPav";

struct DeviceReply {
  unsigned error = 0;  // 0: success
  std::string text;    // the reply, or the device's words for the error
  bool ok() const { return error == 0; }
};

// Whether the device layer says on stderr which audio back end it chose (telva's -q: not).
void tellBackendChoice(bool on);

// Sends a command; a command with NOTIFY tells its end to the notice below (callback given).
DeviceReply sendCommand(const std::string& command, unsigned long callback = 0);

// How a PLAY or RECORD sent with NOTIFY ended. The device layer posts the completion notice to
// a callback window; telva has no windows, so it stands in a window of its own for the notices
// of its commands. A run that fails after it started (the take could not be stored: a full
// disk, a work path that cannot be used) says so only here, with its error code; its mode
// just turns to stopped.
class CompletionNotice {
 public:
  CompletionNotice();
  ~CompletionNotice();
  CompletionNotice(const CompletionNotice&) = delete;
  CompletionNotice& operator=(const CompletionNotice&) = delete;

  // The callback to give sendCommand for a command sent with NOTIFY.
  unsigned long callback() const;
  // The notice's code (0 successful, 1 superseded, 2 aborted, else the device's error code),
  // waiting up to waitMs for it; nothing when none came.
  std::optional<unsigned> code(unsigned waitMs) const;
};

// The device's words for an error code.
std::string deviceErrorText(unsigned error);

// The multimedia work path of the device layer into dir (CCHMAXPATH characters); false when
// there is none or the layer cannot be loaded.
bool queryWorkPath(char* dir);

// A file name for a command: quoted, so that no name can add keywords. Names holding a double
// quote cannot be quoted and are refused (nothing then).
std::optional<std::string> quotedName(std::string_view name);

// Stops and closes the device when it goes out of scope, also on an early return.
class DeviceSession {
 public:
  DeviceSession() = default;
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;
  void opened() { open_ = true; }
  void close();

 private:
  bool open_ = false;
};

enum class WaitEnd { Stopped, Interrupted, DeviceError };

// Polls "STATUS ... MODE" every 100 ms until the device reports it stopped, a signal arrives or
// the device stops answering (its words in error); shows the position against total on a
// terminal.
WaitEnd waitUntilStopped(const std::string& label, unsigned long total, std::string& error);

}  // namespace telva
