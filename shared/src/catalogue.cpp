#include "shared/catalogue.h"

#include <algorithm>
#include <cstring>

#include "prf/prf.h"
#include "shared/support.h"

namespace {
constexpr bool keysAreUnique() {
  for (std::size_t i = 0; i < kSettingsCatalogue.size(); ++i)
    for (std::size_t j = i + 1; j < kSettingsCatalogue.size(); ++j)
      if (kSettingsCatalogue[i].key == kSettingsCatalogue[j].key) return false;
  return true;
}
static_assert(keysAreUnique(), "a key stands twice in the settings catalogue");

// The names of the keys stored under the procedure's application, from one query. Only a list
// known to be whole can tell that a key is missing.
class StoredKeys {
 public:
  StoredKeys() {
    ULONG length = sizeof names_;
    // FALSE with nothing copied: the application is not in the profile, so no key is stored.
    whole_ =
        PrfQueryProfileData(HINI_USERPROFILE, kSettingsApp, nullptr, names_, &length) != FALSE ||
        length == 0;
    length_ = length;
  }
  bool mayHold(std::string_view key) const {
    if (!whole_) return true;
    for (std::size_t at = 0; at < length_;) {
      const std::string_view name(names_ + at, ::strnlen(names_ + at, length_ - at));
      if (name.empty()) break;
      if (name == key) return true;
      at += name.size() + 1;
    }
    return false;
  }

 private:
  char names_[4096];
  std::size_t length_ = 0;
  bool whole_ = false;
};

// What a read gives for a key that is not stored: the default, as PrfReadLong and PrfReadFlag
// hand it back.
LONG missingValue(const SettingEntry& e) {
  switch (e.form) {
    case SettingForm::Flag:
      return e.iopDefault != 0 ? 1 : 0;
    case SettingForm::Number:
      return iopAccepted(e, e.iopDefault);
    default:
      return 0;
  }
}

LONG readEntry(const SettingEntry& e, const StoredKeys* stored) {
  if (e.owner != SettingOwner::IoProcedure) return 0;
  if (stored != nullptr && !stored->mayHold(e.key)) return missingValue(e);
  const char* app = kSettingsApp;
  // Keys are literals of the catalogue, so they are NUL-terminated where the view ends.
  const char* name = e.key.data();
  switch (e.form) {
    case SettingForm::Flag:
      return static_cast<LONG>(PrfReadFlag(HINI_USERPROFILE, app, name, e.iopDefault));
    case SettingForm::Number:
      return iopAccepted(e, PrfReadLong(HINI_USERPROFILE, app, name, e.iopDefault));
    default:
      return 0;
  }
}

void readExtension(CHAR (&szExt)[10], const StoredKeys* stored) {
  const SettingEntry& ext = *findSetting("EXT");
  static_assert(sizeof szExt == 10);
  if (stored != nullptr && !stored->mayHold(ext.key)) {
    const std::size_t n = std::min<std::size_t>(ext.iopText.size(), ext.iopTextBuffer - 1);
    std::memcpy(szExt, ext.iopText.data(), n);
    szExt[n] = '\0';
    return;
  }
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, ext.key.data(), ext.iopText.data(), szExt,
                        ext.iopTextBuffer);
}

}  // namespace

LONG readIopSetting(std::string_view key) {
  const SettingEntry* e = findSetting(key);
  return e == nullptr ? 0 : readEntry(*e, nullptr);
}

void readIopExtension(CHAR (&szExt)[10]) { readExtension(szExt, nullptr); }

IopSettings readIopSettings(IopSettingsFor what) {
  const StoredKeys stored;
  const auto read = [&stored](std::string_view key) {
    return readEntry(*findSetting(key), &stored);
  };
  IopSettings s{};
  s.ulFrequency = static_cast<ULONG>(read("FREQUENCY"));
  s.usBits = static_cast<USHORT>(read("BITS"));
  s.usChannels = static_cast<USHORT>(read("CHANNELS"));
  s.fReadHeader = static_cast<BOOL>(read("READ_HEADER"));
  // The header switch is the master of the two header-driven features.
  s.fReadAnalizeP = s.fReadHeader ? static_cast<BOOL>(read("READ_ANALIZEP")) : FALSE;
  s.fLoopEnable = s.fReadHeader ? static_cast<BOOL>(read("LOOPENABLE")) : FALSE;
  if (what == IopSettingsFor::Everything) {
    s.fReadAddExt = static_cast<BOOL>(read("READ_ADDEXT"));
    readExtension(s.szExt, &stored);
  }
  s.fWriteHeader = static_cast<BOOL>(read("WRITE_HEADER"));
  s.lWriteLoopTimes = read("WRITE_LOOP_TIMES");
  s.lWriteLoopStart = read("WRITE_LOOP_STARTPOS");
  s.lWriteLoopEnd = read("WRITE_LOOP_ENDPOS");
  s.fEcvSwap = static_cast<BOOL>(read("ECV_SWAP"));
  s.fEcvInvert = static_cast<BOOL>(read("ECV_INVERT"));
  s.fEcvInvert2 = static_cast<BOOL>(read("ECV_INVERT2"));
  s.fEcvIgnore2nd = static_cast<BOOL>(read("ECV_IGNORE2ND"));
  return s;
}
