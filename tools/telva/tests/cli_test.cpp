/*
 * Pins down how the command-line helpers read and print text: the argument splitter, the parsers
 * for whole numbers, positions and rates, and the formatters for names and durations. The argument
 * tests mostly go through parse(), which binds one shared option list. The rest are mostly tables
 * of input and expected result, where an empty optional means the text must be refused. Each
 * failure names its case, by a trace, a streamed text or the compared values.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

namespace {

// The fields are the name, whether a value is needed and the optional letter. Only rate and quiet
// have a letter, and the malformed lines below count on "x" being unknown both as a letter and as
// a name.
constexpr std::array<telva::OptionSpec, 4> kSpecs{
    telva::OptionSpec{"rate", true, 'r'}, telva::OptionSpec{"json", false},
    telva::OptionSpec{"to", true}, telva::OptionSpec{"quiet", false, 'q'}};

std::optional<telva::ParsedArgs> parse(std::vector<std::string> args) {
  return telva::parseArgs(args, kSpecs);
}

TEST(ParseArgs, ValuesInBothFormsAndPositionalsInOrder) {
  const auto p = parse({"in.raw", "--rate", "22050", "out.wav", "--to=100", "--json"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->positional, (std::vector<std::string>{"in.raw", "out.wav"}));
  EXPECT_EQ(p->value("rate"), "22050");
  EXPECT_EQ(p->value("to"), "100");
  EXPECT_TRUE(p->has("json"));
  EXPECT_FALSE(p->help);
}

TEST(ParseArgs, DoubleDashEndsOptionsSoNamesMayStartWithADash) {
  // Neither word after "--" may act as an option, even though both would be known ones before it.
  const auto p = parse({"--", "--rate", "-h"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->positional, (std::vector<std::string>{"--rate", "-h"}));
  EXPECT_FALSE(p->has("rate"));
  EXPECT_FALSE(p->help);
}

TEST(ParseArgs, LoneDashIsAName) {
  const auto p = parse({"-"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->positional, (std::vector<std::string>{"-"}));
}

TEST(ParseArgs, RefusesMalformedLines) {
  // These break different rules: an unknown name or letter, a missing value at the end of the line
  // (--rate, --to, -r), and a value given to an option that takes none (--json=1). In "-qx", q
  // takes no value and x is no option.
  const std::vector<std::vector<std::string>> bad{
      {"--unknown"}, {"-x"}, {"--rate"}, {"--json=1"}, {"file", "--to"}, {"-qx"}, {"-r"}};
  for (const auto& args : bad) EXPECT_FALSE(parse(args)) << args.front();
}

// SoX's habit: the letters, and where an option stands says which file it describes.
TEST(ParseArgs, ShortFormsAndTheirPlaceAmongTheFiles) {
  const auto p = parse({"-r", "8000", "-q", "in.raw", "-r48000", "out.wav", "--to", "4"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->positional, (std::vector<std::string>{"in.raw", "out.wav"}));
  // An ASSERT, because the lines below index into options and must not run past its end.
  ASSERT_EQ(p->options.size(), 4u);
  EXPECT_EQ(p->options[0], (std::pair<std::string, std::string>{"rate", "8000"}));
  EXPECT_EQ(p->options[2], (std::pair<std::string, std::string>{"rate", "48000"}));
  // A place is the number of file names read before the option: -r 8000 and -q come before in.raw
  // (0, 0), -r48000 after one name (1), --to after two (2).
  EXPECT_EQ(p->places, (std::vector<std::size_t>{0, 0, 1, 2}));
  EXPECT_TRUE(p->has("quiet"));
}

// SoX's -V takes its level only joined to it: "-V3", or "-V" alone, never the next word.
TEST(ParseArgs, JoinedValueOnlyOptions) {
  constexpr telva::OptionSpec specs[] = {{"verbose", false, 'V', true}};
  // In the second case the 3 becomes a file name and the value stays empty. In the third "=" joins
  // the value to the long form.
  for (const auto& [args, value, positional] :
       {std::tuple{std::vector<std::string>{"-V3", "f"}, "3", 1u},
        std::tuple{std::vector<std::string>{"-V", "3"}, "", 1u},
        std::tuple{std::vector<std::string>{"--verbose=0"}, "0", 0u}}) {
    const auto p = telva::parseArgs(args, specs);
    ASSERT_TRUE(p) << args.front();
    EXPECT_EQ(p->value("verbose"), value) << args.front();
    EXPECT_EQ(p->positional.size(), positional) << args.front();
  }
}

TEST(ParseArgs, LastValueOfARepeatedOptionWins) {
  // Both uses stay in options, as the test of short forms shows; value() picks the later one.
  const auto p = parse({"--rate", "1", "--rate", "2"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("rate"), "2");
}

TEST(ParseUnsigned, WholeNumbersInRangeOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // Here {} is an empty optional, meaning refused, and not the number 0. The upper limit itself is
  // accepted and one more is not.
  const Case cases[] = {{"0", 0},          {"44100", 44100}, {"4294967295", 4294967295u},
                        {"4294967296", {}}, {"", {}},         {"-1", {}},
                        {"+5", {}},         {"12k", {}},      {" 7", {}},
                        {"0x10", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(telva::parseUnsigned(c.text, 0, 0xFFFFFFFF), c.value) << c.text;
  }
  EXPECT_FALSE(telva::parseUnsigned("3", 4, 32));
  EXPECT_FALSE(telva::parseUnsigned("33", 4, 32));
}

TEST(ParseSigned32, SignsAndLimits) {
  EXPECT_EQ(telva::parseSigned32("-42"), -42);
  EXPECT_EQ(telva::parseSigned32("+17"), 17);
  // The lowest value has no positive counterpart in 32 bits, so reading the digits into an int32
  // and negating afterwards would not do.
  EXPECT_EQ(telva::parseSigned32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(telva::parseSigned32("2147483648"));
  EXPECT_FALSE(telva::parseSigned32("+-1"));
  EXPECT_FALSE(telva::parseSigned32("1.5"));
  EXPECT_FALSE(telva::parseSigned32(""));
}

// Names reach the terminal in error lines: no byte of theirs may act on it or end the line.
TEST(Printable, EscapesControlCharactersOnly) {
  // A control is shown by its code point, so the two bytes C2 9B become the single \x9B, while C2
  // A0 lies just past the C1 range and stays. Backslashes are not doubled, so the shown text
  // cannot be turned back into the name with certainty. The nul case passes its length, since a
  // plain literal would end at the nul.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.wav", "plain name.wav"},
      {"テスト.pcm", "テスト.pcm"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"del\x7f", "del\\x7F"},
      {"csi\xc2\x9b", "csi\\x9B"},           // C1 control in UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},       // not a control
      {"back\\slash", "back\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(telva::printable(text), shown) << shown;
}

}  // namespace

TEST(ParsePosition, AsSoxReadsThemWithBytesOnlyBySuffix) {
  using Unit = telva::Position::Unit;
  struct Case {
    const char* text;
    bool ok;
    Unit unit;
    std::uint64_t count;
    double seconds;
  };
  // Count is filled for bytes and samples, seconds for times, and the other stays 0. "1:00:02" is
  // 3600 + 2 = 3602. The first field may exceed 59 ("90:00" is 5400), but one after a colon may
  // not ("1:60").
  const Case cases[] = {
      {"88200b", true, Unit::Bytes, 88200, 0},
      {"4", true, Unit::Seconds, 0, 4},
      {"1.5", true, Unit::Seconds, 0, 1.5},
      {"1000s", true, Unit::Samples, 1000, 0},
      {"0s", true, Unit::Samples, 0, 0},
      {"00:01.500", true, Unit::Seconds, 0, 1.5},
      {"1:00:02", true, Unit::Seconds, 0, 3602},
      {"90:00", true, Unit::Seconds, 0, 5400},
      {".25", true, Unit::Seconds, 0, 0.25},
      {"999999999999999s", true, Unit::Samples, 999999999999999, 0},
      {"18446744073709551615b", true, Unit::Bytes, UINT64_MAX, 0},
      {"18446744073709551616b", false, Unit::Bytes, 0, 0},  // past 64 bits: refused, not wrapped
      {"1.5s", false, Unit::Seconds, 0, 0},
      {"1:60", false, Unit::Seconds, 0, 0},
      {"1:2:3:4", false, Unit::Seconds, 0, 0},
      {"-1", false, Unit::Seconds, 0, 0},
      {"1e3", false, Unit::Seconds, 0, 0},
      {"b", false, Unit::Seconds, 0, 0},
      {"", false, Unit::Seconds, 0, 0},
      {"1..2", false, Unit::Seconds, 0, 0},
      {"s", false, Unit::Seconds, 0, 0},
      {"1:", false, Unit::Seconds, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = telva::parsePosition(c.text);
    ASSERT_EQ(p.has_value(), c.ok);
    // For refused texts the unit and numbers in the table are only fillers.
    if (!p) continue;
    EXPECT_EQ(p->unit, c.unit);
    EXPECT_EQ(p->count, c.count);
    EXPECT_DOUBLE_EQ(p->seconds, c.seconds);
    EXPECT_EQ(p->text, c.text);
  }
}

TEST(FormatDuration, AsSoxShowsALength) {
  struct Case {
    std::uint64_t frames, rate;
    const char* shown;
  };
  // Rounding to hundredths must carry: 44099 / 44100 is 0.99998 s and shows as 1.00. The largest
  // count at rate 1 is 5124095576030431 hours and 15 seconds, so hours may grow past two digits
  // and no step may overflow. A rate of 0 gives "?" instead of a division.
  const Case cases[] = {
      {88200, 44100, "00:00:02.00"},
      {4000, 8000, "00:00:00.50"},
      {44099, 44100, "00:00:01.00"},
      {3600 * 48000 + 1, 48000, "01:00:00.00"},
      {0, 44100, "00:00:00.00"},
      {UINT64_MAX, 1, "5124095576030431:00:15.00"},
      {7, 0, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(telva::formatDuration(c.frames, c.rate), c.shown);
}

TEST(ParseRate, AsSoxTakesThem) {
  // The result must be a whole number of hertz: "22.0500k" is exactly 22050, but "44.1005k" would
  // be 44100.5 and is refused. The limit applies after the multiplication by 1000.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"8000", 8000},
      {"8k", 8000},
      {"44.1k", 44100},
      {"11.025k", 11025},
      {"22.0500k", 22050},
      {"0.5k", 500},
      {".5k", 500},
      {"768k", 768000},
      {"4294967.295k", 4294967295u},
      {"4294967.296k", std::nullopt},
      {"44.1005k", std::nullopt},
      {"k", std::nullopt},
      {"8.k", std::nullopt},
      {"0k", std::nullopt},
      {"0", std::nullopt},
      {"-8k", std::nullopt},
      {"8kk", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(telva::parseRate(text, 0xFFFFFFFF), want) << text;
}
