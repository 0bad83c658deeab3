// A user profile of the test's own, and environment changes undone at the end of a test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Newest first, because a variable set twice has two entries. If it was unset, then set to "1"
    // and "2", the entries are "unset" and "1": going backwards puts back "1" and then unsets it,
    // while going forwards would leave "1".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  // A null value unsets the variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class WithUserProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("HOME")) + "/shared.XXXXXX";
    // mkdtemp replaces the X's in place, so from here on tmpl holds the real directory name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    profile = tmpl + "/OS2.INI";
    env.set("USER_INI", profile.c_str());
  }
  ScopedEnv env;
  std::string profile;
};
