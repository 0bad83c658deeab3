// Parsing of string commands into a checked record. Nothing here touches a device: a command
// that does not parse changes nothing.
#pragma once

#include "mci/mci.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mci {

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a command at blanks; a double-quoted string is one token. A quote inside a token, an
// unterminated quote or a quote glued to other text is refused (MCIERR_INVALID_FILENAME).
ULONG tokenize(std::string_view command, std::vector<Token>& out);

// Decimal numbers: digits only, no sign, within 32 bits.
std::optional<ULONG> parseUnsigned(std::string_view text);
// The same with an optional leading minus sign, within -2^31 .. 2^31-1.
std::optional<LONG> parseSigned(std::string_view text);

bool keywordIs(const Token& t, std::string_view keyword);

enum class Verb {
  Open, Close, Stop, Seek, Play, Record, Save, Load, Status, Set, Connector, Connection
};

struct VerbName {
  std::string_view name;
  Verb verb;
};
inline constexpr std::array kVerbs{
    VerbName{"OPEN", Verb::Open},       VerbName{"CLOSE", Verb::Close},
    VerbName{"STOP", Verb::Stop},       VerbName{"SEEK", Verb::Seek},
    VerbName{"PLAY", Verb::Play},       VerbName{"RECORD", Verb::Record},
    VerbName{"SAVE", Verb::Save},       VerbName{"LOAD", Verb::Load},
    VerbName{"STATUS", Verb::Status},   VerbName{"SET", Verb::Set},
    VerbName{"CONNECTOR", Verb::Connector}, VerbName{"CONNECTION", Verb::Connection},
};

// Connector types, written as the commands write them (several are two words).
inline constexpr std::array<std::string_view, 11> kConnectorTypes{
    "LINE IN", "MICROPHONE", "WAVE STREAM", "AMP STREAM", "CD IN", "AUDIO IN",
    "MIDI IN", "INTERNALAUDIO", "NULL", "UNIVERSAL", "LLWAVEIF IN"};
inline constexpr int kLineIn = 0;
inline constexpr int kMicrophone = 1;

// Format tags a recording can be asked for. `records` marks those the device records: a tag
// is taken only where the file services' WAVE procedure writes it, so that no recording is
// saved as something other than what was asked for. The recording itself is PCM; SAVE hands
// the tag to the WAVE procedure, which encodes A-law and mu-law from 16-bit samples.
struct FormatTagName {
  std::string_view name;
  USHORT tag;
  bool records;
};
inline constexpr USHORT WAVE_FORMAT_PCM = 1;
inline constexpr USHORT WAVE_FORMAT_ALAW = 6;
inline constexpr USHORT WAVE_FORMAT_MULAW = 7;
inline constexpr std::array kFormatTags{
    FormatTagName{"PCM", WAVE_FORMAT_PCM, true},
    FormatTagName{"AVC ADPCM", 0, false},
    FormatTagName{"MICROSOFT ADPCM", 0, false},
    FormatTagName{"CVSD", 0, false},
    FormatTagName{"ALAW", WAVE_FORMAT_ALAW, true},
    FormatTagName{"MULAW", WAVE_FORMAT_MULAW, true},
    FormatTagName{"IBM ALAW", 0, false},
    FormatTagName{"IBM MLAW", 0, false},
    FormatTagName{"IBM ADPCM", 0, false},
    FormatTagName{"OKI ADPCM", 0, false},
    FormatTagName{"DVI ADPCM", 0, false},
    FormatTagName{"CT ADPCM", 0, false},
    FormatTagName{"DIGISTD", 0, false},
    FormatTagName{"DIGIFIX", 0, false},
};

// Replies of STATUS ... MODE.
inline constexpr std::string_view kModeStopped = "stopped";
inline constexpr std::string_view kModePlaying = "playing";
inline constexpr std::string_view kModeRecording = "recording";

enum class TimeFormat { Bytes, Milliseconds };

enum class SetKind {
  TimeFormat, BitsPerSample, Channels, SamplesPerSec, FormatTag,  // the wave device only
  AudioLeft, AudioRight, AudioAll, Volume, Gain, Monitor,           // device or mixer
  ConnectorMute, ConnectorUnmute, ConnectorBalance, ConnectorGain, ConnectorVolume
};
constexpr bool isMixerItem(SetKind k) { return k >= SetKind::AudioLeft; }

struct SetItem {
  SetKind kind;
  LONG value = 0;      // number, ON (1)/OFF (0), time format, or index into kFormatTags
  int connector = -1;  // index into kConnectorTypes
};

enum class StatusItem { Mode, Position, Length, Ready, SamplesPerSec, BitsPerSample, Channels };
enum class SeekTarget { Position, Start, End };

struct Command {
  Verb verb = Verb::Open;
  Token device;  // alias, or for OPEN the element or device type
  bool wait = false;
  bool notify = false;

  // OPEN
  bool openNew = false;  // OPEN WAVEAUDIO: the device with a new, empty element
  std::string alias;
  bool shareable = false;

  // PLAY, RECORD, SEEK
  std::optional<ULONG> from;
  std::optional<ULONG> to;
  SeekTarget seek = SeekTarget::Position;
  bool overwrite = false;
  bool insert = false;

  // SAVE, LOAD
  std::optional<std::string> fileName;
  bool loadNew = false;

  StatusItem status = StatusItem::Mode;
  std::vector<SetItem> items;

  // CONNECTOR
  bool enable = false;
  int connector = -1;
};

// Parses a whole command. Returns 0 or an error code; on error `out` is unspecified.
ULONG parseCommand(std::string_view text, Command& out);

}  // namespace mci
