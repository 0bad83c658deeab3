/*
 * Turns the format options of a command line into one of two ways to read a headerless input:
 * overlays on the settings the PCM procedure reads, or a DecodedInput that telva opens as plain
 * bytes and decodes itself. The options pass through withLayoutOptions and the parser to
 * layoutOptions, which fills a SampleLayout; useAsInputLayout checks it and puts it in force.
 * Variables of the whole process carry the outcome to later calls. decodeUnreadableLayouts
 * therefore has to come before useAsInputLayout, and openDecodedSource may be called only once
 * decodedInput holds a value.
 */
#include "files/samplelayout.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <span>

#include "files/mmiofile.h"
#include "files/pcmreading.h"
#include "prf/prf.h"
#include "shared/catalogue.h"
#include "shared/extendconv.h"

namespace telva {

namespace {

// The table both extends a subcommand's parser and tells layoutOptions which names are its own. A
// new entry also needs a branch there, or the option is accepted and has no effect.
constexpr OptionSpec kLayoutSpecs[] = {
    {"rate", true, 'r'},           {"bits", true, 'b'}, {"channels", true, 'c'},
    {"encoding", true, 'e'},       {"endian", true, 0}, {"big-endian", false, 'B'},
    {"little-endian", false, 'L'}, {"preset", true, 0}, {"type", true, 't'},
    {"swap-endian", false, 'x'},
};

bool isLayoutOption(const std::string& name) {
  for (const auto& spec : kLayoutSpecs)
    if (spec.name == name) return true;
  return false;
}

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
  // Numbers count from 0, and a text that is no number in range is then tried as a label.
  if (const auto n = parseUnsigned(text, 0, extendconv::kPresetCount - 1)) {
    return std::string(extendconv::kPresets[*n].label);
  }
  if (const auto label = extendconv::findPreset(text)) return std::string(*label);
  return std::nullopt;
}

// Nothing here resets these three, so one process describes one input. givenHere is set as soon as
// a layout is given, even if that layout is then refused; decoded is filled only when telva has to
// decode the input itself.
bool givenHere = false;
bool decodeAllowed = false;
std::optional<DecodedInput> decoded;

// SoX's names and its short ones.
std::optional<Encoding> encodingNamed(const std::string& text) {
  struct Name {
    const char* text;
    Encoding encoding;
  };
  constexpr Name kNames[] = {
      {"signed", Encoding::Signed},     {"signed-integer", Encoding::Signed},
      {"unsigned", Encoding::Unsigned}, {"unsigned-integer", Encoding::Unsigned},
      {"float", Encoding::Float},       {"floating-point", Encoding::Float},
      {"mu-law", Encoding::MuLaw},      {"u-law", Encoding::MuLaw},
      {"ulaw", Encoding::MuLaw},        {"a-law", Encoding::ALaw},
      {"alaw", Encoding::ALaw},
  };
  for (const Name& n : kNames)
    if (strcasecmp(text.c_str(), n.text) == 0) return n.encoding;
  return std::nullopt;
}

// Whether the PCM procedure's translations read the layout (their ranges and flags are its own).
bool pcmReads(const SampleLayout& layout, unsigned bits, std::optional<ULONG> rate) {
  // A rate that was not given passes, since the settings' rate is used then.
  if (rate && (*rate < kPcmRateMin || *rate > kPcmRateMax)) return false;
  if (layout.encoding &&
      !(*layout.encoding == Encoding::Signed || *layout.encoding == Encoding::Unsigned))
    return false;
  // translationFor sets no upper limit on the width, so signed little-endian 64-bit samples have
  // to be turned away here.
  if (bits > 32) return false;
  // Only the yes or no counts here; useAsInputLayout asks again for the reason when it has to
  // report one.
  std::string why;
  return translationFor(bits, layout.isSigned, layout.bigEndian, why).has_value();
}

void overlay(const char* key, const std::string& value) {
  prf::setOverlay(kSettingsApp, key, value.c_str());
}

}  // namespace

bool inputLayoutGiven() { return givenHere; }

