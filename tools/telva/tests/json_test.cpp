#include "json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, PlacesCommasBetweenKeysAndArrayItems) {
  telva::JsonWriter w;
  w.beginObject();
  w.key("a").number(1);
  w.key("b").beginArray().string("x").string("y").endArray();
  w.key("c").null();
  w.key("d").beginObject().key("e").boolean(false).endObject();
  w.key("f").number(-5);
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":1,"b":["x","y"],"c":null,"d":{"e":false},"f":-5})");
}

TEST(JsonWriter, EmptyContainers) {
  telva::JsonWriter w;
  w.beginObject().key("list").beginArray().endArray().key("o").beginObject().endObject().endObject();
  EXPECT_EQ(w.text(), R"({"list":[],"o":{}})");
}

struct EscapeCase {
  std::string in;
  std::string out;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.out; }

class JsonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscape, KeepsEveryLineValidJson) {
  std::string s;
  telva::appendJsonString(s, GetParam().in);
  EXPECT_EQ(s, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonEscape,
    ::testing::Values(EscapeCase{"plain", "\"plain\""},
                      EscapeCase{"a\"b\\c", R"("a\"b\\c")"},
                      EscapeCase{"line\nbreak\ttab", R"("line\nbreak\ttab")"},
                      EscapeCase{std::string("nul\0x", 5), R"("nul\u0000x")"},
                      EscapeCase{"\x1b[1m", R"("\u001b[1m")"},
                      // UTF-8 passes through; a name in another encoding does not break the line
                      EscapeCase{"\xe3\x83\x91\xe3\x83\xab", "\"\xe3\x83\x91\xe3\x83\xab\""},
                      EscapeCase{"Latin-1 \xe9t\xe9", "\"Latin-1 \\ufffdt\\ufffd\""},
                      EscapeCase{"cut \xe3\x83", "\"cut \\ufffd\\ufffd\""},
                      EscapeCase{"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
                      EscapeCase{"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
