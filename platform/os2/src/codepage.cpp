// Code pages from the locale.
//
// The process code page is 932 under a Japanese locale and 850 otherwise; the locale is the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, as the C library chooses it.
// The prepared code pages come from TELVA_CODEPAGES ("850,932"); unset, the current one is the
// only prepared code page.
//
// The code page says which language the user interface speaks; how file names are encoded is
// another matter on Linux, where a Japanese user's names are UTF-8 as a rule. So the encoding of
// names is read from the locale's character set on its own.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "os2/dos.h"

namespace os2::detail {

std::string_view localeName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

ULONG currentCodePage() { return localeName().starts_with("ja") ? 932 : 850; }

ULONG characterSetCodePage(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return kSingleByteNames;
  std::string_view set = locale.substr(dot + 1);
  set = set.substr(0, set.find('@'));
  // Spellings differ between systems ("UTF-8", "utf8", "Shift_JIS", "SJIS"): compare letters
  // and digits only, in upper case.
  std::string folded;
  for (char c : set) {
    if (c >= 'a' && c <= 'z') folded += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) folded += c;
  }
  struct Known {
    std::string_view name;
    ULONG codePage;
  };
  constexpr Known kKnown[] = {
      {"UTF8", 1208},       {"SJIS", 932},   {"SHIFTJIS", 932}, {"CP932", 932},
      {"WINDOWS31J", 932},  {"MSKANJI", 932}, {"PCK", 932},     {"EUCJP", 954},
      {"UJIS", 954},
  };
  for (const Known& k : kKnown) {
    if (folded == k.name) return k.codePage;
  }
  return kSingleByteNames;
}

std::vector<ULONG> parseCodePageList(std::string_view text) {
  std::vector<ULONG> pages;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(", ;");
    const std::string_view item = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (item.empty() || item.size() > 5) continue;
    ULONG value = 0;
    bool digits = true;
    for (char c : item) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<ULONG>(c - '0');
    }
    if (digits && value > 0 && value <= 65535) pages.push_back(value);
  }
  return pages;
}

}  // namespace os2::detail

ULONG os2::fileNameCodePage() {
  return os2::detail::characterSetCodePage(os2::detail::localeName());
}

bool os2::japaneseCodePageInUse() {
  ULONG cps[8] = {};
  ULONG bytes = 0;
  // A list cut short still holds the current code page and the first prepared ones.
  const APIRET rc = DosQueryCp(sizeof cps, cps, &bytes);
  if (rc != NO_ERROR && rc != ERROR_BUFFER_OVERFLOW) return false;
  for (ULONG i = 0; i < std::min<ULONG>(bytes / sizeof(ULONG), std::size(cps)); ++i)
    switch (cps[i]) {
      case 932: case 942: case 943: case 952: case 953: return true;
      default: break;
    }
  return false;
}

APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcb) {
  os2::killPoint();
  if (arCP == nullptr || pcb == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<ULONG> list{os2::detail::currentCodePage()};
  const char* prepared = std::getenv("TELVA_CODEPAGES");
  std::vector<ULONG> extra = os2::detail::parseCodePageList(prepared ? prepared : "");
  if (extra.empty()) extra.push_back(list.front());
  list.insert(list.end(), extra.begin(), extra.end());

  const std::size_t room = cb / sizeof(ULONG);
  const std::size_t count = room < list.size() ? room : list.size();
  for (std::size_t i = 0; i < count; ++i) arCP[i] = list[i];
  *pcb = static_cast<ULONG>(count * sizeof(ULONG));
  // A short list still carries the first code pages, the current one first.
  return count == list.size() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}
