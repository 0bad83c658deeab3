/*
 * Turns one command string into a filled-in Command or an error code. parseCommand cuts the text
 * into tokens, looks the first up in kVerbs, keeps the second as the device and gives the rest to
 * the parser of that verb's row. The verb parsers share one Parser cursor and run through
 * eachKeyword, which handles WAIT and NOTIFY and calls back for the other tokens. Checks that need
 * the whole command, such as a missing item or a TO below its FROM, come after that loop, because
 * keywords may arrive in varying order.
 */
#include "command.h"

#include <cctype>
#include <limits>

namespace mci {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Value ranges the device accepts.
constexpr ULONG kMinRate = 1000, kMaxRate = 192000;
// formatPlayable in element.cpp tests file headers against the same limits with its own literals,
// so a change to the rates, channels or bit depths here belongs there as well.
constexpr ULONG kMaxChannels = 8;
constexpr bool bitsSupported(ULONG b) { return b == 8 || b == 16 || b == 24 || b == 32; }

}  // namespace

// Cursor over the tokens that follow the device name. A keyword test moves it only on a match, so
// after a refusal done() still tells a missing word from a wrong one. The token vector is held by
// reference and must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& t) : t_(t) {}

  bool done() const { return i_ >= t_.size(); }
  // peek and next do not check for the end; call them only while done() is false.
  const Token& peek() const { return t_[i_]; }
  const Token& next() { return t_[i_++]; }

  bool accept(std::string_view kw) {
    if (!done() && keywordIs(t_[i_], kw)) {
      ++i_;
      return true;
    }
    return false;
  }

  // Words of a phrase ("LINE IN") matched at the cursor; 0 when they do not match.
  std::size_t matches(std::string_view phrase) const {
    std::size_t j = i_;
    while (!phrase.empty()) {
      const std::size_t sp = phrase.find(' ');
      const std::string_view word = phrase.substr(0, sp);
      if (j >= t_.size() || !keywordIs(t_[j], word)) return 0;
      ++j;
      phrase = sp == std::string_view::npos ? std::string_view{} : phrase.substr(sp + 1);
    }
    return j - i_;
  }

  // The longest entry of a table of phrases at the cursor, consumed; -1 when none matches.
  template <typename Table, typename NameOf>
  int acceptPhrase(const Table& table, NameOf nameOf) {
    int best = -1;
    std::size_t bestLen = 0;
    for (std::size_t k = 0; k < table.size(); ++k) {
      const std::size_t n = matches(nameOf(table[k]));
      // Strictly greater, so the longer of two matching entries wins whatever the table order.
      // Taking a one-word entry where a two-word one fits would leave the second word behind to be
      // refused.
      if (n > bestLen) {
        bestLen = n;
        best = static_cast<int>(k);
      }
    }
    i_ += bestLen;
    return best;
  }

  ULONG number(ULONG& out) {
    if (done()) return MCIERR_MISSING_PARAMETER;
    const Token& t = next();
    // A quoted "100" is text, not a number. On an error out keeps its old value.
    const auto v = t.quoted ? std::nullopt : parseUnsigned(t.text);
    if (!v) return MCIERR_BAD_INTEGER;
    out = *v;
    return 0;
  }

  ULONG signedNumber(LONG& out) {
    if (done()) return MCIERR_MISSING_PARAMETER;
    const Token& t = next();
    const auto v = t.quoted ? std::nullopt : parseSigned(t.text);
    if (!v) return MCIERR_BAD_INTEGER;
    out = *v;
    return 0;
  }

  ULONG onOff(LONG& out) {
    if (accept("ON")) {
      out = 1;
    } else if (accept("OFF")) {
      out = 0;
    } else {
      return done() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    }
    return 0;
  }

 private:
  const std::vector<Token>& t_;
  std::size_t i_ = 0;
};

