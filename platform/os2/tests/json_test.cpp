// JSON string literals: every text, whatever its bytes, gives a valid literal that reads back
// as the text.
#include <gtest/gtest.h>

#include <string>

#include "os2/json.h"

namespace {

TEST(JsonString, KeepsEveryLiteralValidJson) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
      {"\b\f", R"("\b\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b[1m", R"("\u001b[1m")"},
      {"del\x7f", R"("del\u007f")"},
      {"/ stays", "\"/ stays\""},
      // UTF-8 passes through; a name in another encoding does not break the line
      {"\xe3\x83\x91\xe3\x83\xab", "\"\xe3\x83\x91\xe3\x83\xab\""},
      {"Latin-1 \xe9t\xe9", "\"Latin-1 \\ufffdt\\ufffd\""},
      {"cut \xe3\x83", "\"cut \\ufffd\\ufffd\""},
      {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string s = "x";  // appends, never replaces
    os2::appendJsonString(s, cases[i].in);
    EXPECT_EQ(s, "x" + cases[i].out) << "case " << i;
  }
}

}  // namespace
