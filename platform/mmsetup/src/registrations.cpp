/*
 * Reads page registrations from a profile as plain key and value text, and separately splits a
 * value into module and entry, so a malformed value still reaches the caller with its key.
 */
#include "registrations.h"

#include "mmio/registry.h"
#include "prf/text.h"

namespace mmsetup {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<Registration> readRegistrations(const std::filesystem::path& mmpmIni) {
  std::vector<Registration> out;
  std::error_code ec;
  // With ec a failed check counts as "no file" instead of throwing.
  if (!std::filesystem::is_regular_file(mmpmIni, ec)) return out;
  const prf::OpenedProfile p(mmpmIni.c_str());
  if (!p.ok()) return out;
  const std::string app(mmio::registry::kSetupPageApp);
  for (std::string& key : prf::queryNames(p.get(), app.c_str())) {
    // Must come before key is moved from. An unreadable value becomes empty text, which
    // parsePageEntry rejects.
    std::string value = prf::queryText(p.get(), app.c_str(), key.c_str()).value_or("");
    out.push_back({std::move(key), std::move(value)});
  }
  return out;
}

std::optional<PageEntry> parsePageEntry(std::string_view value) {
  // Only the first comma divides: "A, B,C" gives "A" and "B,C".
  const auto comma = value.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view module = trimmed(value.substr(0, comma));
  const std::string_view entry = trimmed(value.substr(comma + 1));
  if (module.empty() || entry.empty()) return std::nullopt;
  return PageEntry{std::string(module), std::string(entry)};
}

}  // namespace mmsetup