namespace {

// A keyword that should be there: missing at the end of the command, else not the one expected.
ULONG missingOrUnrecognized(const Parser& p) {
  return p.done() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
}

ULONG percent(Parser& p, LONG& out) {
  ULONG v = 0;
  if (ULONG rc = p.number(v)) return rc;
  // Tested while still unsigned, so that a huge number cannot turn negative in the cast.
  if (v > 100) return MCIERR_OUTOFRANGE;
  out = static_cast<LONG>(v);
  return 0;
}

ULONG parseConnectorSetting(Parser& p, SetItem& item) {
  item.connector = p.acceptPhrase(kConnectorTypes, [](std::string_view s) { return s; });
  if (item.connector < 0) return missingOrUnrecognized(p);
  if (!p.accept("MIXER")) return missingOrUnrecognized(p);
  if (p.accept("MUTE")) {
    item.kind = SetKind::ConnectorMute;
    // MUTE alone means MUTE ON. MUTE OFF ends up as the same kind as UNMUTE; the kind alone
    // carries the state and value stays 0.
    LONG on = 1;
    if (p.accept("OFF")) on = 0;
    else p.accept("ON");
    if (on == 0) item.kind = SetKind::ConnectorUnmute;
    return 0;
  }
  if (p.accept("UNMUTE")) {
    item.kind = SetKind::ConnectorUnmute;
    return 0;
  }
  if (p.accept("BALANCE")) {
    item.kind = SetKind::ConnectorBalance;
    if (ULONG rc = p.signedNumber(item.value)) return rc;
    return item.value < -100 || item.value > 100 ? MCIERR_OUTOFRANGE : 0;
  }
  if (p.accept("GAIN")) {
    item.kind = SetKind::ConnectorGain;
    return percent(p, item.value);
  }
  if (p.accept("VOLUME")) {
    item.kind = SetKind::ConnectorVolume;
    return percent(p, item.value);
  }
  return missingOrUnrecognized(p);
}

ULONG parseSetItem(Parser& p, SetItem& item) {
  if (p.accept("TIME")) {
    if (!p.accept("FORMAT")) return MCIERR_UNRECOGNIZED_KEYWORD;
    item.kind = SetKind::TimeFormat;
    if (p.accept("BYTES")) {
      item.value = static_cast<LONG>(TimeFormat::Bytes);
    } else if (p.accept("MILLISECONDS") || p.accept("MS")) {
      item.value = static_cast<LONG>(TimeFormat::Milliseconds);
    } else {
      return missingOrUnrecognized(p);
    }
    return 0;
  }
  struct FormatNumber {
    std::string_view keyword;
    SetKind kind;
  };
  static constexpr std::array kFormatNumbers{
      FormatNumber{"BITSPERSAMPLE", SetKind::BitsPerSample},
      FormatNumber{"CHANNELS", SetKind::Channels},
      FormatNumber{"SAMPLESPERSEC", SetKind::SamplesPerSec},
  };
  for (const auto& f : kFormatNumbers) {
    if (!p.accept(f.keyword)) continue;
    item.kind = f.kind;
    ULONG v = 0;
    if (ULONG rc = p.number(v)) return rc;
    // The last arm serves SAMPLESPERSEC simply as the remaining row, so a new row in
    // kFormatNumbers needs its own arm or it gets the rate limits. CHANNELS 8 passes, CHANNELS 9
    // is out of range.
    const bool ok = f.kind == SetKind::BitsPerSample ? bitsSupported(v)
                    : f.kind == SetKind::Channels    ? v >= 1 && v <= kMaxChannels
                                                     : v >= kMinRate && v <= kMaxRate;
    if (!ok) return MCIERR_OUTOFRANGE;
    item.value = static_cast<LONG>(v);
    return 0;
  }
  if (p.accept("FORMAT")) {
    if (!p.accept("TAG")) return MCIERR_UNRECOGNIZED_KEYWORD;
    item.kind = SetKind::FormatTag;
    // The value is the row number in kFormatTags, not the tag itself.
    item.value = p.acceptPhrase(kFormatTags, [](const FormatTagName& f) { return f.name; });
    if (item.value < 0) return missingOrUnrecognized(p);
    return 0;
  }
  if (p.accept("AUDIO")) {
    struct Switch {
      std::string_view keyword;
      SetKind kind;
    };
    static constexpr std::array kSwitches{Switch{"LEFT", SetKind::AudioLeft},
                                          Switch{"RIGHT", SetKind::AudioRight},
                                          Switch{"ALL", SetKind::AudioAll},
                                          Switch{"MONITOR", SetKind::Monitor}};
    for (const auto& s : kSwitches) {
      if (!p.accept(s.keyword)) continue;
      item.kind = s.kind;
      return p.onOff(item.value);
    }
    if (p.accept("VOLUME")) {
      item.kind = SetKind::Volume;
      return percent(p, item.value);
    }
    if (p.accept("GAIN")) {
      item.kind = SetKind::Gain;
      return percent(p, item.value);
    }
    return missingOrUnrecognized(p);
  }
  if (p.accept("CONNECTOR")) return parseConnectorSetting(p, item);
  return MCIERR_UNRECOGNIZED_KEYWORD;
}

// Keywords any command may carry.
bool acceptCommon(Parser& p, Command& c) {
  if (p.accept("WAIT")) {
    c.wait = true;
    return true;
  }
  if (p.accept("NOTIFY")) {
    c.notify = true;
    return true;
  }
  return false;
}

ULONG position(Parser& p, std::optional<ULONG>& slot) {
  // The optional, not the number, tells whether the keyword was given before, so FROM 0 FROM 5 is
  // refused too.
  if (slot) return MCIERR_CONFLICTING_KEYWORDS;
  ULONG v = 0;
  if (ULONG rc = p.number(v)) return rc;
  slot = v;
  return 0;
}

ULONG fileNameToken(const Token& t, std::optional<std::string>& slot) {
  if (slot) return MCIERR_UNRECOGNIZED_KEYWORD;
  if (t.text.empty()) return MCIERR_INVALID_FILENAME;
  slot = t.text;
  return 0;
}

// Runs a verb's keyword parser over what follows the device name; WAIT and NOTIFY go with any.
template <typename F>
ULONG eachKeyword(Parser& p, Command& c, F keyword) {
  // The callback runs only while a token is left, so it may call next() at once. It must consume
  // at least one token before returning 0, or the loop would never end. WAIT and NOTIFY are tried
  // first: an unquoted file name wait is taken as the keyword, a quoted one is not.
  while (!p.done()) {
    if (acceptCommon(p, c)) continue;
    if (ULONG rc = keyword()) return rc;
  }
  return 0;
}

ULONG parseRange(Parser& p, Command& c, bool record) {
  RangeArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        if (p.accept("FROM")) return position(p, a.from);
        if (p.accept("TO")) return position(p, a.to);
        if (record && p.accept("OVERWRITE")) {
          if (a.insert) return MCIERR_CONFLICTING_KEYWORDS;
          a.overwrite = true;
          return 0;
        }
        if (record && p.accept("INSERT")) {
          if (a.overwrite) return MCIERR_CONFLICTING_KEYWORDS;
          a.insert = true;
          return 0;
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
      }))
    return rc;
  // Checked after the loop because TO may come before FROM. FROM 500 TO 200 is out of range, FROM
  // 200 TO 200 passes, and with one end absent nothing is compared.
  return a.from && a.to && *a.to < *a.from ? MCIERR_OUTOFRANGE : 0;
}

}  // namespace

