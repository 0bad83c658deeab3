// Any bytes parse as a command without fault. A command that parses is written back in its
// plainest form, and that text parses to the same record: no keyword is lost, taken twice or
// read as something else. Tokens joined again tokenize to the same tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command.h"

namespace {

using namespace mci;

// Puts the quotes back round a quoted token, because the quoted flag is compared as well as the
// text.
std::string token(const Token& t) { return t.quoted ? '"' + t.text + '"' : t.text; }

std::string onOff(LONG v) { return v ? "ON" : "OFF"; }

// Words one item of a SET. What the value means depends on the kind: a number, a switch or a table
// index. A connector of 0 or more indexes kConnectorTypes and gives the prefix of the mixer items,
// so ConnectorGain with connector 1 and value 50 becomes "CONNECTOR MICROPHONE MIXER GAIN 50".
std::string setItem(const SetItem& it) {
  const std::string v = std::to_string(it.value);
  const std::string connector =
      it.connector >= 0 ? "CONNECTOR " + std::string(kConnectorTypes[static_cast<std::size_t>(it.connector)]) +
                              " MIXER "
                        : "";
  switch (it.kind) {
    case SetKind::TimeFormat:
      return it.value == static_cast<LONG>(TimeFormat::Bytes) ? "TIME FORMAT BYTES" : "TIME FORMAT MILLISECONDS";
    case SetKind::BitsPerSample: return "BITSPERSAMPLE " + v;
    case SetKind::Channels: return "CHANNELS " + v;
    case SetKind::SamplesPerSec: return "SAMPLESPERSEC " + v;
    // The value is a position in kFormatTags, not the wave format number: 4 writes "FORMAT TAG
    // ALAW".
    case SetKind::FormatTag:
      return "FORMAT TAG " + std::string(kFormatTags[static_cast<std::size_t>(it.value)].name);
    case SetKind::AudioLeft: return "AUDIO LEFT " + onOff(it.value);
    case SetKind::AudioRight: return "AUDIO RIGHT " + onOff(it.value);
    case SetKind::AudioAll: return "AUDIO ALL " + onOff(it.value);
    case SetKind::Monitor: return "AUDIO MONITOR " + onOff(it.value);
    case SetKind::Volume: return "AUDIO VOLUME " + v;
    case SetKind::Gain: return "AUDIO GAIN " + v;
    case SetKind::ConnectorMute: return connector + "MUTE";
    case SetKind::ConnectorUnmute: return connector + "UNMUTE";
    case SetKind::ConnectorBalance: return connector + "BALANCE " + v;
    case SetKind::ConnectorGain: return connector + "GAIN " + v;
    case SetKind::ConnectorVolume: return connector + "VOLUME " + v;
  }
  // Reached only by a kind without a case above; trapping keeps the function from running off its
  // end without a result.
  __builtin_trap();
}

// Builds the text from the record alone, in a fixed order of keywords, whatever order the input
// used. The verb indexes kVerbs, so that table has to keep the order of the enum.
std::string write(const Command& c) {
  std::string s = std::string(kVerbs[static_cast<std::size_t>(c.verb)].name) + ' ' + token(c.device);
  auto add = [&](const std::string& words) { s += ' ' + words; };
  const std::string connector =
      c.connector >= 0 ? std::string(kConnectorTypes[static_cast<std::size_t>(c.connector)]) : "";
  switch (c.verb) {
    case Verb::Open:
      if (!c.alias.empty()) add("ALIAS " + c.alias);
      if (c.shareable) add("SHAREABLE");
      break;
    case Verb::Close:
    case Verb::Stop:
      break;
    case Verb::Seek:
      // Any target other than Start and End is a number, and c.to is read unchecked, so the parser
      // must have set it for such a SEEK.
      add(c.seek == SeekTarget::Start ? "TO START"
          : c.seek == SeekTarget::End ? "TO END"
                                      : "TO " + std::to_string(*c.to));
      break;
    case Verb::Play:
    case Verb::Record:
      // Presence is tested, not the number, so FROM 0 is written and stays distinct from no FROM.
      if (c.from) add("FROM " + std::to_string(*c.from));
      if (c.to) add("TO " + std::to_string(*c.to));
      if (c.overwrite) add("OVERWRITE");
      if (c.insert) add("INSERT");
      break;
    case Verb::Save:
    case Verb::Load:
      if (c.loadNew) add("NEW");
      // Quoted whether or not the input was, since the record keeps just the text of the name.
      if (c.fileName) add('"' + *c.fileName + '"');
      break;
    case Verb::Status: {
      // Indexed by c.status, so the order must match that enum: 1 writes POSITION.
      static constexpr const char* kItems[] = {"MODE", "POSITION", "LENGTH", "READY",
                                               "SAMPLESPERSEC", "BITSPERSAMPLE", "CHANNELS"};
      add(kItems[static_cast<std::size_t>(c.status)]);
      break;
    }
    case Verb::Set:
      // The items keep their order, because same() compares them position by position.
      for (const SetItem& it : c.items) add(setItem(it));
      break;
    case Verb::Connector:
      add(std::string(c.enable ? "ENABLE" : "DISABLE") + " TYPE " + connector);
      break;
    case Verb::Connection:
      add("QUERY TYPE " + connector);
      break;
  }
  // A record with both flags ends in "WAIT NOTIFY", whichever came first in the input.
  if (c.wait) add("WAIT");
  if (c.notify) add("NOTIFY");
  return s;
}

bool same(const SetItem& a, const SetItem& b) {
  return a.kind == b.kind && a.value == b.value && a.connector == b.connector;
}

// The sizes are compared first so that the loop can index both lists. A field added to Command has
// to be added here too, or its loss in the round trip goes unnoticed.
bool same(const Command& a, const Command& b) {
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  return a.verb == b.verb && a.device.text == b.device.text && a.device.quoted == b.device.quoted &&
         a.wait == b.wait && a.notify == b.notify && a.openNew == b.openNew && a.alias == b.alias &&
         a.shareable == b.shareable && a.from == b.from && a.to == b.to && a.seek == b.seek &&
         a.overwrite == b.overwrite && a.insert == b.insert && a.fileName == b.fileName &&
         a.loadNew == b.loadNew && a.status == b.status && a.enable == b.enable &&
         a.connector == b.connector;
}

}  // namespace

// Reports a broken rule by trapping; returning 0 means that the input passed or was refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<Token> tokens;
  // Checked apart from parsing, so text that splits into tokens but is no command is still tested.
  if (tokenize(text, tokens) == 0) {
    std::string joined;
    for (const Token& t : tokens) joined += (joined.empty() ? "" : " ") + token(t);
    std::vector<Token> again;
    if (tokenize(joined, again) != 0 || again.size() != tokens.size()) __builtin_trap();
    for (std::size_t i = 0; i < tokens.size(); ++i)
      if (again[i].text != tokens[i].text || again[i].quoted != tokens[i].quoted) __builtin_trap();
  }

  Command c;
  // Refusal is an ordinary outcome; only an accepted command has a record to write back.
  if (parseCommand(text, c) != 0) return 0;
  Command again;
  if (parseCommand(write(c), again) != 0 || !same(c, again)) __builtin_trap();
  return 0;
}
