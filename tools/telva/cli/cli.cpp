/*
 * Parses long and short options and the numbers, rates and positions given with them, and writes
 * help, durations and diagnostics. parseSubcommand joins a command's own options with the common
 * ones, runs parseArgs over the result, answers help, and sets the quiet flag from -q and -V. That
 * flag is shared state: reportNote and reportWarning obey it, so it takes effect only once a line
 * has been parsed. Parsers return an empty optional on bad input; the ones for plain values stay
 * silent, while parseArgs, parseSubcommand and numberOption report the cause themselves.
 */
#include "cli/cli.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace telva {

namespace {

// False at the start, so notes and warnings show until parseSubcommand or another caller of
// setQuiet changes it. reportError does not look at it.
bool quietOutput = false;

// kind goes out unescaped and carries its own ": ", so callers pass fixed texts; subject and text
// are made printable.
void writeLine(std::string_view kind, std::string_view subject, std::string_view text) {
  std::string line = "telva: ";
  line += kind;
  if (!subject.empty()) {
    line += printable(subject);
    line += ": ";
  }
  line += printable(text);
  line += '\n';
  // What was printed before a diagnostic comes before it where both reach one terminal or file,
  // though standard output is written in blocks.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Returns a pointer into the span, so the table must outlive its use.
const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
  for (const auto& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The first match wins. parseSubcommand puts a command's own options before the common ones, so a
// command that uses a common letter for itself gets its own option.
const OptionSpec* findShort(std::span<const OptionSpec> specs, char letter) {
  for (const auto& spec : specs) {
    if (spec.shortName == letter) return &spec;
  }
  return nullptr;
}

}  // namespace

// Escapes byte by byte and leaves other UTF-8 as it is. Backslashes are not doubled, so a typed
// "\n" and a real line feed look alike: the result is for reading, not for turning back.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative, fail the test against 0x20 and
    // be escaped; the cast keeps accented letters whole.
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls arrive in UTF-8 as C2 80..C2 9F; terminals act on them as on C0 ones.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += static_cast<char>(c);
      continue;
    }
    // A C1 pair is shown by its second byte alone, C2 9B as \x9B. The extra step of i matters:
    // left for the next round, that byte would pass as ordinary text.
    const auto shown = c1 ? static_cast<unsigned char>(text[++i]) : c;
    switch (shown) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\x";
        out += kHex[shown >> 4];
        out += kHex[shown & 0xF];
    }
  }
  return out;
}

void reportError(std::string_view subject, std::string_view cause) {
  writeLine("", subject, cause);
}

void reportNote(std::string_view subject, std::string_view note) {
  if (!quietOutput) writeLine("note: ", subject, note);
}

void reportWarning(std::string_view subject, std::string_view text) {
  if (!quietOutput) writeLine("warning: ", subject, text);
}

void setQuiet(bool on) { quietOutput = on; }
bool quiet() { return quietOutput; }

void printHelp(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Speaks only for what was printed before the call, so it belongs after a command's last output.
// ferror catches a write that failed earlier even if this flush succeeds; errno is then still 0
// from the reset and the message names no cause. The message is built before reportError flushes
// stdout again, so errno is still the one from here.
bool standardOutputWritten() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  reportError("standard output", std::string("write error") +
                                     (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  return false;
}

bool ParsedArgs::has(std::string_view name) const {
  for (const auto& [n, v] : options) {
    if (n == name) return true;
  }
  return false;
}

// A flag, or an option whose joined value was left out, gives an empty string; nullopt means the
// option is absent.
std::optional<std::string> ParsedArgs::value(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : options) {
    if (n == name) found = v;  // the last one given wins, as in most tools
  }
  return found;
}

// Short options are stored under their long names, so has and value need only those. options and
// places grow together, one entry each per option, and a malformed line returns neither.
std::optional<ParsedArgs> parseArgs(std::span<const std::string> args,
                                    std::span<const OptionSpec> specs) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test makes "-" and an empty word positional; after "--" every word is.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Tested before the table is searched, so a spec with the letter h would not be reached by a
    // plain "-h". Parsing goes on, and a later error outweighs the help.
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    std::string name;
    std::optional<std::string> inlineValue;
    const OptionSpec* spec = nullptr;
    if (arg.rfind("--", 0) != 0) {
      spec = findShort(specs, arg[1]);
      // Flags can't be bundled: "-qD" is refused as unknown, not read as -q and -D. Letters after
      // the first are accepted only as a value, as in "-r8000".
      if (spec == nullptr || (!spec->takesValue && !spec->joinedValueOnly && arg.size() > 2)) {
        reportError("", "unknown option " + arg + " (try --help)");
        return std::nullopt;
      }
      if (arg.size() > 2) inlineValue = arg.substr(2);
      name = spec->name;
    } else {
      name = arg.substr(2);
      // Split at the first '=', so a value may hold more of them. "--rate=" gives an empty value,
      // which is not the same as none.
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      spec = findSpec(specs, name);
      if (spec == nullptr) {
        reportError("", "unknown option --" + name + " (try --help)");
        return std::nullopt;
      }
    }
    // Noted before a separate value is consumed; such a value never enters positional, so it does
    // not shift the count. For "-r 8000 in.wav -r 16000 out.wav" the places are 0 and 1.
    parsed.places.push_back(parsed.positional.size());
    // Must come before the takesValue test, which would refuse "--verbose=3". The next word is
    // never taken, so in "-V 3" the 3 becomes positional.
    if (spec->joinedValueOnly) {
      parsed.options.emplace_back(name, inlineValue.value_or(""));
      continue;
    }
    // Only the long form can bring a value this far, as in "--quiet=1"; "-q1" was refused above.
    if (!spec->takesValue) {
      if (inlineValue) {
        reportError("", "--" + name + " takes no value");
        return std::nullopt;
      }
      parsed.options.emplace_back(name, "");
      continue;
    }
    if (inlineValue) {
      parsed.options.emplace_back(name, *inlineValue);
    } else if (i + 1 < args.size()) {
      // Taken without a look at its first character, so negative numbers work as values, but so
      // does a following option.
      parsed.options.emplace_back(name, args[++i]);
    } else {
      reportError("", "--" + name + " needs a value");
      return std::nullopt;
    }
  }
  return parsed;
}

