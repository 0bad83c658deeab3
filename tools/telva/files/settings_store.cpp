/*
 * Reads and writes the keys of one section of the user profile and works out what a reader gets
 * for a catalogue entry. A missing key falls back through missingValue, which effectiveValue
 * shares with both readProfile functions for the entries they look up. replacementNote judges a
 * text handed in by its caller, so a value can be checked before it is stored. No value is kept
 * between calls here.
 */
#include "files/settings_store.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prf/text.h"
#include "shared/support.h"

namespace telva {

namespace {

// The catalogue's keys are literals, so a view's data is NUL-terminated; others are copied.
std::string keyText(std::string_view key) { return std::string(key); }

}  // namespace

std::optional<std::string> storedValue(std::string_view key) {
  return prf::queryText(HINI_USERPROFILE, kSettingsApp, keyText(key).c_str());
}

bool writeValue(std::string_view key, const std::string& value) {
  return PrfWriteProfileString(HINI_USERPROFILE, kSettingsApp, keyText(key).c_str(),
                               value.c_str()) != FALSE;
}

bool deleteValue(std::string_view key) {
  // A null value makes PrfWriteProfileString remove the key, where an empty string would store an
  // empty value.
  return PrfWriteProfileString(HINI_USERPROFILE, kSettingsApp, keyText(key).c_str(), nullptr) !=
         FALSE;
}

std::string missingValue(const SettingEntry& e) {
  if (e.owner == SettingOwner::IoProcedure) {
    return e.form == SettingForm::Text ? std::string(e.iopText) : std::to_string(e.iopDefault);
  }
  if (e.form == SettingForm::WindowPosition) return "-";
  return std::string(pageDefault(e, QueryJapaneseCp() != 0));
}

std::string effectiveValue(const SettingEntry& e) {
  if (e.owner != SettingOwner::IoProcedure) {
    if (e.form == SettingForm::WindowPosition) return "-";
    return storedValue(e.key).value_or(missingValue(e));
  }
  if (e.form == SettingForm::Text) {
    std::vector<char> buffer(e.iopTextBuffer, '\0');
    // iopText is the default copied in when the key is missing. The length counts the closing NUL,
    // so an iopTextBuffer of 4 yields at most 3 characters.
    PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, e.key.data(), e.iopText.data(),
                          buffer.data(), e.iopTextBuffer);
    return buffer.data();
  }
  // The header switch rules the two features that depend on a header block.
  if (e.key == "READ_ANALIZEP" || e.key == "LOOPENABLE") {
    const IopSettings s = readIopSettings();
    return std::to_string(e.key == "READ_ANALIZEP" ? s.fReadAnalizeP : s.fLoopEnable);
  }
  return std::to_string(readIopSetting(e.key));
}

std::optional<std::string> replacementNote(const SettingEntry& e, const std::string& value) {
  if (e.owner != SettingOwner::IoProcedure) return std::nullopt;
  if (e.form == SettingForm::Number && e.range != SettingRange::Any) {
    const LONG stored = DecimalToLong(value.c_str());
    // Comparing the accepted value with seen, not with stored, tells a replacement from a mere cut
    // to 16 bits. A stored 65636 is seen as 100; if 100 is accepted, the note is the one about the
    // low 16 bits.
    const LONG seen = e.range == SettingRange::Unsigned16
                          ? static_cast<LONG>(static_cast<USHORT>(stored))
                          : stored;
    const LONG used = iopAccepted(e, stored);
    if (used != seen) {
      return "the I/O procedure reads " + std::to_string(used) + " instead (it accepts " +
             std::to_string(e.minimum) + " to " + std::to_string(e.maximum) + ")";
    }
    if (seen != stored) {
      return "the I/O procedure takes its low 16 bits: " + std::to_string(seen);
    }
    return std::nullopt;
  }
  if (e.key == "WRITE_LOOP_TIMES") {
    const LONG times = DecimalToLong(value.c_str());
    if (times < 0 || times > 255) {
      // The mask gives 44 for 300 and 255 for -1.
      return "only its low 8 bits are recorded in the header block: " +
             std::to_string(times & 0xFF);
    }
    return std::nullopt;
  }
  if (e.key == "EXT") {
    const std::size_t used = e.iopTextBuffer - 1;
    if (!value.empty() && value.front() == '.') {
      return "never matches a file: give the extension without its dot";
    }
    // The length is tested before the letter case, so a value that is both too long and in lower
    // case gets only this note.
    if (value.size() > used) {
      return "only the first " + std::to_string(used) +
             " characters are used: " + value.substr(0, used);
    }
    for (char c : value) {
      if (c >= 'a' && c <= 'z') {
        return "never matches a file: extensions are compared in upper case";
      }
    }
  }
  return std::nullopt;
}

long readProfileNumber(const char* key) {
  const SettingEntry* entry = findSetting(key);
  // strtol yields 0 for a default that is no number, such as the "-" of a window position.
  const long fallback =
      entry != nullptr ? std::strtol(missingValue(*entry).c_str(), nullptr, 10) : 0;
  return PrfReadLong(HINI_USERPROFILE, kSettingsApp, key, static_cast<LONG>(fallback));
}

std::string readProfileText(const char* key) {
  const SettingEntry* entry = findSetting(key);
  const std::string fallback = entry != nullptr ? missingValue(*entry) : std::string();
  // Text beyond 2047 characters is cut, as one byte goes to the NUL.
  std::array<char, 2048> buffer{};
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, key, fallback.c_str(), buffer.data(),
                        static_cast<ULONG>(buffer.size()));
  return buffer.data();
}

}  // namespace telva
