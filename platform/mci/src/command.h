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

// The fields of each verb, apart. A verb's parser fills only its own, and its execution reads
// only its own.
struct OpenArgs {
  bool openNew = false;  // OPEN WAVEAUDIO: the device with a new, empty element
  std::string alias;
  bool shareable = false;
};

struct RangeArgs {  // PLAY, RECORD, SEEK
  std::optional<ULONG> from;
  std::optional<ULONG> to;
  SeekTarget seek = SeekTarget::Position;
  bool overwrite = false;
  bool insert = false;
};

struct FileArgs {  // SAVE, LOAD
  std::optional<std::string> fileName;
  bool loadNew = false;
};

struct StatusArgs {
  StatusItem status = StatusItem::Mode;
};

struct SetArgs {
  std::vector<SetItem> items;
};

struct ConnectorArgs {  // CONNECTOR, CONNECTION
  bool enable = false;
  int connector = -1;
};

// A parsed command: what every command has, and the fields of the verbs.
struct Command : OpenArgs, RangeArgs, FileArgs, StatusArgs, SetArgs, ConnectorArgs {
  Verb verb = Verb::Open;
  Token device;  // alias, or for OPEN the element or device type
  bool wait = false;
  bool notify = false;
};

class Parser;

// One row per verb: its name and the parser of what follows the device name.
struct VerbRule {
  std::string_view name;
  Verb verb;
  ULONG (*parse)(Parser& p, Command& c);
};
ULONG parseOpen(Parser& p, Command& c);
ULONG parseBare(Parser& p, Command& c);  // CLOSE, STOP: nothing but WAIT and NOTIFY
ULONG parseSeek(Parser& p, Command& c);
ULONG parsePlay(Parser& p, Command& c);
ULONG parseRecord(Parser& p, Command& c);
ULONG parseSave(Parser& p, Command& c);
ULONG parseLoad(Parser& p, Command& c);
ULONG parseStatus(Parser& p, Command& c);
ULONG parseSet(Parser& p, Command& c);
ULONG parseConnector(Parser& p, Command& c);
ULONG parseConnection(Parser& p, Command& c);

// In the order of Verb, so that a verb's row is kVerbs[verb]; the execution's table is checked
// against it.
inline constexpr std::array kVerbs{
    VerbRule{"OPEN", Verb::Open, &parseOpen},
    VerbRule{"CLOSE", Verb::Close, &parseBare},
    VerbRule{"STOP", Verb::Stop, &parseBare},
    VerbRule{"SEEK", Verb::Seek, &parseSeek},
    VerbRule{"PLAY", Verb::Play, &parsePlay},
    VerbRule{"RECORD", Verb::Record, &parseRecord},
    VerbRule{"SAVE", Verb::Save, &parseSave},
    VerbRule{"LOAD", Verb::Load, &parseLoad},
    VerbRule{"STATUS", Verb::Status, &parseStatus},
    VerbRule{"SET", Verb::Set, &parseSet},
    VerbRule{"CONNECTOR", Verb::Connector, &parseConnector},
    VerbRule{"CONNECTION", Verb::Connection, &parseConnection},
};
constexpr bool verbsInOrder() {
  for (std::size_t i = 0; i < kVerbs.size(); ++i)
    if (static_cast<std::size_t>(kVerbs[i].verb) != i) return false;
  return kVerbs.size() == static_cast<std::size_t>(Verb::Connection) + 1;
}
static_assert(verbsInOrder());

// Parses a whole command. Returns 0 or an error code; on error `out` is unspecified.
ULONG parseCommand(std::string_view text, Command& out);

}  // namespace mci
