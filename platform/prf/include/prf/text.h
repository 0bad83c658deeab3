// Profile values as strings of any length, and a profile file held open for a scope: the
// callers that read registrations and settings would otherwise each size their buffers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "prf/prf.h"

namespace prf {

// A profile file opened by path (PrfOpenProfile) and closed at the end of the scope.
class OpenedProfile {
 public:
  explicit OpenedProfile(const char* path) : hini_(PrfOpenProfile(NULLHANDLE, path)) {}
  ~OpenedProfile() {
    if (hini_ != NULLHANDLE) PrfCloseProfile(hini_);
  }
  OpenedProfile(const OpenedProfile&) = delete;
  OpenedProfile& operator=(const OpenedProfile&) = delete;
  bool ok() const { return hini_ != NULLHANDLE; }
  HINI get() const { return hini_; }

 private:
  HINI hini_;
};

// The text of a key up to its first NUL; nothing when the key is missing.
std::optional<std::string> queryText(HINI hini, const char* app, const char* key);
// The key names of an application, or with a null app the application names.
std::vector<std::string> queryNames(HINI hini, const char* app);

}  // namespace prf
