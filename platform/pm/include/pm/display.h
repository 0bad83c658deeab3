// Whether a window program has a screen to show its windows on: the toolkit aborts the process
// when it finds none, so a program asks first and says so itself.
#pragma once

#include <cstdlib>

namespace pm {

// A display server named (X or Wayland), or a platform plugin chosen outright (offscreen in
// tests and for pictures).
inline bool displayAvailable() {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace pm
