// The setup pages registered for the waveform-audio notebook: application
// "STPM_SettingsPage:7" of MMPM.INI in the multimedia base, one key per page library, value
// "MODULE,ENTRY".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mmsetup {

struct Registration {
  std::string key;
  std::string value;
};

// The registrations in the order the file lists them; none when the file or the application
// is missing or cannot be read.
std::vector<Registration> readRegistrations(const std::filesystem::path& mmpmIni);

struct PageEntry {
  std::string module;
  std::string entry;
};

// "MODULE,ENTRY" (blanks around either name are dropped); nothing when either is missing.
std::optional<PageEntry> parsePageEntry(std::string_view value);

}  // namespace mmsetup
