/*
 * Splits a command line into positional words and long options, turns option texts into
 * range-checked numbers, and writes help to stdout and diagnostics to stderr. parseSubcommand runs
 * parseArgs, which looks names up in the caller's OptionSpec table, and settles help and malformed
 * lines through the exit code it hands back. Commands then read the result through has, value and
 * numberOption. A failure travels as an empty optional: parseArgs and numberOption report the
 * cause first, while parseUnsigned and parseSigned32 stay silent and leave the message to their
 * caller.
 */
#include "cli.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace telva {

namespace {

// kind is written as it stands and brings its own ": ", so it must be a fixed text; subject and
// text go through printable. With "note: ", "a.wav" and "empty" the line is "telva: note: a.wav:
// empty".
void writeLine(std::string_view kind, std::string_view subject, std::string_view text) {
  std::string line = "telva: ";
  line += kind;
  if (!subject.empty()) {
    line += printable(subject);
    line += ": ";
  }
  line += printable(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The pointer leads into the caller's table and is good only as long as that table lives.
const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
  for (const auto& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed: without the cast, bytes from 0x80 up would compare as negative and UTF-8
    // letters would be escaped.
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls arrive in UTF-8 as C2 80..C2 9F; terminals act on them as on C0 ones.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += static_cast<char>(c);
      continue;
    }
    // Stepping over the C2 byte shows the pair as one escape, C2 85 as \x85, and keeps its second
    // byte from being copied raw on the next round.
    const auto shown = c1 ? static_cast<unsigned char>(text[++i]) : c;
    switch (shown) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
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
  writeLine("note: ", subject, note);
}

void reportWarning(std::string_view subject, std::string_view text) {
  writeLine("warning: ", subject, text);
}

void printHelp(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool ParsedArgs::has(std::string_view name) const {
  for (const auto& [n, v] : options) {
    if (n == name) return true;
  }
  return false;
}

// An option without a value is found as an empty string, so only nullopt means it was not given.
std::optional<std::string> ParsedArgs::value(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : options) {
    if (n == name) found = v;  // the last one given wins, as in most tools
  }
  return found;
}

std::optional<ParsedArgs> parseArgs(std::span<const std::string> args,
                                    std::span<const OptionSpec> specs) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word are positional, and so is everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help is only noted here and parsing goes on, so a malformed word later in the line still
    // makes it fail.
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      reportError("", "unknown option " + arg + " (try --help)");
      return std::nullopt;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> inlineValue;
    // The first '=' splits, so "--a=b=c" gives a the value "b=c". The value is copied before
    // resize cuts it off.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = findSpec(specs, name);
    if (spec == nullptr) {
      reportError("", "unknown option --" + name + " (try --help)");
      return std::nullopt;
    }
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
      // The next word is taken whatever it looks like, so "--gain -3" gives "-3".
      parsed.options.emplace_back(name, args[++i]);
    } else {
      reportError("", "--" + name + " needs a value");
      return std::nullopt;
    }
  }
  return parsed;
}

// done is written only when nothing is returned; after a parsed line it keeps the caller's value.
std::optional<ParsedArgs> parseSubcommand(std::span<const std::string> args,
                                          std::span<const OptionSpec> specs, std::string_view help,
                                          Exit& done) {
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
  return parsed;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t low,
                                           std::uint64_t high) {
  std::uint64_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so "12k" ends early and is refused; a
  // number too large for 64 bits sets ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// from_chars reads a minus but no plus, so the plus is taken off first. The check after it keeps
// "+-5" from passing as -5.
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

// The fallback is returned without a range check. Nothing comes back only after an error was
// reported.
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
