// The sample layout of a file as SoX users give it on the command line (-r -b -c -e -B -L -t,
// --preset), and what it means for the PCM procedure: before IN it describes a headerless
// input and becomes this process's settings; after IN it describes OUT.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "convert/samplecodec.h"
#include "os2/types.h"
#include "shared/headerblock.h"

// The input format options as every subcommand's --help shows them (a literal, so that it joins
// the help texts at compile time).
#define TELVA_INPUT_FORMAT_HELP                                                              \
  "  -r, --rate N          samples per second (2000 to 129000; convert: 1 to 768000; 8k,\n"  \
  "                        44.1k as in SoX)\n"                                               \
  "  -b, --bits N          bits per sample (8, 16, 24 or 32; 64 for float)\n"                \
  "  -c, --channels N      channels (1 to 32)\n"                                             \
  "  -e, --encoding E      signed, unsigned (default: unsigned for 8 bits, else signed);\n"  \
  "                        convert also reads float, mu-law and a-law\n"                     \
  "  -B, -L, --endian big|little  byte order (default little; the same bytes for 8 bits);\n" \
  "                        -x is -B, the other order than this machine's\n"                  \
  "  --preset NAME         an \"Extend Convert\" preset, by number or name\n"                \
  "                        (telva settings presets lists them; \"16kHz\" in a label is\n"    \
  "                        16025 Hz, as the preset table gives it)\n"                        \
  "  -t raw                read the file as headerless even when its name or contents\n"     \
  "                        say otherwise; -t wav (or another type with a header) is\n"       \
  "                        accepted, as the file's contents say what it is\n"                \
  "  These stand for the settings of this command only; the settings stay as they are.\n"    \
  "  A file whose name no procedure knows (dump.bin) is read as headerless once a format\n"  \
  "  is given. The PCM procedure reads unsigned 8-bit and signed little-endian samples\n"    \
  "  and translates signed 8-bit and big-endian 16-bit ones; convert reads every other\n"    \
  "  layout itself (unsigned, big-endian, float, mu-law, a-law, any rate), info and play\n"  \
  "  refuse them.\n"

namespace telva {

struct SourceFile;

struct SampleLayout {
  std::optional<ULONG> rate;
  std::optional<USHORT> bits;
  std::optional<USHORT> channels;
  std::optional<bool> isSigned;      // -e signed or unsigned
  std::optional<Encoding> encoding;  // any -e
  std::optional<bool> bigEndian;
  std::optional<std::string> preset;  // an "Extend Convert" preset, by number or label
  bool raw = false;                   // -t raw: headerless, whatever the name says
  // -t TYPE of a file type with a header (wav, aiff, au...): its name as typed. Before IN the
  // content says what IN is; after IN it chooses OUT's writer.
  std::optional<std::string> fileType;

  bool any() const { return rate || bits || channels || encoding || bigEndian || preset || raw; }
  bool describesSamples() const { return bits || encoding || bigEndian || preset; }
};

// The options above, to add to a subcommand's own.
std::vector<OptionSpec> withLayoutOptions(std::span<const OptionSpec> own);

inline constexpr std::size_t kAnywhere = static_cast<std::size_t>(-1);

// The layout options whose place (positional words before them) lies in [from, to). Reports a
// bad value itself and returns nothing.
std::optional<SampleLayout> layoutOptions(const ParsedArgs& args, std::size_t from, std::size_t to);

// Makes the layout the settings of this process (the user profile stays as it is): FREQUENCY,
// BITS, CHANNELS, and the ECV_ translations that read the bytes as the standard layout, as the
// settings page's presets set them. A file no procedure identifies is then read as headerless
// too (all of them with -t raw). A layout that no translation can read is refused with one
// line naming the subject; false then.
bool useAsInputLayout(const SampleLayout& layout, const std::string& subject);

// A subcommand's line with the format options added to its own: --help answered, -q applied,
// and the format of the options placed before position inputEnd made the input's. Nothing means
// the subcommand is done and returns `done` (as parseSubcommand).
std::optional<ParsedArgs> parseWithInputLayout(std::span<const std::string> args,
                                               std::span<const OptionSpec> own,
                                               std::string_view help, const std::string& subject,
                                               std::size_t inputEnd, Exit& done);

// The PCM procedure's ranges for the rate and channels it reads from the settings or a header
// block (outside them it silently reads the fall-back: the settings, else the defaults), as
// the header block's own limits name them.
constexpr ULONG kPcmRateMin = kAcceptedRate.minimum;
constexpr ULONG kPcmRateMax = kAcceptedRate.maximum;
// The rates telva itself reads and writes: every rate SoX users give.
constexpr ULONG kRateMax = 768000;
constexpr USHORT kBlockChannelsMax = static_cast<USHORT>(kBlockChannels.maximum);

struct PcmReading;
// A format given for headerless input does nothing to a file with a header of its own (a WAVE
// file keeps its rate) nor to a PCM file whose header block gives its format: say so, rather
// than let the options seem to have worked. pcm is pcmReading(src), which the caller has.
void warnWhenTheHeaderDecides(const SourceFile& src, const std::optional<PcmReading>& pcm,
                              const std::string& path);

// Whether useAsInputLayout put a layout in force (for "assumed from ..." in messages).
bool inputLayoutGiven();

// A layout given for headerless input that no translation of the PCM procedure reads (unsigned
// above 8 bits, big-endian 24 and 32-bit, float, mu-law, A-law, a rate outside its range). With
// decodeUnreadableLayouts() called first (by convert), useAsInputLayout accepts it: such an IN is
// then read as bytes through the storage procedure and decoded by telva (openDecodedSource).
struct DecodedInput {
  SampleCoding coding;
  ULONG rate = 0;
  USHORT channels = 0;
};
void decodeUnreadableLayouts();
std::optional<DecodedInput> decodedInput();
// Opens a file of the decoded input's layout through the storage procedure. The header says the
// layout's rate and channels and the coding's bits; the data is the whole file.
std::optional<SourceFile> openDecodedSource(const std::string& path, std::string& error);

// The ECV_ flags (in the order of the settings page's markers) that turn samples of this size,
// signedness and byte order into the standard layout; nothing and a reason when none can.
struct Translation {
  bool invert = false;
  bool swap = false;
};
std::optional<Translation> translationFor(unsigned bits, std::optional<bool> isSigned,
                                          std::optional<bool> bigEndian, std::string& why);

}  // namespace telva
