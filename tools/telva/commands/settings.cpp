// telva settings: the user's settings for PCM files, the catalogue's keys only.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/json.h"
#include "commands/commands.h"
#include "files/settings_store.h"
#include "prf/prf.h"
#include "shared/extendconv.h"

namespace telva {

namespace {

// Carries out the settings subcommand: runSettings picks the function for the verb once the number
// of operands is right. Typed keys pass through keyOrReport, which yields the catalogue's entry,
// and that entry's form, owner and range decide how a value is checked, stored and shown. Input
// that is refused ends with Exit::Usage before the profile is touched, while a write that fails
// ends with Exit::Failed and a reason from profileWriteFailure. Both preset and set write through
// writeValue, but set changes one key and preset a group of keys that belong together.
constexpr std::string_view kHelp =
    "usage: telva settings list [--json]\n"
    "       telva settings get KEY\n"
    "       telva settings set KEY VALUE\n"
    "       telva settings reset [KEY...]\n"
    "       telva settings preset LABEL|NUMBER\n"
    "       telva settings presets\n"
    "\n"
    "The settings of application \"TELVAIOP\" in the user profile (USER_INI, else\n"
    "$XDG_CONFIG_HOME/telva/OS2.INI): how headerless PCM files are read and written, the\n"
    "settings page's name and preset, the analyzer's recording settings and its external\n"
    "editor (EDITOR_PROGRAM). The I/O procedure reads its settings afresh at every open, so\n"
    "a change applies to the next file. KEY is taken in any letter case (bits, BITS). For one\n"
    "command only, give the format to info, convert or play instead (-r -b -c -e -B --preset):\n"
    "the settings stay.\n"
    "\n"
    "  list     every key: its stored value (or \"-\" when missing) and the value the I/O\n"
    "           procedure works with; --json prints one object per key and line, with the\n"
    "           keys key, stored (null when missing) and value\n"
    "  get      the stored value, or the value used when the key is missing\n"
    "  set      stores a value; flags take 0/1, on/off, yes/no, true/false; numbers a\n"
    "           whole decimal number (FREQUENCY also 44.1k). A number outside what the I/O\n"
    "           procedure reads is refused with the range; says when it would use the value\n"
    "           otherwise than stored (the low 8 bits of WRITE_LOOP_TIMES, an EXT in lower case)\n"
    "  reset    removes the keys (all of the catalogue's, or those named), so that every\n"
    "           reader takes its default again\n"
    "  preset   applies an \"Extend Convert\" preset as the settings page's Save does: the\n"
    "           rate, bits and channels its keywords name, EXTENDCONV, and the four\n"
    "           translation flags from its markers. LABEL is a preset's label, a unique\n"
    "           start of one (letter case ignored), its number in `presets`, or any text\n"
    "           holding the page's keywords (\"Monoral 8Bits\", \"(IG2)\"); the start of\n"
    "           several labels is refused with their numbers\n"
    "  presets  the preset labels, numbered. The labels' \"16kHz\" sets 16025 Hz, the rate\n"
    "           the settings page's preset table gives them\n"
    "\n"
    "Keys of the I/O procedure (how headerless files are read and new .PCM files written):\n"
    "  FREQUENCY            samples per second, 2000 to 129000 (default 44100)\n"
    "  BITS                 bits per sample, 4 to 32 (default 16); only 8 and 16 bits get a\n"
    "                       header block and the translations\n"
    "  CHANNELS             1 to 32 (default 2)\n"
    "  READ_HEADER          look for the 32-byte header block at all (default on)\n"
    "  READ_ANALIZEP        take rate, bits and channels from a header block (default on)\n"
    "  LOOPENABLE           play the loop region a header block records (default off)\n"
    "  READ_ADDEXT, EXT     also read files named .EXT (default on, S32; upper case)\n"
    "  WRITE_HEADER         give new .PCM files a header block (default on)\n"
    "  WRITE_LOOP_TIMES, WRITE_LOOP_STARTPOS, WRITE_LOOP_ENDPOS\n"
    "                       the loop region recorded in new files (0: none; 255: endless)\n"
    "  ECV_SWAP             swap the bytes of 16-bit samples when reading (big-endian)\n"
    "  ECV_INVERT           invert the top bit of 8-bit samples (signed 8-bit)\n"
    "  ECV_INVERT2          8-bit sign and magnitude samples\n"
    "  ECV_IGNORE2ND        the second byte of each pair is a copy of the first (8-bit)\n"
    "Keys of the pages: EXTENDCONV (the preset's label), TELVASET_TITLE (the settings\n"
    "page's name), RECORD_FREQUENCY, RECORD_BITS, RECORD_CHANNELS,\n"
    "RECORD_INPUTAMPMIXDEVICE, RECORD_INPUTGAIN, RECORD_PLAYVOLUME (the analyzer's\n"
    "recording and playback, also telva record's defaults), EDITOR_PROGRAM,\n"
    "TELVASCO_WINPOS (the window position; not set here).\n"
    "\n" TELVA_COMMON_OPTIONS_HELP
    "\n"
    "Exit codes: 0 done, 1 the profile could not be written, 2 usage error (unknown key\n"
    "or preset, a value of the wrong form).\n";

constexpr std::array<OptionSpec, 1> kOptions{OptionSpec{"json", false}};

struct FlagWord {
  std::string_view word;
  bool on;
};
// Compared as whole words with letter case ignored, so "ON" is taken and "y" is refused. Whatever
// word was typed, set stores only "1" or "0".
constexpr std::array kFlagWords{
    FlagWord{"1", true},   FlagWord{"0", false},  FlagWord{"on", true},   FlagWord{"off", false},
    FlagWord{"yes", true}, FlagWord{"no", false}, FlagWord{"true", true}, FlagWord{"false", false}};

// Why a write to the user profile failed, in the words its owner can act on.
std::string profileWriteFailure() {
  // The causes are tried from the most specific to the least: a read-only file, a file that cannot
  // be read, then the general message. A profile that does not exist yet fails the stat and moves
  // on to the later ones.
  const std::string path = prf::userProfilePath();
  struct stat st {};
  // Both tests are needed because access() grants root write permission whatever the mode says. A
  // file of mode 0444 is therefore still reported as read-only when root runs the command.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
    return "the user profile " + path + " is read-only; nothing was changed";
  }
  // The number is handed to strerror, so it is an errno value; 0 means that reading was not the
  // trouble.
  if (const int problem = prf::readProblem(HINI_USERPROFILE)) {
    return "the user profile " + path + " cannot be read (" + std::strerror(problem) +
           "); nothing was changed";
  }
  return "the user profile " + path + " cannot be written";
}

// Letter case ignored, as users type names (`bits`): the profile keeps the catalogue's spelling,
// which is what the I/O procedure looks up.
const SettingEntry* keyOrReport(std::string_view key) {
  // An unknown key is reported here and gives a null pointer, so callers only have to return
  // Exit::Usage. Otherwise the result points at the catalogue's own entry, not at a copy.
  const SettingEntry* info = nullptr;
  for (const SettingEntry& e : kSettingsCatalogue) {
    // The sizes must agree first, since strncasecmp looks at no more than key.size() characters:
    // "bit" would otherwise match BITS on its first three. The explicit length also means that the
    // views need no terminating NUL.
    if (e.key.size() == key.size() && strncasecmp(e.key.data(), key.data(), key.size()) == 0) {
      info = &e;
    }
  }
  if (info == nullptr) {
    reportError(key, "no such setting (telva settings list shows them)");
  }
  return info;
}

// With json each key becomes an object on a line of its own, without an enclosing array, so a
// reader can take the output line by line. The column heading is left out then, as it would not
// parse.
Exit list(bool json) {
  if (!json) std::printf("%-26s %-22s %s\n", "KEY", "STORED", "VALUE");
  for (const SettingEntry& info : kSettingsCatalogue) {
    // The stored value and the effective one are fetched separately, because a key can be missing
    // and still have a value in use.
    const auto stored = storedValue(info.key);
    const std::string value = effectiveValue(info);
    if (json) {
      JsonWriter w;
      w.beginObject().key("key").string(info.key).key("stored");
      // A window position is replaced by a fixed text, so its stored content is not printed in
      // this field. A missing key becomes a real JSON null, which cannot be confused with a stored
      // "-" or an empty text.
      if (stored && info.form != SettingForm::WindowPosition) {
        w.string(*stored);
      } else if (stored) {
        w.string("(window position)");
      } else {
        w.null();
      }
      w.key("value").string(value).endObject();
      std::printf("%s\n", w.text().c_str());
    } else {
      // The missing case has to come first: the last branch dereferences stored, which is allowed
      // only once it is known to hold a value.
      const std::string shown = !stored                                    ? "-"
                                : info.form == SettingForm::WindowPosition ? "(window position)"
                                                                           : *stored;
      // The key is a string_view, so it is copied into a std::string to give %s its terminating
      // NUL. The widths pad but do not cut, so a long stored value pushes the last column to the
      // right.
      std::printf("%-26s %-22s %s\n", std::string(info.key).c_str(), shown.c_str(), value.c_str());
    }
  }
  return Exit::Ok;
}

// Prints a stored value just as it stands, without passing it through effectiveValue. For what the
// reader makes of it, list has the VALUE column.
Exit get(std::string_view typed) {
  const SettingEntry* info = keyOrReport(typed);
  if (info == nullptr) return Exit::Usage;
  const std::string_view key = info->key;
  if (info->form == SettingForm::WindowPosition) {
    std::printf("%s\n", storedValue(key) ? "(window position)" : "-");
    return Exit::Ok;
  }
  const auto stored = storedValue(key);
  // A temporary string from missingValue would last until the end of the whole statement, so the
  // pointer taken from it is still valid while printf runs.
  std::printf("%s\n", stored ? stored->c_str() : missingValue(*info).c_str());
  return Exit::Ok;
}

// The switch checks the text by the key's form and brings it into the shape to be stored. Each
// refusal returns from inside the switch, so reaching writeValue means that the value was
// accepted.
Exit set(std::string_view typed, const std::string& text) {
  const SettingEntry* info = keyOrReport(typed);
  if (info == nullptr) return Exit::Usage;
  const std::string_view key = info->key;
  std::string value = text;
  switch (info->form) {
    case SettingForm::WindowPosition:
      reportError(key, "holds a window position, which only the program stores");
      return Exit::Usage;
    case SettingForm::Flag: {
      const FlagWord* found = nullptr;
      for (const auto& w : kFlagWords) {
        // The copy into a std::string supplies the terminating NUL that strcasecmp needs and a
        // string_view does not promise.
        if (strcasecmp(std::string(w.word).c_str(), text.c_str()) == 0) found = &w;
      }
      if (found == nullptr) {
        reportError(key, "'" + text + "' is not a flag value (0/1, on/off, yes/no, true/false)");
        return Exit::Usage;
      }
      value = found->on ? "1" : "0";
      break;
    }
    case SettingForm::Number: {
      // The plain number is tried first for every key, and only FREQUENCY gets a second try as a
      // rate. INT32_MAX is passed as the limit so that the cast back to 32 bits keeps the value.
      std::optional<std::int32_t> number = parseSigned32(text);
      // A rate as SoX users write it: 44.1k.
      if (!number && key == "FREQUENCY") {
        if (const auto rate = parseRate(text, INT32_MAX)) number = static_cast<std::int32_t>(*rate);
      }
      if (!number) {
        reportError(key, "'" + text + "' is not a whole decimal number");
        return Exit::Usage;
      }
      // A value the I/O procedure would silently replace by its default is refused rather than
      // stored: every headerless file would then read as something else than was set.
      if (info->owner == SettingOwner::IoProcedure && info->range != SettingRange::Any &&
          (*number < info->minimum || *number > info->maximum)) {
        reportError(key, text + " is out of range: the I/O procedure reads " +
                             std::to_string(info->minimum) + " to " +
                             std::to_string(info->maximum) + " (and " +
                             std::to_string(info->iopDefault) +
                             " for any other value); nothing "
                             "was stored");
        return Exit::Usage;
      }
      // The parsed number is written out again instead of the typed text, so 44.1k is stored as
      // 44100.
      value = std::to_string(*number);
      break;
    }
    // Text is passed on as typed, an empty one included; no check is made on it here.
    case SettingForm::Text:
      break;
  }
  if (!writeValue(key, value)) {
    reportError(key, profileWriteFailure());
    return Exit::Failed;
  }
  // Given the value as stored, not as typed. This is advice after a successful write, so the exit
  // code stays Ok.
  if (const auto note = replacementNote(*info, value)) reportNote(key, *note);
  // Setting the label this way leaves the rate, bits, channels and translation flags as they were;
  // only preset writes them along with it.
  if (key == "EXTENDCONV") {
    reportNote(key, "stored as the label only; telva settings preset applies a preset");
  }
  return Exit::Ok;
}

Exit reset(std::span<const std::string> keys) {
  std::vector<std::string_view> names;
  // Every name is looked up before the first deletion, so one misspelt key in the list leaves the
  // profile as it was. The views collected refer to the catalogue's keys, not to the arguments.
  for (const auto& k : keys) {
    const SettingEntry* info = keyOrReport(k);
    if (info == nullptr) return Exit::Usage;
    names.push_back(info->key);
  }
  // With no keys named, the whole catalogue is removed, the window position included, although set
  // refuses that key.
  if (names.empty()) {
    for (const SettingEntry& info : kSettingsCatalogue) names.push_back(info.key);
  }
  for (auto name : names) {
    // Stops at the first deletion that fails; the ones made before it are not put back.
    if (!deleteValue(name)) {
      reportError(name, profileWriteFailure());
      return Exit::Failed;
    }
  }
  return Exit::Ok;
}

Exit presets() {
  // Counts from 0, and preset uses the same number as its index into kPresets, so the two must
  // keep the same base.
  for (std::size_t i = 0; i < extendconv::kPresetCount; ++i) {
    std::printf("%2zu  %s\n", i, extendconv::kPresets[i].label);
  }
  return Exit::Ok;
}

// The presets whose labels start with text (letter case ignored), by number and label; empty
// unless there are two or more.
std::string presetsStartingWith(const std::string& text) {
  std::string found;
  std::size_t count = 0;
  // An empty text has to be kept out of the loop: comparing zero characters succeeds, so it would
  // match every label.
  for (std::size_t i = 0; i < extendconv::kPresetCount && !text.empty(); ++i) {
    const std::string_view label = extendconv::kPresets[i].label;
    if (label.size() < text.size() || strncasecmp(label.data(), text.c_str(), text.size()) != 0)
      continue;
    if (count++ > 0) found += ", ";
    found += std::to_string(i) + " " + std::string(label);
  }
  // A single match gives an empty result as well, since the caller uses this only to report an
  // ambiguous start.
  return count > 1 ? found : std::string();
}

// As the settings page: the keywords set the rate, bits and channels fields, then Save writes
// the label, the four flags from its markers, and those fields.
Exit preset(const std::string& text) {
  std::string label;
  // The order decides what a text means: a number in range first, then a label findPreset accepts,
  // then an ambiguous start, and last free text with keywords. A number beyond the last preset is
  // no index and goes on as text.
  if (const auto index = parseUnsigned(text, 0, extendconv::kPresetCount - 1)) {
    label = extendconv::kPresets[*index].label;
  } else if (const auto found = extendconv::findPreset(text)) {
    label = *found;
  } else if (const std::string several = presetsStartingWith(text); !several.empty()) {
    // Taken as typed, "8Bits Invert" would set 8 bits and none of the preset's translations.
    reportError(text, "is the start of several presets (" + several +
                          "): give its number or more of its label");
    return Exit::Usage;
  } else {
    label = text;
  }
  const extendconv::Effect effect = extendconv::apply(label);
  // Only free text can be refused here. An exactly typed label also equals text, so findPreset is
  // asked again; without that, a preset that changes neither format nor flags would be turned
  // away.
  if (label == text && !extendconv::findPreset(text) && !effect.changesFormat() &&
      !effect.anyFlag()) {
    reportError(text,
                "no preset starts so, and it holds none of the page's keywords or markers "
                "(telva settings presets lists them)");
    return Exit::Usage;
  }
  bool ok = writeValue("EXTENDCONV", label);
  for (std::size_t i = 0; i < extendconv::kMarkerCount; ++i) {
    // The call stands before "&& ok" so that each write is attempted even after one has failed;
    // the other way round, the first failure would skip the rest. Flags the label does not name
    // are written as "0", which clears what an earlier preset had set.
    ok = writeValue(extendconv::kMarkers[i].key, effect.flags[i] ? "1" : "0") && ok;
  }
  // Rate, bits and channels are written only where the label names them; the others keep their
  // stored values.
  if (effect.frequency) ok = writeValue("FREQUENCY", *effect.frequency) && ok;
  if (effect.bits) ok = writeValue("BITS", *effect.bits) && ok;
  if (effect.channels) ok = writeValue("CHANNELS", *effect.channels) && ok;
  if (!ok) {
    reportError(label, profileWriteFailure());
    return Exit::Failed;
  }
  // Shows the label that was applied, which the user may have given only as a number or by its
  // start.
  std::printf("%s\n", label.c_str());
  return Exit::Ok;
}

}  // namespace

