// The settings of the user profile's "TELVAIOP" application, seen through the catalogue: what a
// reader takes for a missing key, and what the I/O procedure makes of a stored value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/catalogue.h"

namespace telva {

// The stored text, or nothing when the key is missing.
std::optional<std::string> storedValue(std::string_view key);
bool writeValue(std::string_view key, const std::string& value);
bool deleteValue(std::string_view key);

// What a reader takes when the key is missing: the I/O procedure's default for its keys, the
// page's for the others.
std::string missingValue(const SettingEntry& entry);

// The value the I/O procedure works with now (numbers after their range check, flags as 0 or 1,
// the extension as far as it is read); for other keys the stored text or the missing value.
std::string effectiveValue(const SettingEntry& entry);

// Why the I/O procedure would not use a value as given, or nothing when it would.
std::optional<std::string> replacementNote(const SettingEntry& entry, const std::string& value);

// The analyzer's own keys, read as the analyzer reads them: a missing one reads as the
// catalogue's default for it (missingValue), a key the catalogue lacks as 0 or empty.
long readProfileNumber(const char* key);
std::string readProfileText(const char* key);

}  // namespace telva
