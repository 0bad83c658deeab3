#include "registrations.h"

#include "mmio/registry.h"
#include "prf/prf.h"

namespace mmsetup {

namespace {

class Profile {
 public:
  explicit Profile(const std::filesystem::path& file) : hini_(PrfOpenProfile(NULLHANDLE, file.c_str())) {}
  ~Profile() {
    if (hini_ != NULLHANDLE) PrfCloseProfile(hini_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  HINI get() const { return hini_; }

 private:
  HINI hini_;
};

// A text value or a list of names of any length: asked for its size first.
std::string queryAll(HINI hini, const char* app, const char* key) {
  ULONG size = 0;
  if (PrfQueryProfileSize(hini, app, key, &size) == FALSE || size == 0) return {};
  std::string buffer(size + 2, '\0');
  const ULONG got = PrfQueryProfileString(hini, app, key, "", buffer.data(), static_cast<ULONG>(buffer.size()));
  buffer.resize(got);
  return buffer;
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<Registration> readRegistrations(const std::filesystem::path& mmpmIni) {
  std::vector<Registration> out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(mmpmIni, ec)) return out;
  const Profile p(mmpmIni);
  if (p.get() == NULLHANDLE) return out;
  const std::string app(mmio::registry::kSetupPageApp);
  const std::string names = queryAll(p.get(), app.c_str(), nullptr);
  for (std::size_t at = 0; at < names.size() && names[at] != '\0';) {
    std::size_t end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    std::string key = names.substr(at, end - at);
    std::string value = queryAll(p.get(), app.c_str(), key.c_str());
    value.resize(std::char_traits<char>::length(value.c_str()));
    out.push_back({std::move(key), std::move(value)});
    at = end + 1;
  }
  return out;
}

std::optional<PageEntry> parsePageEntry(std::string_view value) {
  const auto comma = value.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view module = trimmed(value.substr(0, comma));
  const std::string_view entry = trimmed(value.substr(comma + 1));
  if (module.empty() || entry.empty()) return std::nullopt;
  return PageEntry{std::string(module), std::string(entry)};
}

}  // namespace mmsetup
