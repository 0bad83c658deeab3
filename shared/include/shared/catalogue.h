// The settings catalogue: every key the system keeps under "TELVAIOP" in the user profile, how
// it is stored, what each reader takes when it is missing, and what the I/O procedure accepts.
// The I/O procedure, the settings page, the analyzer page and the settings tool all read it.
#pragma once

#include <array>
#include <string_view>

#include "os2/types.h"
#include "shared/headerblock.h"

inline constexpr PCSZ kSettingsApp = "TELVAIOP";

// The channels the settings may give; a header block's are held to kBlockChannels.
inline constexpr AcceptedRange kSettingsChannels{1, 32};

enum class SettingForm { Number, Flag, Text, WindowPosition };
enum class SettingOwner { IoProcedure, SetupPage, AnalyzerPage, StandaloneProgram };

// What the I/O procedure does with a stored number before using it.
enum class SettingRange {
  Any,
  Signed,    // min..max as a signed 32-bit value
  Unsigned16 // the low 16 bits as an unsigned value, then min..max
};

struct SettingEntry {
  std::string_view key;
  SettingForm form;
  SettingOwner owner;
  LONG iopDefault;            // numbers and flags the I/O procedure reads
  std::string_view iopText;   // texts the I/O procedure reads
  ULONG iopTextBuffer;        // buffer size it reads a text into (the text is cut to one less)
  SettingRange range;
  LONG minimum;
  LONG maximum;
  // What a page shows when the key is missing: the text of its control, or "1"/"0" for a
  // check box (checked or not). Empty for keys no page reads.
  std::string_view pageDefault;
  std::string_view pageDefaultJapanese;  // when it differs under the Japanese interface
  bool pageReads;
};

namespace catalogue_detail {
constexpr LONG limit(ULONG v) { return static_cast<LONG>(v); }
constexpr SettingEntry iopNumber(std::string_view key, LONG def, SettingRange range, LONG lo, LONG hi,
                                 std::string_view page) {
  return {key, SettingForm::Number, SettingOwner::IoProcedure, def, {}, 0, range, lo, hi, page, {}, true};
}
constexpr SettingEntry iopFlag(std::string_view key, LONG def, std::string_view page, bool pageReads = true) {
  return {key, SettingForm::Flag, SettingOwner::IoProcedure, def, {}, 0, SettingRange::Any, 0, 0, page, {},
          pageReads};
}
constexpr SettingEntry pageText(SettingOwner owner, std::string_view key, SettingForm form, std::string_view page,
                                std::string_view japanese = {}) {
  return {key, form, owner, 0, {}, 0, SettingRange::Any, 0, 0, page, japanese, true};
}
}  // namespace catalogue_detail

inline constexpr auto kSettingsCatalogue = [] {
  using namespace catalogue_detail;
  using R = SettingRange;
  using O = SettingOwner;
  using F = SettingForm;
  return std::array{
      iopNumber("FREQUENCY", 44100, R::Signed, limit(kAcceptedRate.minimum),
                limit(kAcceptedRate.maximum), "44100"),
      iopNumber("BITS", 16, R::Unsigned16, limit(kAcceptedBits.minimum),
                limit(kAcceptedBits.maximum), "16"),
      iopNumber("CHANNELS", 2, R::Unsigned16, limit(kSettingsChannels.minimum),
                limit(kSettingsChannels.maximum), "2"),
      iopFlag("READ_HEADER", 1, "1"),
      iopFlag("READ_ANALIZEP", 1, "0"),
      iopFlag("LOOPENABLE", 0, "0"),
      iopFlag("READ_ADDEXT", 1, "0"),
      SettingEntry{"EXT", F::Text, O::IoProcedure, 0, "S32", 10, R::Any, 0, 0, "S32", {}, true},
      iopFlag("WRITE_HEADER", 1, "1"),
      iopNumber("WRITE_LOOP_TIMES", 0, R::Any, 0, 0, "0"),
      iopNumber("WRITE_LOOP_STARTPOS", 0, R::Any, 0, 0, "0"),
      iopNumber("WRITE_LOOP_ENDPOS", 0, R::Any, 0, 0, "0"),
      // Written by the settings page from the "Extend Convert" label; the page never reads them.
      iopFlag("ECV_SWAP", 0, {}, false),
      iopFlag("ECV_INVERT", 0, {}, false),
      iopFlag("ECV_INVERT2", 0, {}, false),
      iopFlag("ECV_IGNORE2ND", 0, {}, false),

      pageText(O::SetupPage, "EXTENDCONV", F::Text, "NONE"),
      pageText(O::SetupPage, "TELVASET_TITLE", F::Text, "PCM Audio", "PCMオーディオ"),

      pageText(O::AnalyzerPage, "RECORD_INPUTAMPMIXDEVICE", F::Text, "LINE IN"),
      pageText(O::AnalyzerPage, "RECORD_INPUTGAIN", F::Number, "50"),
      pageText(O::AnalyzerPage, "RECORD_FREQUENCY", F::Number, "44100"),
      pageText(O::AnalyzerPage, "RECORD_BITS", F::Number, "16"),
      pageText(O::AnalyzerPage, "RECORD_CHANNELS", F::Number, "2"),
      pageText(O::AnalyzerPage, "RECORD_PLAYVOLUME", F::Number, "85"),
      // The external editor the analyzer starts on the current file: a program name (found on
      // PATH) or path, run with the file's full path as its one argument, never through a shell.
      pageText(O::AnalyzerPage, "EDITOR_PROGRAM", F::Text, "audacity"),

      SettingEntry{"TELVASCO_WINPOS",
                   F::WindowPosition,
                   O::StandaloneProgram,
                   0,
                   {},
                   0,
                   R::Any,
                   0,
                   0,
                   {},
                   {},
                   false},
  };
}();

