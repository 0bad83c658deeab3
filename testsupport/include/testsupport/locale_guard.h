// The language a test runs under, and back afterwards. The code page queries read it from the
// environment (LC_ALL, then LC_CTYPE, then LANG) with the prepared code pages in TELVA_CODEPAGES;
// the C library's own locale changes only when a test asks for it, since that needs the locale to
// be installed.
#pragma once

#include <string>

#include "testsupport/env_guard.h"

namespace testsupport {

class LocaleGuard {
 public:
  // LANG set to `lang`, LC_ALL and LC_CTYPE unset so that LANG decides, and the code pages
  // prepared as `codepages` says (null: none prepared).
  explicit LocaleGuard(const char* lang = "C.UTF-8", const char* codepages = nullptr) { use(lang, codepages); }
  ~LocaleGuard();
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

  // Another language within the same guard; the end still restores what was there first.
  void use(const char* lang, const char* codepages = nullptr);
  // Puts the C library under the language too, until the guard goes. False, with nothing
  // changed, when the locale is not installed: the test then skips, e.g.
  //   if (!locale.applyToCLibrary()) GTEST_SKIP() << "ja_JP.UTF-8 is not installed";
  [[nodiscard]] bool applyToCLibrary();
  static bool installed(const char* name);

 private:
  EnvGuard env_;
  std::string lang_;
  std::string savedCLocale_;  // empty: the C library's locale was not changed
};

}  // namespace testsupport
