// Code pages from the locale.
//
// The process code page is 932 under a Japanese locale and 850 otherwise; the locale is the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, as the C library chooses it.
// The prepared code pages come from TELVA_CODEPAGES ("850,932"); unset, the current one is the
// only prepared code page.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "os2/dos.h"

namespace os2::detail {

ULONG currentCodePage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("ja") ? 932 : 850;
  }
  return 850;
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
