// The command line: options, numbers, exit codes and the one-line error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telva {

// What the process tells its caller. Documented in `telva --help`; scripts rely on them.
enum class Exit : int {
  Ok = 0,
  Failed = 1,        // a file could not be opened, read or written; a device command failed
  Usage = 2,         // unknown subcommand, option, key or preset; a value out of range
  Refused = 3,       // the target is the source itself (also through a link)
  Interrupted = 130  // stopped by a signal; a partial target was removed
};

inline int code(Exit e) { return static_cast<int>(e); }

// A text as it may go to a terminal: control characters (C0, DEL and UTF-8 C1) as \n, \t, \r
// or \xHH. A name can then neither move the cursor nor break the one-line-per-error rule.
std::string printable(std::string_view text);

// "telva: SUBJECT: CAUSE" on stderr, one line, both made printable. Subject is usually a file
// name; empty leaves it out.
void reportError(std::string_view subject, std::string_view cause);
// Notes and warnings are left out under -q; errors never are.
void reportNote(std::string_view subject, std::string_view note);
// "telva: warning: SUBJECT: TEXT": the job goes on, but its result may not be what was meant.
void reportWarning(std::string_view subject, std::string_view text);
void setQuiet(bool on);
bool quiet();
// What every subcommand's --help says of the options all of them take (a literal, so that it
// joins the help texts at compile time).
#define TELVA_COMMON_OPTIONS_HELP                                                      \
  "  -q, --quiet         no notes, warnings or progress; errors only\n"                \
  "  -V[LEVEL]           SoX's verbosity: -V0 and -V1 are -q, others change nothing\n" \
  "  -D, --no-dither     accepted: telva never dithers\n"
// A help text on stdout.
void printHelp(std::string_view text);
// Flushes stdout; false, with the error line, when some of what was printed there was lost.
bool standardOutputWritten();

struct OptionSpec {
  std::string_view name;  // without the leading dashes
  bool takesValue;
  char shortName = 0;  // "-r 8000" for "--rate 8000", as SoX users write it; 0: none
  // A value only when joined to the option ("-V3", "--verbose=3"): "-V" alone takes none.
  bool joinedValueOnly = false;
};

// A parsed command line of one subcommand: positional words and options in the order given.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  // For each option, how many positional words came before it: options before IN describe IN,
  // options after it describe OUT.
  std::vector<std::size_t> places;
  bool help = false;

  bool has(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
};

// Accepts "--name value", "--name=value", "-x value", "-xvalue", "-h"/"--help", and "--" before
// names that start with a dash. Returns nothing and reports on stderr when the line is malformed.
std::optional<ParsedArgs> parseArgs(std::span<const std::string> args,
                                    std::span<const OptionSpec> specs);

// A subcommand's line, with --help answered here, and the options every command takes as SoX
// does: -q (notes, warnings and progress left out), -V[LEVEL] (0 and 1 as -q) and -D (no
// dither: telva never dithers). Nothing means the subcommand is done and
// returns `done` (Ok after the help, Usage after a malformed line).
std::optional<ParsedArgs> parseSubcommand(std::span<const std::string> args,
                                          std::span<const OptionSpec> specs, std::string_view help,
                                          Exit& done);

// A whole unsigned decimal number in [low, high]; nothing for anything else ("12k", "-1", "").
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t low,
                                           std::uint64_t high);
// A sample rate as SoX takes one: 8000, 8k, 44.1k (a k multiplies by 1000; the result must be
// whole), in [1, high].
std::optional<std::uint64_t> parseRate(std::string_view text, std::uint64_t high);
// A whole signed decimal number that fits 32 bits, optional sign.
std::optional<std::int32_t> parseSigned32(std::string_view text);

// A position in a file as SoX reads one: "1.5" or "2" (seconds), "01:30", "00:01.500" or
// "1:00:00" (time), "4000s" (samples, i.e. frames); and, of our own, "88200b" (bytes of the data,
// as the analyzer counts them). The text as typed is kept for the messages.
struct Position {
  enum class Unit { Seconds, Samples, Bytes };
  Unit unit = Unit::Seconds;
  std::uint64_t count = 0;  // samples or bytes
  double seconds = 0;
  std::string text;
};
// The forms above in a few words, for the error that refuses a position.
inline constexpr std::string_view kPositionForms =
    "time: 1.5, 90, 01:30, 1:00:00.5; samples: 4000s; bytes: 16000b";
std::optional<Position> parsePosition(std::string_view text);

// A length as SoX shows one: "hh:mm:ss.ss" (hours as many digits as they need).
std::string formatDuration(std::uint64_t frames, std::uint64_t rate);

// Reads an option as a number in a range; reports "--NAME: ..." and returns nothing when it is
// not. Missing options give the fallback.
std::optional<std::uint64_t> numberOption(const ParsedArgs& args, std::string_view name,
                                          std::uint64_t low, std::uint64_t high,
                                          std::uint64_t fallback);

}  // namespace telva