// The entry of a key, or null.
constexpr const SettingEntry* findSetting(std::string_view key) {
  for (const auto& e : kSettingsCatalogue)
    if (e.key == key) return &e;
  return nullptr;
}

// Whether the catalogue has a key; usable in static_assert also where the compiler's sanitizers
// keep a comparison of a static address from being a constant expression.
constexpr bool hasSetting(std::string_view key) {
  for (const auto& e : kSettingsCatalogue)
    if (e.key == key) return true;
  return false;
}

// What the I/O procedure uses for a stored number: the value, or the default when out of range.
constexpr LONG iopAccepted(const SettingEntry& e, LONG stored) {
  switch (e.range) {
    case SettingRange::Any:
      return stored;
    case SettingRange::Signed:
      return stored >= e.minimum && stored <= e.maximum ? stored : e.iopDefault;
    case SettingRange::Unsigned16: {
      const LONG v = static_cast<LONG>(static_cast<USHORT>(stored));
      return v >= e.minimum && v <= e.maximum ? v : e.iopDefault;
    }
  }
  return e.iopDefault;
}

// What a page shows for a missing key.
constexpr std::string_view pageDefault(const SettingEntry& e, bool japaneseUi) {
  return japaneseUi && !e.pageDefaultJapanese.empty() ? e.pageDefaultJapanese : e.pageDefault;
}
// What a page's Default button puts in a check box.
constexpr LONG pageCheckDefault(const SettingEntry& e) { return e.pageDefault == "1" ? 1 : 0; }
// What a check box shows while its key is missing: for a flag of the I/O procedure, what the
// procedure does without the key ("Get Formats" and "PCM File EXT" are on there although Default
// turns them off), since the page stores what it shows when it closes; opening and closing the
// page must not change how files are read.
constexpr LONG pageMissingCheck(const SettingEntry& e) {
  return e.owner == SettingOwner::IoProcedure ? (e.iopDefault != 0 ? 1 : 0) : pageCheckDefault(e);
}

// One read of a number or flag of the I/O procedure from the user profile, range applied
// (PrfReadLong for numbers, PrfReadFlag for flags, with the procedure's default). An unknown key
// or one that is not the procedure's number or flag reads as 0.
LONG readIopSetting(std::string_view key);

// "EXT" as the I/O procedure reads it: the stored text cut to 9 characters, "S32" when missing.
void readIopExtension(CHAR (&szExt)[10]);

// What readIopSettings reads: every key, or those an open uses (not "READ_ADDEXT" and "EXT",
// which only identification needs; fReadAddExt and szExt are then left 0).
enum class IopSettingsFor { Everything, Open };

// Everything the I/O procedure reads at an open or identification, read afresh each time.
struct IopSettings {
  ULONG ulFrequency;
  USHORT usBits;
  USHORT usChannels;
  BOOL fReadHeader;
  BOOL fReadAnalizeP;  // already off while fReadHeader is off
  BOOL fLoopEnable;    // already off while fReadHeader is off
  BOOL fReadAddExt;
  CHAR szExt[10];      // "EXT", at most 9 characters
  BOOL fWriteHeader;
  LONG lWriteLoopTimes;
  LONG lWriteLoopStart;
  LONG lWriteLoopEnd;
  BOOL fEcvSwap;
  BOOL fEcvInvert;
  BOOL fEcvInvert2;
  BOOL fEcvIgnore2nd;
};
// The keys missing from the profile cost no query of their own: one query of the application's
// key names tells which are stored, and only those are read, so that a profile without the
// procedure's keys (telva's first run, most files of a batch) is read in one query.
IopSettings readIopSettings(IopSettingsFor what = IopSettingsFor::Everything);
