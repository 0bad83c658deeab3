/*
 * Changes environment variables and keeps, for each name, the value or absence found before its
 * first change, so that restore() can put either back and leave the guard ready for new changes.
 */
#include "testsupport/env_guard.h"

#include <cstdlib>

namespace testsupport {

void EnvGuard::set(const char* name, const char* value) {
  bool known = false;
  // A name already saved is not saved again: "old" changed to "new" and then "newer" goes back to
  // "old".
  for (const auto& entry : saved_) known = known || entry.first == name;
  if (!known) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  }
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

void EnvGuard::restore() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
  saved_.clear();
}

}  // namespace testsupport
