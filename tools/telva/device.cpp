/*
 * Drives a media device through text commands. sendCommand returns the device's answer or the
 * words for its error in the same text field, so callers check ok() before using it. Closing a
 * session and waiting for the end are built on it and share one alias. The wait only polls and
 * reports how it ended; it sends no STOP.
 */
#include "device.h"

#include <strings.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "interrupt.h"
#include "mci/mci.h"
#include "progress.h"

namespace telva {

DeviceReply sendCommand(const std::string& command) {
  std::array<char, 300> reply{};
  const ULONG rc = mciSendString(command.c_str(), reply.data(), reply.size(), NULLHANDLE, 0);
  DeviceReply r;
  r.error = mci::errorCode(rc);
  if (r.ok()) {
    r.text = reply.data();
    return r;
  }
  std::array<char, 256> words{};
  mciGetErrorString(r.error, words.data(), words.size());
  r.text = words.data();
  if (r.text.empty()) r.text = "device error " + std::to_string(r.error);
  return r;
}

// A quote inside the name would end the quoted word early, so such a name gives nothing.
std::optional<std::string> quotedName(std::string_view name) {
  if (name.find('"') != std::string_view::npos) return std::nullopt;
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

DeviceSession::~DeviceSession() { close(); }

void DeviceSession::close() {
  if (!open_) return;
  // Cleared first, so that the destructor after an explicit close sends nothing.
  open_ = false;
  sendCommand("STOP " + std::string(kAlias) + " WAIT");
  sendCommand("CLOSE " + std::string(kAlias) + " WAIT");
}

WaitEnd waitUntilStopped(const std::string& label, unsigned long total, std::string& error) {
  const std::string alias(kAlias);
  ProgressBar progress(label, total);
  for (;;) {
    if (interrupted()) return WaitEnd::Interrupted;
    const DeviceReply mode = sendCommand("STATUS " + alias + " MODE WAIT");
    if (!mode.ok()) {
      error = mode.text;
      return WaitEnd::DeviceError;
    }
    if (strcasecmp(mode.text.c_str(), "STOPPED") == 0) break;
    const DeviceReply pos = sendCommand("STATUS " + alias + " POSITION WAIT");
    if (pos.ok()) progress.update(std::strtoul(pos.text.c_str(), nullptr, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The last polled position can lag behind the end.
  progress.update(total);
  progress.finish();
  return WaitEnd::Stopped;
}

}  // namespace telva
