#include "device.h"

#include <charconv>
#include <string_view>

#include "mci/mci.h"

namespace mmsetup {

namespace {

// An alias of its own, so that no page's device is touched.
constexpr std::string_view kAlias = "MmSetupDevice";

ULONG send(const std::string& command, std::string* reply = nullptr) {
  char buffer[128] = "";
  const ULONG rc = mciSendString(command.c_str(), buffer, sizeof buffer, NULLHANDLE, 0);
  if (reply) *reply = buffer;
  return rc;
}

// A number the device answers to a STATUS item; 0 when it answers none.
ULONG statusNumber(std::string_view item) {
  std::string reply;
  if (mci::errorCode(send("STATUS " + std::string(kAlias) + " " + std::string(item) + " WAIT", &reply)) != 0)
    return 0;
  ULONG value = 0;
  const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
  return ec == std::errc() && end == reply.data() + reply.size() ? value : 0;
}

}  // namespace

DeviceReport queryDevice() {
  DeviceReport r;
  r.backend = mci::backendName();
  const ULONG rc = send("OPEN WAVEAUDIO ALIAS " + std::string(kAlias) + " WAIT");
  if (mci::errorCode(rc) != 0) {
    char words[128] = "";
    mciGetErrorString(mci::errorCode(rc), words, sizeof words);
    r.error = words;
    return r;
  }
  r.opened = true;
  r.samplesPerSec = statusNumber("SAMPLESPERSEC");
  r.bitsPerSample = statusNumber("BITSPERSAMPLE");
  r.channels = statusNumber("CHANNELS");
  send("CLOSE " + std::string(kAlias) + " WAIT");
  return r;
}

}  // namespace mmsetup