ULONG parseOpen(Parser& p, Command& c) {
  OpenArgs& a = c;
  return eachKeyword(p, c, [&]() -> ULONG {
    if (p.accept("ALIAS")) {
      if (p.done()) return MCIERR_MISSING_PARAMETER;
      const Token& t = p.next();
      // A filled alias also marks that ALIAS was seen, so a second one is refused here.
      if (t.quoted || t.text.empty() || !a.alias.empty()) return MCIERR_INVALID_DEVICE_NAME;
      a.alias = t.text;
      return 0;
    }
    if (p.accept("SHAREABLE")) {
      a.shareable = true;
      return 0;
    }
    if (p.accept("TYPE")) return p.accept("WAVEAUDIO") ? 0 : MCIERR_UNRECOGNIZED_KEYWORD;
    return MCIERR_UNRECOGNIZED_KEYWORD;
  });
}

ULONG parseBare(Parser& p, Command& c) {
  return eachKeyword(p, c, [] { return MCIERR_UNRECOGNIZED_KEYWORD; });
}

ULONG parseSeek(Parser& p, Command& c) {
  RangeArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        if (!p.accept("TO")) return MCIERR_UNRECOGNIZED_KEYWORD;
        // A target already given shows in either field: a number sets to, START or END changes
        // seek. TO START TO 100 is therefore a conflict.
        if (a.to || a.seek != SeekTarget::Position) return MCIERR_CONFLICTING_KEYWORDS;
        if (p.accept("START")) a.seek = SeekTarget::Start;
        else if (p.accept("END")) a.seek = SeekTarget::End;
        else return position(p, a.to);
        return 0;
      }))
    return rc;
  return !a.to && a.seek == SeekTarget::Position ? MCIERR_MISSING_PARAMETER : 0;
}