namespace {

constexpr OptionSpec kCommonSpecs[] = {
    {"quiet", false, 'q'},
    {"verbose", false, 'V', true},
    {"no-dither", false, 'D'},
};

}  // namespace

// done is set only when nothing is returned. The quiet flag changes only on success: after help or
// a malformed line it stays as it was.
std::optional<ParsedArgs> parseSubcommand(std::span<const std::string> args,
                                          std::span<const OptionSpec> own, std::string_view help,
                                          Exit& done) {
  std::vector<OptionSpec> specs(own.begin(), own.end());
  for (const auto& common : kCommonSpecs) {
    // A command that defines a common option by name replaces the common entry, with its own
    // letter and value rules.
    if (findSpec(own, common.name) == nullptr) specs.push_back(common);
  }
  auto parsed = parseArgs(args, specs);
  if (!parsed) {
    done = Exit::Usage;
    return std::nullopt;
  }
  if (parsed->help) {
    printHelp(help);
    done = Exit::Ok;
    return std::nullopt;
  }
  bool silent = parsed->has("quiet");
  // A bare "-V" is stored as an empty string and sets no level. Only the last one counts, so "-V1
  // -V3" is not silent, and a faulty level before the last goes unnoticed.
  if (const auto level = parsed->value("verbose"); level && !level->empty()) {
    const auto n = parseUnsigned(*level, 0, 6);
    if (!n) {
      reportError("", "-V" + *level + ": give a verbosity level from 0 to 6");
      done = Exit::Usage;
      return std::nullopt;
    }
    // Either option can silence but neither can undo the other: "-q -V3" stays quiet.
    silent = silent || *n <= 1;
  }
  // Set even when false, so quiet does not carry over from an earlier line.
  setQuiet(silent);
  return parsed;
}

