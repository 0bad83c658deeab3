#include "cli.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr std::array<telva::OptionSpec, 3> kSpecs{telva::OptionSpec{"rate", true},
                                                  telva::OptionSpec{"json", false},
                                                  telva::OptionSpec{"to", true}};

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
  const std::vector<std::vector<std::string>> bad{
      {"--unknown"}, {"-x"}, {"--rate"}, {"--json=1"}, {"file", "--to"}};
  for (const auto& args : bad) EXPECT_FALSE(parse(args)) << args.front();
}

TEST(ParseArgs, LastValueOfARepeatedOptionWins) {
  const auto p = parse({"--rate", "1", "--rate", "2"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("rate"), "2");
}

TEST(ParseUnsigned, WholeNumbersInRangeOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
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
  EXPECT_EQ(telva::parseSigned32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(telva::parseSigned32("2147483648"));
  EXPECT_FALSE(telva::parseSigned32("+-1"));
  EXPECT_FALSE(telva::parseSigned32("1.5"));
  EXPECT_FALSE(telva::parseSigned32(""));
}

// Names reach the terminal in error lines: no byte of theirs may act on it or end the line.
TEST(Printable, EscapesControlCharactersOnly) {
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
