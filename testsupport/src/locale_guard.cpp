/*
 * Selects a language through environment variables held by env_, and on request switches the C
 * library's locale to it as well, which the destructor undoes.
 */
#include "testsupport/locale_guard.h"

#include <clocale>
#include <locale.h>

namespace testsupport {

void LocaleGuard::use(const char* lang, const char* codepages) {
  // LC_ALL and LC_CTYPE take precedence over LANG, so LANG would not decide while either is set.
  env_.unset("LC_ALL");
  env_.unset("LC_CTYPE");
  env_.set("LANG", lang);
  env_.set("TELVA_CODEPAGES", codepages);
  lang_ = lang != nullptr ? lang : "";
}

bool LocaleGuard::installed(const char* name) {
  const locale_t probe = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (probe == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(probe);
  return true;
}

bool LocaleGuard::applyToCLibrary() {
  if (!installed(lang_.c_str())) return false;
  const char* now = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the returned string, and only
  // the first call saves it.
  if (savedCLocale_.empty()) savedCLocale_ = now != nullptr ? now : "C";
  return std::setlocale(LC_ALL, lang_.c_str()) != nullptr;
}

LocaleGuard::~LocaleGuard() {
  if (!savedCLocale_.empty()) std::setlocale(LC_ALL, savedCLocale_.c_str());
}

}  // namespace testsupport
