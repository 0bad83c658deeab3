/*
 * Reads the I/O procedure's settings from the user profile. readIopSetting finds a key in the
 * catalogue and lets its form choose the profile read, with a range check for numbers;
 * readIopSettings calls it key by key to fill one struct and fetches the extension text itself.
 * Nothing is cached between calls.
 */
#include "shared/catalogue.h"

#include <cstring>

#include "prf/prf.h"
#include "shared/support.h"

namespace {
// findSetting returns the first match, so a second entry under the same key would never be
// reached.
constexpr bool keysAreUnique() {
  for (std::size_t i = 0; i < kSettingsCatalogue.size(); ++i)
    for (std::size_t j = i + 1; j < kSettingsCatalogue.size(); ++j)
      if (kSettingsCatalogue[i].key == kSettingsCatalogue[j].key) return false;
  return true;
}
static_assert(keysAreUnique(), "a key stands twice in the settings catalogue");
}  // namespace

LONG readIopSetting(std::string_view key) {
  const SettingEntry* e = findSetting(key);
  if (e == nullptr || e->owner != SettingOwner::IoProcedure) return 0;
  const char* app = kSettingsApp;
  // Keys are literals of the catalogue, so they are NUL-terminated where the view ends.
  const char* name = e->key.data();
  switch (e->form) {
    case SettingForm::Flag:
      return static_cast<LONG>(PrfReadFlag(HINI_USERPROFILE, app, name, e->iopDefault));
    case SettingForm::Number:
      // A stored FREQUENCY of 200000 comes back as 44100, while a BITS of 65552 passes as 16
      // because its low 16 bits are what is tested.
      return iopAccepted(*e, PrfReadLong(HINI_USERPROFILE, app, name, e->iopDefault));
    default:
      return 0;
  }
}

IopSettings readIopSettings() {
  IopSettings s{};
  // These three are already within their catalogue ranges, so the casts lose nothing.
  s.ulFrequency = static_cast<ULONG>(readIopSetting("FREQUENCY"));
  s.usBits = static_cast<USHORT>(readIopSetting("BITS"));
  s.usChannels = static_cast<USHORT>(readIopSetting("CHANNELS"));
  s.fReadHeader = static_cast<BOOL>(readIopSetting("READ_HEADER"));
  // The header switch is the master of the two header-driven features.
  s.fReadAnalizeP = s.fReadHeader ? static_cast<BOOL>(readIopSetting("READ_ANALIZEP")) : FALSE;
  s.fLoopEnable = s.fReadHeader ? static_cast<BOOL>(readIopSetting("LOOPENABLE")) : FALSE;
  s.fReadAddExt = static_cast<BOOL>(readIopSetting("READ_ADDEXT"));
  const SettingEntry& ext = *findSetting("EXT");
  // The catalogue's buffer size for EXT is the limit passed below; change it and this array
  // together.
  static_assert(sizeof s.szExt == 10);
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, ext.key.data(), ext.iopText.data(), s.szExt,
                        ext.iopTextBuffer);
  s.fWriteHeader = static_cast<BOOL>(readIopSetting("WRITE_HEADER"));
  s.lWriteLoopTimes = readIopSetting("WRITE_LOOP_TIMES");
  s.lWriteLoopStart = readIopSetting("WRITE_LOOP_STARTPOS");
  s.lWriteLoopEnd = readIopSetting("WRITE_LOOP_ENDPOS");
  s.fEcvSwap = static_cast<BOOL>(readIopSetting("ECV_SWAP"));
  s.fEcvInvert = static_cast<BOOL>(readIopSetting("ECV_INVERT"));
  s.fEcvInvert2 = static_cast<BOOL>(readIopSetting("ECV_INVERT2"));
  s.fEcvIgnore2nd = static_cast<BOOL>(readIopSetting("ECV_IGNORE2ND"));
  return s;
}
