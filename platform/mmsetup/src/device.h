// What the device layer reports of the waveform-audio device, and how the device page words it.
#pragma once

#include <string>

#include "os2/types.h"

namespace mmsetup {

struct DeviceReport {
  std::string backend;  // the device layer's name of its audio back end
  bool opened = false;  // the device could be opened
  std::string error;    // the device layer's words when it could not
  ULONG samplesPerSec = 0;
  ULONG bitsPerSample = 0;
  ULONG channels = 0;
};

// Opens the device with a new, empty element (so nothing is played or recorded), reads the
// format it starts with, and closes it again.
DeviceReport queryDevice();

// The texts of the device page for a report, in English or Japanese.
std::string backendText(const std::string& backend, bool japanese);
std::string rateText(const DeviceReport& report, bool japanese);
std::string formatText(const DeviceReport& report, bool japanese);

}  // namespace mmsetup