ULONG parsePlay(Parser& p, Command& c) { return parseRange(p, c, false); }
ULONG parseRecord(Parser& p, Command& c) { return parseRange(p, c, true); }

ULONG parseSave(Parser& p, Command& c) {
  FileArgs& a = c;
  // The name is optional for SAVE: without one the loop ends with fileName unset and the result is
  // 0.
  return eachKeyword(p, c, [&] { return fileNameToken(p.next(), a.fileName); });
}

ULONG parseLoad(Parser& p, Command& c) {
  FileArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        // NEW is a keyword only before a name; after one it reaches fileNameToken and is refused
        // as a second name. A quoted "new" is taken as a file name.
        if (!a.fileName && !a.loadNew && p.accept("NEW")) {
          a.loadNew = true;
          return 0;
        }
        if (a.loadNew) return MCIERR_UNRECOGNIZED_KEYWORD;
        return fileNameToken(p.next(), a.fileName);
      }))
    return rc;
  return !a.fileName && !a.loadNew ? MCIERR_MISSING_PARAMETER : 0;
}

ULONG parseStatus(Parser& p, Command& c) {
  struct Item {
    std::string_view keyword;
    StatusItem item;
  };
  static constexpr std::array kItems{Item{"MODE", StatusItem::Mode},
                                     Item{"POSITION", StatusItem::Position},
                                     Item{"LENGTH", StatusItem::Length},
                                     Item{"READY", StatusItem::Ready},
                                     Item{"SAMPLESPERSEC", StatusItem::SamplesPerSec},
                                     Item{"BITSPERSAMPLE", StatusItem::BitsPerSample},
                                     Item{"CHANNELS", StatusItem::Channels}};
  StatusArgs& a = c;
  // StatusArgs starts out as Mode, so the field cannot show whether an item was named.
  bool given = false;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        for (const auto& it : kItems) {
          if (!p.accept(it.keyword)) continue;
          if (given) return MCIERR_CONFLICTING_KEYWORDS;
          a.status = it.item;
          given = true;
          return 0;
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
      }))
    return rc;
  return given ? 0 : MCIERR_MISSING_PARAMETER;
}

ULONG parseSet(Parser& p, Command& c) {
  SetArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        // The starting kind is always replaced: each path of parseSetItem that returns 0 sets one.
        // Items are kept in command order, repeats included.
        SetItem item{SetKind::TimeFormat};
        if (ULONG e = parseSetItem(p, item)) return e;
        a.items.push_back(item);
        return 0;
      }))
    return rc;
  return a.items.empty() ? MCIERR_MISSING_PARAMETER : 0;
}

ULONG parseConnector(Parser& p, Command& c) {
  ConnectorArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        if (a.connector >= 0) return MCIERR_UNRECOGNIZED_KEYWORD;
        if (p.accept("ENABLE")) a.enable = true;
        else if (!p.accept("DISABLE")) return MCIERR_UNRECOGNIZED_KEYWORD;
        if (!p.accept("TYPE")) return missingOrUnrecognized(p);
        a.connector = p.acceptPhrase(kConnectorTypes, [](std::string_view s) { return s; });
        return a.connector < 0 ? missingOrUnrecognized(p) : 0;
      }))
    return rc;
  return a.connector < 0 ? MCIERR_MISSING_PARAMETER : 0;
}