// Accepts digits only, from the first character to the last: from_chars skips no leading blanks,
// the end check refuses "12k", and ec catches numbers beyond 64 bits.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t low,
                                           std::uint64_t high) {
  std::uint64_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// For "44.1k" the whole part 44 gives 44000 and the fraction 1 adds 100, so 44100. Without a k the
// text must be whole Hz, so "44100.5" is refused.
std::optional<std::uint64_t> parseRate(std::string_view text, std::uint64_t high) {
  if (text.empty() || (text.back() != 'k' && text.back() != 'K'))
    return parseUnsigned(text, 1, high);
  text.remove_suffix(1);
  // Up to three decimals of kHz are whole Hz; the digits are counted, never rounded.
  const auto dot = text.find('.');
  // Without a dot, find gives npos and substr takes the whole text, so "8k" leaves "8" and an
  // empty fraction.
  const std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  while (fraction.size() > 3 && fraction.back() == '0') fraction.remove_suffix(1);
  // Zeros past the third place are gone by now: "44.1000k" passes, "44.1001k" does not. The digit
  // check also stops a second dot and protects the subtraction of '0' below.
  if (fraction.size() > 3 || fraction.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // The limit high / 1000 keeps the multiplication below from passing high. An empty whole part
  // counts as 0, so ".5k" is 500, while a lone "k" is refused on the next line.
  const auto kilo = parseUnsigned(whole.empty() ? "0" : whole, 0, high / 1000);
  if (!kilo || (whole.empty() && fraction.empty())) return std::nullopt;
  std::uint64_t hz = *kilo * 1000;
  std::uint64_t scale = 100;
  // The scale runs 100, 10, 1: "8.05k" adds 0 and then 5 * 10, giving 8050.
  for (char digit : fraction) {
    hz += static_cast<std::uint64_t>(digit - '0') * scale;
    scale /= 10;
  }
  // The fraction can still lift the rate past high, and "0k" comes to 0, so the range is checked
  // again.
  if (hz < 1 || hz > high) return std::nullopt;
  return hz;
}

// The plus is removed by hand because from_chars accepts only a minus. "+-5" and "++5" are
// refused; a value outside 32 bits sets ec.
std::optional<std::int32_t> parseSigned32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// "12", "12.25", ".5": a non-negative decimal, no sign, no exponent.
std::optional<double> decimal(std::string_view text) {
  // Checked before from_chars, which would also accept "inf", "nan", "1e5" and a minus.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text == ".") {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The caller must look at unit first: count is filled for samples and bytes, seconds for times,
// and the other one stays 0. "1:02:03.5" runs through the totals 1, 62 and 3723.5.
std::optional<Position> parsePosition(std::string_view text) {
  Position p;
  p.text = std::string(text);
  // The suffix decides before any colon is looked for, so "1:30s" is refused as a count.
  if (!text.empty() && (text.back() == 'b' || text.back() == 's')) {
    // A count, never a fraction: a sample or a byte is the smallest step there is.
    const auto count = parseUnsigned(text.substr(0, text.size() - 1), 0, UINT64_MAX);
    if (!count) return std::nullopt;
    p.unit = text.back() == 'b' ? Position::Unit::Bytes : Position::Unit::Samples;
    p.count = *count;
    return p;
  }
  // [[h:]m:]s, each part before the seconds a whole number, the minutes and seconds below 60
  // when something stands before them.
  double total = 0;
  int parts = 0;
  while (true) {
    const auto colon = text.find(':');
    const std::string_view part = text.substr(0, colon);
    if (colon == std::string_view::npos) {
      const auto seconds = decimal(part);
      // Seconds standing alone may pass 60: "90" is valid, "1:60" is not.
      if (!seconds || (parts > 0 && *seconds >= 60)) return std::nullopt;
      total = total * 60 + *seconds;
      break;
    }
    // Only the first field is free of the limit of 59, so "90:00" is an hour and a half while
    // "1:60:00" is refused. The count of parts stops a fourth field.
    const auto whole = parseUnsigned(part, 0, parts > 0 ? 59 : UINT64_MAX);
    if (!whole || ++parts > 2) return std::nullopt;
    total = total * 60 + static_cast<double>(*whole);
    text.remove_prefix(colon + 1);
  }
  if (!std::isfinite(total)) return std::nullopt;
  p.seconds = total;
  return p;
}

std::string formatDuration(std::uint64_t frames, std::uint64_t rate) {
  if (rate == 0) return "?";
  // Hundredths, rounded as SoX rounds them, counted in whole numbers so nothing wraps.
  const std::uint64_t whole = frames / rate;
  // Half the rate added before the division rounds to the nearest: 12345 frames at 8000 leave
  // 4345, and 438500 / 8000 gives 54, shown as 00:00:01.54.
  std::uint64_t hundredths = ((frames % rate) * 100 + rate / 2) / rate;
  std::uint64_t seconds = whole;
  // Rounding can reach a full second: 44099 frames at 44100 give 100 hundredths, which would print
  // as ".100" without this carry. It must come before the seconds are split into hours and
  // minutes.
  if (hundredths == 100) {
    hundredths = 0;
    ++seconds;
  }
  char text[64];
  // The casts match %llu, since uint64_t is unsigned long on some platforms.
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(hundredths));
  return text;
}

// Callers must tell two cases apart: an absent option gives the fallback, not checked against the
// range, while an empty result means the error is already reported.
std::optional<std::uint64_t> numberOption(const ParsedArgs& args, std::string_view name,
                                          std::uint64_t low, std::uint64_t high,
                                          std::uint64_t fallback) {
  const auto text = args.value(name);
  if (!text) return fallback;
  const auto value = parseUnsigned(*text, low, high);
  if (!value) {
    reportError("", "--" + std::string(name) + " " + *text + ": not a whole number from " +
                        std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

}  // namespace telva
