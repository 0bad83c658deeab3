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

// The cases go to the test by index: test discovery names each case after its parameter, and
// these texts hold line ends and bytes that are not text.
const EscapeCase kEscapeCases[] = {
    {"plain", "\"plain\""},
    {"a\"b\\c", R"("a\"b\\c")"},
    {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
    {std::string("nul\0x", 5), R"("nul\u0000x")"},
    {"\x1b[1m", R"("\u001b[1m")"},
    // UTF-8 passes through; a name in another encoding does not break the line
    {"\xe3\x83\x91\xe3\x83\xab", "\"\xe3\x83\x91\xe3\x83\xab\""},
    {"Latin-1 \xe9t\xe9", "\"Latin-1 \\ufffdt\\ufffd\""},
    {"cut \xe3\x83", "\"cut \\ufffd\\ufffd\""},
    {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
    {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
};

class JsonEscape : public ::testing::TestWithParam<size_t> {};

TEST_P(JsonEscape, KeepsEveryLineValidJson) {
  const EscapeCase& c = kEscapeCases[GetParam()];
  std::string s;
  telva::appendJsonString(s, c.in);
  EXPECT_EQ(s, c.out);
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonEscape, ::testing::Range<size_t>(0, std::size(kEscapeCases)),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return "case" + std::to_string(param.index);
                         });

}  // namespace