ULONG parseConnection(Parser& p, Command& c) {
  ConnectorArgs& a = c;
  if (ULONG rc = eachKeyword(p, c, [&]() -> ULONG {
        if (a.connector >= 0) return MCIERR_UNRECOGNIZED_KEYWORD;
        if (!p.accept("QUERY") || !p.accept("TYPE")) return MCIERR_UNRECOGNIZED_KEYWORD;
        // Only looks ahead: the words stay at the cursor for acceptPhrase, which turns them into
        // the index. Other connector types are refused here.
        if (p.matches("WAVE STREAM") == 0) return missingOrUnrecognized(p);
        a.connector = p.acceptPhrase(kConnectorTypes, [](std::string_view s) { return s; });
        return 0;
      }))
    return rc;
  return a.connector < 0 ? MCIERR_MISSING_PARAMETER : 0;
}

// Quoting takes away a word's keyword meaning, for verbs as well: "OPEN" in quotes is not the
// verb.
bool keywordIs(const Token& t, std::string_view keyword) {
  return !t.quoted && equalsNoCase(t.text, keyword);
}

ULONG tokenize(std::string_view s, std::vector<Token>& out) {
  out.clear();
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i >= s.size()) break;
    Token t;
    if (s[i] == '"') {
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return MCIERR_INVALID_FILENAME;
      if (close + 1 < s.size() && !isBlank(s[close + 1])) return MCIERR_INVALID_FILENAME;
      // For "a b" at i = 0, close is 4: the three characters from 1 are taken and i moves to 5.
      // Two quotes in a row give an empty token; refusing it is left to the parsers.
      t.text.assign(s.substr(i + 1, close - i - 1));
      t.quoted = true;
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < s.size() && !isBlank(s[i])) {
        if (s[i] == '"') return MCIERR_INVALID_FILENAME;
        ++i;
      }
      t.text.assign(s.substr(start, i - start));
    }
    // The view may hold a NUL, but calls such as stat and mmioOpen take c_str() and would stop
    // there, seeing a shorter name.
    if (t.text.find('\0') != std::string::npos) return MCIERR_INVALID_FILENAME;
    out.push_back(std::move(t));
  }
  return 0;
}

std::optional<ULONG> parseUnsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(ch - '0');
    // Tested after each digit, so v cannot overflow 64 bits however long the text is. 4294967295
    // passes; 4294967296 fails at its last digit.
    if (v > std::numeric_limits<ULONG>::max()) return std::nullopt;
  }
  return static_cast<ULONG>(v);
}

std::optional<LONG> parseSigned(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const auto magnitude = parseUnsigned(negative ? text.substr(1) : text);
  if (!magnitude) return std::nullopt;
  // The sign is applied in 64 bits, which lets -2147483648 through while 2147483648 is refused
  // below.
  const std::int64_t v = negative ? -static_cast<std::int64_t>(*magnitude) : *magnitude;
  if (v < std::numeric_limits<LONG>::min() || v > std::numeric_limits<LONG>::max())
    return std::nullopt;
  return static_cast<LONG>(v);
}

// Errors come in a fixed order: bad quoting, empty text, unknown verb, missing device, then what
// the verb's parser finds. OPEN waveaudio ALIAS rec WAIT gives Open with openNew, alias rec and
// wait.
ULONG parseCommand(std::string_view text, Command& c) {
  std::vector<Token> tokens;
  if (ULONG rc = tokenize(text, tokens)) return rc;
  if (tokens.empty()) return MCIERR_MISSING_COMMAND_STRING;
  // Cleared first because the verb parsers read their own fields to spot repeats; a leftover alias
  // or position would look like one.
  c = Command{};
  const VerbRule* rule = nullptr;
  for (const auto& v : kVerbs) {
    if (keywordIs(tokens[0], v.name)) {
      rule = &v;
      break;
    }
  }
  if (!rule) return MCIERR_UNRECOGNIZED_COMMAND;
  c.verb = rule->verb;
  if (tokens.size() < 2) return MCIERR_MISSING_PARAMETER;
  c.device = tokens[1];
  if (c.device.text.empty()) return c.verb == Verb::Open ? MCIERR_INVALID_FILENAME
                                                         : MCIERR_INVALID_DEVICE_NAME;
  if (c.verb == Verb::Open) c.openNew = keywordIs(c.device, "WAVEAUDIO");
  // The size test above makes begin() + 2 valid, possibly as an empty range. rest is a named local
  // because Parser keeps a reference to it.
  const std::vector<Token> rest(tokens.begin() + 2, tokens.end());
  Parser p(rest);
  return rule->parse(p, c);
}

}  // namespace mci
