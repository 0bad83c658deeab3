// How the device page words what the device layer reports. Kept apart from the device query:
// the device layer's header and the window layer's numbers are not included together.
#include <cstdio>

#include "device.h"
#include "resources.h"

namespace mmsetup {

namespace {

std::string printed(const char* format, auto... values) {
  char buffer[256] = "";
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

}  // namespace

std::string backendText(const std::string& backend, bool japanese) {
  for (const BackendName& b : kBackends)
    if (b.name == backend) return b.text.in(japanese);
  return backend;
}

std::string rateText(const DeviceReport& report, bool japanese) {
  if (!report.opened) return printed(kNotAvailable.in(japanese), report.error.c_str());
  if (report.samplesPerSec == 0) return kUnknown.in(japanese);
  return printed(kRate.in(japanese), static_cast<unsigned>(report.samplesPerSec));
}

std::string formatText(const DeviceReport& report, bool japanese) {
  if (!report.opened || report.bitsPerSample == 0 || report.channels == 0) return kUnknown.in(japanese);
  const std::string channels = report.channels == 1   ? kMono.in(japanese)
                               : report.channels == 2 ? kStereo.in(japanese)
                                                      : printed(kChannels.in(japanese), static_cast<unsigned>(report.channels));
  return printed(kFormat.in(japanese), static_cast<unsigned>(report.bitsPerSample), channels.c_str());
}

}  // namespace mmsetup