Exit runSettings(std::span<const std::string> args) {
  Exit done = Exit::Ok;
  // When parsing yields nothing to run, the exit code to return has been left in done.
  const auto parsed = parseSubcommand(args, kOptions, kHelp, done);
  if (!parsed) return done;
  const auto& words = parsed->positional;
  if (words.empty()) {
    reportError("settings", "needs list, get, set, reset, preset or presets (try --help)");
    return Exit::Usage;
  }
  const std::string& verb = words.front();
  const std::size_t operands = words.size() - 1;
  // Returns the exit code after reporting, so that it can stand as the other branch of the
  // conditionals below.
  const auto wrongCount = [&](std::string_view form) {
    reportError("settings", "usage: telva settings " + std::string(form));
    return Exit::Usage;
  };
  if (verb == "list")
    return operands == 0 ? list(parsed->has("json")) : wrongCount("list [--json]");
  if (verb == "get") return operands == 1 ? get(words[1]) : wrongCount("get KEY");
  if (verb == "set") return operands == 2 ? set(words[1], words[2]) : wrongCount("set KEY VALUE");
  // Takes any number of keys. With the verb alone the span is empty, which reset reads as the
  // whole catalogue.
  if (verb == "reset") return reset(std::span(words).subspan(1));
  if (verb == "preset") return operands == 1 ? preset(words[1]) : wrongCount("preset LABEL");
  if (verb == "presets") return operands == 0 ? presets() : wrongCount("presets");
  // Verbs are compared exactly, unlike keys: "List" ends here.
  reportError("settings", "unknown action '" + verb + "' (try telva settings --help)");
  return Exit::Usage;
}

}  // namespace telva