void decodeUnreadableLayouts() { decodeAllowed = true; }

std::optional<DecodedInput> decodedInput() { return decoded; }

std::optional<SourceFile> openDecodedSource(const std::string& path, std::string& error) {
  // The caller must have checked decodedInput() first, as the optional is dereferenced without a
  // test.
  const DecodedInput& layout = *decoded;
  struct stat st {};
  // A path that stat cannot find is let through, so that mmioOpen fails on it and its error code
  // gives the message.
  if (path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
    error = "samples of this layout (" + codingText(layout.coding) +
            ") are decoded by telva from a regular file; save the stream into one first";
    return std::nullopt;
  }
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  const HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYNONE);
  if (h == NULLHANDLE) {
    error = openFailureText(path, info.ulErrorRet, false, "cannot be opened");
    return std::nullopt;
  }
  SourceFile src;
  // The handle goes to src before the seeks, so the failure return below needs no close of its
  // own.
  src.handle = MmioHandle(h);
  src.openedPath = path;
  src.readAsGiven = true;
  src.formatInfo.fccIOProc = FOURCC_DOS;
  src.formatInfo.ulIOProcType = MMIO_IOPROC_STORAGESYSTEM;
  src.formatInfo.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  src.formatName = "headerless " + codingText(layout.coding);
  // The position at the end is the length of the data, as there is no header to subtract. The
  // second seek goes back to the first sample, where reading has to start.
  const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  if (end < 0 || mmioSeek(h, 0, SEEK_SET_ORIGIN) != 0) {
    error = openFailureText(path, 0, false, "cannot be sought in");
    return std::nullopt;
  }
  src.seekable = true;
  src.endSeek = end;
  src.length = static_cast<std::uint64_t>(end);
  MMAUDIOHEADER& header = src.header;
  header.ulHeaderLength = sizeof header;
  header.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  // The tag says PCM for float, mu-law and A-law too; the real coding is kept only in
  // decodedInput.
  header.usFormatTag = WAVE_FORMAT_PCM;
  header.usChannels = layout.channels;
  header.ulSamplesPerSec = layout.rate;
  header.usBitsPerSample = static_cast<USHORT>(layout.coding.bits);
  header.ulAudioLengthInBytes = static_cast<ULONG>(end);
  header.usBlockAlign = static_cast<USHORT>(layout.coding.bytes() * layout.channels);
  header.ulAvgBytesPerSec = layout.rate * header.usBlockAlign;
  if (layout.rate != 0) {
    // Dividing by the block first counts whole frames, so a partial frame at the end adds no time:
    // 176400 bytes of 16-bit stereo at 44100 Hz are 44100 frames, or 1000 ms. The 64-bit product
    // matters because frames times 1000 passes 32 bits after 4294967 frames, about 97 seconds at
    // that rate.
    header.ulAudioLengthInMS = static_cast<ULONG>(static_cast<std::uint64_t>(end) /
                                                  header.usBlockAlign * 1000 / layout.rate);
  }
  return src;
}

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

