/*
 * Lets the format options given before an input file stand in for the settings that headerless
 * files are read with. A subcommand's arguments are parsed with the shared options added to its
 * own, the options placed before the input are gathered into a SampleLayout, and that layout is
 * checked and written as overlays on the settings. The file is not handed over here, so this has
 * to happen before it is opened. A flag shared by the namespace remembers that such options were
 * given, and the warning for files that state their own format depends on it.
 */
#include "layout.h"

#include <strings.h>

#include <array>
#include <span>

#include "shared/extendconv.h"
#include "mediafile.h"
#include "pcmreading.h"
#include "prf/prf.h"
#include "shared/catalogue.h"

namespace telva {

namespace {

constexpr OptionSpec kLayoutSpecs[] = {
    {"rate", true, 'r'},         {"bits", true, 'b'},          {"channels", true, 'c'},
    {"encoding", true, 'e'},     {"endian", true, 0},          {"big-endian", false, 'B'},
    {"little-endian", false, 'L'}, {"preset", true, 0},        {"type", true, 't'},
    {"swap-endian", false, 'x'},
};


// Compares long names only, so the options in ParsedArgs must carry the long name even when the
// user typed the short letter.
bool isLayoutOption(const std::string& name) {
  for (const auto& spec : kLayoutSpecs)
    if (spec.name == name) return true;
  return false;
}

// Both bounds are inclusive. The error is reported here, so a caller that gets nothing back just
// returns.
std::optional<unsigned long> number(const std::string& name, const std::string& text,
                                    unsigned long low, unsigned long high) {
  const auto v = parseUnsigned(text, low, high);
  if (!v) {
    reportError("", "--" + name + " " + text + ": not a whole number from " + std::to_string(low) +
                        " to " + std::to_string(high));
  }
  return v;
}

// A preset by its number in `telva settings presets` or by (the start of) its label.
std::optional<std::string> presetLabel(const std::string& text) {
  // A number within the table wins over a label. A number past the last preset is not refused here
  // but falls through and is tried as the start of a label.
  if (const auto n = parseUnsigned(text, 0, extendconv::kPresetCount - 1)) {
    return std::string(extendconv::kPresets[*n].label);
  }
  if (const auto label = extendconv::findPreset(text)) return std::string(*label);
  return std::nullopt;
}

// Set by useAsInputLayout once a layout holds at least one option, and not cleared again in this
// file, so it holds for the files that follow as well.
bool givenHere = false;

void overlay(const char* key, const std::string& value) {
  prf::setOverlay(kSettingsApp, key, value.c_str());
}

}  // namespace

bool inputLayoutGiven() { return givenHere; }

// Call it after the source is open: it compares the procedure that took the file with the
// headerless one, and needs the PcmReading to tell a header block that was found from values that
// were assumed.
void warnWhenTheHeaderDecides(const SourceFile& src, const std::optional<PcmReading>& pcm,
                              const std::string& path) {
  if (!givenHere) return;
  if (src.formatInfo.fccIOProc != kPcmProc) {
    reportWarning(path, "has a header of its own (" + fourccText(src.formatInfo.fccIOProc) +
                            "), which says its format; the format options given before it are "
                            "for headerless files and are not used");
    return;
  }
  // A header block read as one gives the format as a header does; the options would otherwise
  // seem to have been used while the samples are read as the block says.
  if (!pcm || pcm->assumed) return;
  reportWarning(path, "starts with a header block (" + std::to_string(src.header.ulSamplesPerSec) +
                          " Hz, " + std::to_string(src.header.usBitsPerSample) + " bits, " +
                          std::to_string(src.header.usChannels) +
                          (src.header.usChannels == 1 ? " channel" : " channels") +
                          "), which says its format; the format options given before "
                          "it are not used. Turn READ_HEADER off if the file has no block");
}

// On an empty result, done holds the exit code to return: the parser's own when parsing ended the
// command, Usage when a layout option was bad. inputEnd is the argument place where the input's
// options end; layout options from there on are parsed but not applied to the input.
std::optional<ParsedArgs> parseWithInputLayout(std::span<const std::string> args,
                                               std::span<const OptionSpec> own,
                                               std::string_view help, const std::string& subject,
                                               std::size_t inputEnd, Exit& done) {
  const auto specs = withLayoutOptions(own);
  auto parsed = parseSubcommand(args, specs, help, done);
  if (!parsed) return std::nullopt;
  const auto layout = layoutOptions(*parsed, 0, inputEnd);
  if (!layout || !useAsInputLayout(*layout, subject)) {
    done = Exit::Usage;
    return std::nullopt;
  }
  return parsed;
}

std::vector<OptionSpec> withLayoutOptions(std::span<const OptionSpec> own) {
  std::vector<OptionSpec> specs(own.begin(), own.end());
  specs.insert(specs.end(), std::begin(kLayoutSpecs), std::end(kLayoutSpecs));
  return specs;
}

// Reads the layout options whose place lies in the half-open range from..to, so an option at place
// to is left out. They are taken in order and a later one overwrites an earlier one: -B followed
// by -L gives little-endian. Fields not mentioned keep the defaults of SampleLayout, which lets
// later steps tell "not given" from a value.
std::optional<SampleLayout> layoutOptions(const ParsedArgs& args, std::size_t from,
                                          std::size_t to) {
  SampleLayout layout;
  for (std::size_t i = 0; i < args.options.size(); ++i) {
    const auto& [name, value] = args.options[i];
    if (args.places[i] < from || args.places[i] >= to || !isLayoutOption(name)) continue;
    if (name == "rate") {
      // The full 32-bit range passes here. The narrower range for headerless input is checked in
      // useAsInputLayout, where a preset's rate is known too.
      const auto v = parseRate(value, 0xFFFFFFFF);
      if (!v) {
        reportError("", "--rate " + value + ": not a rate from 1 to 4294967295 (8000, 8k, 44.1k)");
        return std::nullopt;
      }
      layout.rate = static_cast<ULONG>(*v);
    } else if (name == "bits") {
      const auto v = number(name, value, 4, 32);
      if (!v) return std::nullopt;
      layout.bits = static_cast<USHORT>(*v);
    } else if (name == "channels") {
      const auto v = number(name, value, 1, 32);
      if (!v) return std::nullopt;
      layout.channels = static_cast<USHORT>(*v);
    } else if (name == "encoding") {
      if (strcasecmp(value.c_str(), "signed") == 0 || strcasecmp(value.c_str(), "signed-integer") == 0) {
        layout.isSigned = true;
      } else if (strcasecmp(value.c_str(), "unsigned") == 0 ||
                 strcasecmp(value.c_str(), "unsigned-integer") == 0) {
        layout.isSigned = false;
      } else {
        reportError("", "--encoding " + value +
                            ": telva reads and writes integer PCM only: give signed or unsigned");
        return std::nullopt;
      }
    } else if (name == "endian") {
      if (strcasecmp(value.c_str(), "big") == 0) {
        layout.bigEndian = true;
      } else if (strcasecmp(value.c_str(), "little") == 0) {
        layout.bigEndian = false;
      } else {
        reportError("", "--endian " + value + ": give big or little");
        return std::nullopt;
      }
    } else if (name == "big-endian" || name == "little-endian") {
      layout.bigEndian = name == "big-endian";
    } else if (name == "swap-endian") {
      // SoX's -x: the other order than this machine's, which is little-endian.
      layout.bigEndian = true;
    } else if (name == "preset") {
      // Kept as typed; the lookup, and the error for an unknown preset, come in useAsInputLayout.
      layout.preset = value;
    } else if (name == "type") {
      if (strcasecmp(value.c_str(), "raw") == 0 || strcasecmp(value.c_str(), "pcm") == 0) {
        layout.raw = true;
      } else {
        layout.fileType = value;
      }
    }
  }
  return layout;
}

// Works out which translations make the PCM procedure read the described samples, or explains in
// why that none do. For example, 16 bits big-endian gives swap, 8 bits signed gives invert, and 24
// bits big-endian is refused.
std::optional<Translation> translationFor(unsigned bits, std::optional<bool> isSigned,
                                          std::optional<bool> bigEndian, std::string& why) {
  Translation t;
  if (bits == 8) {
    // One byte per sample has no byte order: big- and little-endian are the same bytes.
    t.invert = isSigned.value_or(false);
    return t;
  }
  // An optional without a value does not equal false, so samples whose signedness was not given
  // pass as signed; only an explicit "unsigned" is refused.
  if (isSigned == false) {
    why = "unsigned " + std::to_string(bits) +
          "-bit samples cannot be read: the PCM procedure reads samples above 8 bits as signed, "
          "and its translations only invert 8-bit samples";
    return std::nullopt;
  }
  if (bigEndian.value_or(false)) {
    if (bits != 16) {
      why = "big-endian " + std::to_string(bits) +
            "-bit samples cannot be read: the PCM procedure swaps bytes of 16-bit samples only";
      return std::nullopt;
    }
    t.swap = true;
  }
  return t;
}

// Returns true without touching anything when no option was given, so the user's settings stay in
// force. On false the error has already been reported.
bool useAsInputLayout(const SampleLayout& layout, const std::string& subject) {
  if (!layout.any()) return true;
  givenHere = true;
  readAsHeaderless(layout.raw ? Headerless::All : Headerless::Unidentified);
  extendconv::Effect effect;
  if (layout.preset) {
    const auto label = presetLabel(*layout.preset);
    if (!label) {
      reportError(subject, "--preset " + *layout.preset +
                               ": no such preset (telva settings presets lists them)");
      return false;
    }
    // The overlay gets the full label, even when the user gave a number or just the start of it.
    effect = extendconv::apply(*label);
    overlay("EXTENDCONV", *label);
  }
  const IopSettings now = readIopSettings();
  // An explicit option beats the preset, value by value: a preset with -r 8000 is read at 8000
  // with the preset's own bits and channels.
  std::optional<ULONG> rate = layout.rate;
  if (!rate && effect.frequency) rate = std::stoul(*effect.frequency);
  std::optional<USHORT> bits = layout.bits;
  if (!bits && effect.bits) bits = static_cast<USHORT>(std::stoul(*effect.bits));
  std::optional<USHORT> channels = layout.channels;
  if (!channels && effect.channels) channels = static_cast<USHORT>(std::stoul(*effect.channels));

  // A rate that came from the preset is held to the same limits as one from -r.
  if (rate && (*rate < kPcmRateMin || *rate > kPcmRateMax)) {
    reportError(subject, "-r " + std::to_string(*rate) +
                             ": headerless files are read at " + std::to_string(kPcmRateMin) +
                             " to " + std::to_string(kPcmRateMax) +
                             " samples per second; read it at a rate in that range and convert "
                             "with --relabel-rate");
    return false;
  }
  // Values that neither an option nor the preset supplies get no overlay here.
  if (rate) overlay("FREQUENCY", std::to_string(*rate));
  if (bits) overlay("BITS", std::to_string(*bits));
  if (channels) overlay("CHANNELS", std::to_string(*channels));

  if (layout.describesSamples()) {
    std::array<bool, extendconv::kMarkerCount> flags{};  // ECV_INVERT, ECV_INVERT2, ECV_IGNORE2ND, ECV_SWAP
    // The preset's flags are taken whole only if neither signedness nor byte order was given.
    // Either option makes the flags be worked out afresh, and none of the preset's are kept.
    if (layout.preset && !layout.isSigned && !layout.bigEndian) {
      flags = effect.flags;
    } else {
      std::string why;
      // When neither the options nor the preset give a width, the width in the settings decides:
      // -B alone is accepted if that is 16 and refused if it is 24.
      const auto t = translationFor(bits.value_or(now.usBits), layout.isSigned, layout.bigEndian, why);
      if (!t) {
        reportError(subject, why);
        return false;
      }
      // The indexes must follow the order of kMarkers. For 16 bits big-endian the flags become 0,
      // 0, 0, 1.
      flags[0] = t->invert;
      flags[3] = t->swap;
    }
    // The zeros are written too; otherwise a translation switched on in the settings would still
    // be applied to samples described without it.
    for (std::size_t i = 0; i < extendconv::kMarkerCount; ++i) {
      overlay(extendconv::kMarkers[i].key, flags[i] ? "1" : "0");
    }
  }
  return true;
}

}  // namespace telva
