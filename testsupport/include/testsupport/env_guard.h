// Environment changes undone at the end of a test: each variable gets back the value it had, and
// one that was unset is unset again (a variable set but empty stays set and empty).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class EnvGuard {
 public:
  EnvGuard() = default;
  // The common case of one variable for a scope.
  EnvGuard(const char* name, const char* value) { set(name, value); }
  EnvGuard(const char* name, const std::string& value) { set(name, value); }
  ~EnvGuard() { restore(); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // A null value unsets the variable.
  void set(const char* name, const char* value);
  void set(const char* name, const std::string& value) { set(name, value.c_str()); }
  void unset(const char* name) { set(name, nullptr); }
  // Puts back what the variables were before the first change; the guard can be used again.
  void restore();

 private:
  // Each name once, with the value it had before this guard first touched it.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