std::optional<ParsedArgs> parseWithInputLayout(std::span<const std::string> args,
                                               std::span<const OptionSpec> own,
                                               std::string_view help, const std::string& subject,
                                               std::size_t inputEnd, Exit& done) {
  const auto specs = withLayoutOptions(own);
  auto parsed = parseSubcommand(args, specs, help, done);
  if (!parsed) return std::nullopt;
  // With inputEnd 1, only options before the first positional word describe the input. Later ones
  // stay in the parsed result for the caller, who can read them with another range.
  const auto layout = layoutOptions(*parsed, 0, inputEnd);
  // Both calls have already reported what was wrong, so only the exit code is left to set.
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

std::optional<SampleLayout> layoutOptions(const ParsedArgs& args, std::size_t from,
                                          std::size_t to) {
  SampleLayout layout;
  // Options are taken in the order typed and a later one overwrites an earlier one: "-b 8 -b 16"
  // gives 16, and "-B -L" gives little-endian.
  for (std::size_t i = 0; i < args.options.size(); ++i) {
    const auto& [name, value] = args.options[i];
    // places runs parallel to options: entry i says how many positional words came before option
    // i.
    if (args.places[i] < from || args.places[i] >= to || !isLayoutOption(name)) continue;
    if (name == "rate") {
      // The limits here are wider than what can be read, because the layout may describe an input
      // or an output. useAsInputLayout applies the narrower ones, which depend on whether the PCM
      // procedure or telva reads the samples.
      const auto v = parseRate(value, 0xFFFFFFFF);
      if (!v) {
        reportError("", "--rate " + value + ": not a rate from 1 to 4294967295 (8000, 8k, 44.1k)");
        return std::nullopt;
      }
      layout.rate = static_cast<ULONG>(*v);
    } else if (name == "bits") {
      const auto v = number(name, value, 4, 64);
      if (!v) return std::nullopt;
      layout.bits = static_cast<USHORT>(*v);
    } else if (name == "channels") {
      const auto v = number(name, value, 1, 32);
      if (!v) return std::nullopt;
      layout.channels = static_cast<USHORT>(*v);
    } else if (name == "encoding") {
      const auto encoding = encodingNamed(value);
      if (!encoding) {
        reportError("", "--encoding " + value + ": give signed, unsigned, float, mu-law or a-law");
        return std::nullopt;
      }
      layout.encoding = *encoding;
      // Only the integer encodings say anything about the sign; float, mu-law and A-law do not set
      // isSigned.
      if (*encoding == Encoding::Signed || *encoding == Encoding::Unsigned) {
        layout.isSigned = *encoding == Encoding::Signed;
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

std::optional<Translation> translationFor(unsigned bits, std::optional<bool> isSigned,
                                          std::optional<bool> bigEndian, std::string& why) {
  // A sign or byte order that was not given means the standard layout: unsigned at 8 bits, signed
  // above, little-endian. Signed 8-bit samples thus need the inversion and unsigned ones nothing.
  Translation t;
  if (bits == 8) {
    // One byte per sample has no byte order: big- and little-endian are the same bytes.
    t.invert = isSigned.value_or(false);
    return t;
  }
  // True only when unsigned was asked for: an empty optional does not equal false, so samples of
  // unstated sign pass as signed.
  if (isSigned == false) {
    why = "unsigned " + std::to_string(bits) +
          "-bit samples cannot be read: the PCM procedure reads samples above 8 bits as signed, "
          "and its translations only invert 8-bit samples";
    return std::nullopt;
  }
  // Signed big-endian 16-bit samples get the swap; the same at 24 bits return nothing, with the
  // reason in why.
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

bool useAsInputLayout(const SampleLayout& layout, const std::string& subject) {
  // Without options no state is touched and the user's settings stay in force. A lone "-t wav"
  // ends here too, since any() does not count a file type.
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
    // The preset goes first, so that options given beside it can override its values below.
    effect = extendconv::apply(*label);
    overlay("EXTENDCONV", *label);
  }
  // Supplies what neither an option nor the preset gives.
  const IopSettings now = readIopSettings();
  // An option wins over the preset's value. Where both are missing the optional stays empty, and
  // the setting is then neither checked nor overwritten.
  std::optional<ULONG> rate = layout.rate;
  if (!rate && effect.frequency) rate = std::stoul(*effect.frequency);
  std::optional<USHORT> bits = layout.bits;
  if (!bits && effect.bits) bits = static_cast<USHORT>(std::stoul(*effect.bits));
  std::optional<USHORT> channels = layout.channels;
  if (!channels && effect.channels) channels = static_cast<USHORT>(std::stoul(*effect.channels));

  // A preset keeps the layout on the PCM path whatever else was given, so the decoding branch
  // never sees one.
  const bool pcm = layout.preset || pcmReads(layout, bits.value_or(now.usBits), rate);
  // Where decoding was not allowed, an unreadable layout falls through to the checks below, which
  // find the reason and report it.
  if (!pcm && decodeAllowed) {
    const Encoding encoding = layout.encoding.value_or(Encoding::Signed);
    const bool companded = encoding == Encoding::MuLaw || encoding == Encoding::ALaw;
    // Without a width, mu-law and A-law take 8 bits, float 32 and integers the settings' width.
    // The settings' width would be wrong for the first two: with BITS at 16, "-e mu-law" still
    // means one byte per sample.
    const unsigned defaultBits = companded ? 8 : encoding == Encoding::Float ? 32 : now.usBits;
    // Companded samples drop the byte order, so "-e mu-law -B" is the same coding as "-e mu-law".
    const SampleCoding coding{bits.value_or(static_cast<USHORT>(defaultBits)), encoding,
                              layout.bigEndian.value_or(false) && !companded};
    if (const auto problem = codingProblem(coding)) {
      reportError(subject, *problem);
      return false;
    }
    if (rate && *rate > kRateMax) {
      reportError(subject, "-r " + std::to_string(*rate) + ": give a rate from 1 to " +
                               std::to_string(kRateMax) + " samples per second");
      return false;
    }
    // This path writes no overlay: the rate and channels travel in decoded, and the settings only
    // fill the gaps.
    decoded =
        DecodedInput{coding, rate.value_or(now.ulFrequency), channels.value_or(now.usChannels)};
    return true;
  }
  // From here on the PCM procedure is to read the file. The checks follow the tests of pcmReads,
  // each with a message of its own, and come before the overlays of rate, bits and channels, so a
  // layout refused by one of them leaves those three settings alone.
  if (rate && (*rate < kPcmRateMin || *rate > kPcmRateMax)) {
    reportError(subject, "-r " + std::to_string(*rate) + ": headerless files are read at " +
                             std::to_string(kPcmRateMin) + " to " + std::to_string(kPcmRateMax) +
                             " samples per second here; telva convert reads any rate from 1 to " +
                             std::to_string(kRateMax));
    return false;
  }
  if (layout.encoding && *layout.encoding != Encoding::Signed &&
      *layout.encoding != Encoding::Unsigned) {
    reportError(subject, "-e " + codingText({8, *layout.encoding, false}) +
                             ": the PCM procedure reads integer samples only; telva convert "
                             "reads the file itself");
    return false;
  }
  if (bits && *bits > 32) {
    reportError(subject, "-b " + std::to_string(*bits) + ": integer samples have at most 32 bits");
    return false;
  }
  if (rate) overlay("FREQUENCY", std::to_string(*rate));
  if (bits) overlay("BITS", std::to_string(*bits));
  if (channels) overlay("CHANNELS", std::to_string(*channels));

  // Rate and channels alone, as in "-r 8000 -c 1", leave the ECV_ settings as they are. Once the
  // samples themselves are described, all the markers are written, so that a translation left on
  // in the settings cannot alter them.
  if (layout.describesSamples()) {
    std::array<bool, extendconv::kMarkerCount>
        flags{};  // ECV_INVERT, ECV_INVERT2, ECV_IGNORE2ND, ECV_SWAP
    // The preset's own flags hold as long as neither sign nor byte order is given; "-b" beside a
    // preset keeps them. Otherwise they are worked out afresh and the preset's are dropped.
    if (layout.preset && !layout.isSigned && !layout.bigEndian) {
      flags = effect.flags;
    } else {
      std::string why;
      const auto t =
          translationFor(bits.value_or(now.usBits), layout.isSigned, layout.bigEndian, why);
      if (!t) {
        reportError(subject, why + "; telva convert reads them itself");
        return false;
      }
      // The indexes follow the order of kMarkers. The two flags between them stay off, as
      // translationFor never asks for ECV_INVERT2 or ECV_IGNORE2ND.
      flags[0] = t->invert;
      flags[3] = t->swap;
    }
    for (std::size_t i = 0; i < extendconv::kMarkerCount; ++i) {
      // Flags that are off are written as "0" and not left out: "-b 16 -B" writes 0, 0, 0, 1,
      // which also switches off an inversion the settings had on.
      overlay(extendconv::kMarkers[i].key, flags[i] ? "1" : "0");
    }
  }
  return true;
}

}  // namespace telva
