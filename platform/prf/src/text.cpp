/*
 * Wraps the two-step profile query, size first and then contents, into calls that return C++
 * strings, with nullopt or an empty vector when nothing is found.
 */
#include "prf/text.h"

namespace prf {

std::optional<std::string> queryText(HINI hini, const char* app, const char* key) {
  ULONG size = 0;
  if (PrfQueryProfileSize(hini, app, key, &size) == FALSE) return std::nullopt;
  // The extra byte leaves room for a terminator when the value has none, so the find below hits a
  // NUL.
  std::string value(size + 1, '\0');
  PrfQueryProfileString(hini, app, key, "", value.data(), static_cast<ULONG>(value.size()));
  value.resize(value.find('\0'));
  return value;
}

std::vector<std::string> queryNames(HINI hini, const char* app) {
  ULONG size = 0;
  if (PrfQueryProfileSize(hini, app, nullptr, &size) == FALSE || size == 0) return {};
  std::string list(size + 2, '\0');
  const ULONG got = PrfQueryProfileString(hini, app, nullptr, "", list.data(), static_cast<ULONG>(list.size()));
  std::vector<std::string> names;
  for (std::size_t at = 0; at < got && list[at] != '\0';) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  return names;
}

}  // namespace prf
