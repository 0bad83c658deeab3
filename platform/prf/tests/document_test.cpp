// How names and values are written into lines and read back, and what a damaged file parses to.
#include <gtest/gtest.h>

#include <string>

#include "document.h"

using namespace prf::detail;
using namespace std::string_literals;

namespace {

Bytes text(const std::string& s) { return s + '\0'; }

struct ValueCase {
  const char* what;
  Bytes value;
  bool plain;  // written as it reads
};

const ValueCase kValueCases[] = {
    {"ordinary text", text("44100"), true},
    {"empty text", text(""), true},
    {"UTF-8 text", text("PCMオーディオ"), true},
    {"text with inner blanks", text("LINE IN"), true},
    {"leading blank", text(" 17"), false},
    {"trailing blank", text("17 "), false},
    {"equals sign", text("a=b"), false},
    {"line end", text("one\ntwo"), false},
    {"carriage return", text("one\r"), false},
    {"tab", text("a\tb"), false},
    {"looks like the marker", text("hex:41"), false},
    {"not UTF-8", text("\x93\xfa\x96\x7b"), false},
    {"overlong UTF-8", text("\xc0\xaf"), false},
    {"binary without NUL", Bytes("\x01\x02\x00\xff", 4), false},
    {"NUL inside", Bytes("a\0b\0", 4), false},
    {"zero length", Bytes(), false},
};

TEST(ProfileDocument, ValuesRoundTripThroughTheirLineForm) {
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(c.what);
    const std::string line = encodeValue(c.value);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line == std::string(c.value.c_str()), c.plain) << line;
    const auto back = decodeValue(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.value);

    Document doc;
    doc.set("APP", "KEY", c.value);
    const Document reread = parse(serialize(doc));
    const Entry* e = reread.find("APP", "KEY");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, c.value);
  }
}

TEST(ProfileDocument, AwkwardNamesRoundTrip) {
  const char* names[] = {"STPM_SettingsPage:7", "with]bracket", "[bracketed", ";semicolon", "#hash",
                         "a=b", " blank", "hex:41", "あ", ""};
  for (const char* app : names) {
    for (const char* key : names) {
      SCOPED_TRACE(std::string(app) + " / " + key);
      Document doc;
      doc.set(app, key, text("v"));
      const Document reread = parse(serialize(doc));
      const Entry* e = reread.find(app, key);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->value, text("v"));
    }
  }
}

struct DamageCase {
  const char* what;
  std::string file;
  const char* intactKey;     // still reads (or null)
  const char* damagedKey;    // reads as missing (or null)
  const char* keptLine;      // survives a rewrite verbatim (or null)
};

const DamageCase kDamageCases[] = {
    {"truncated inside a hex value", "[A]\nGOOD=1\nBIN=hex:0102F", "GOOD", "BIN", "BIN=hex:0102F"},
    {"bad hex digits", "[A]\nGOOD=1\nBIN=hex:zz\n", "GOOD", "BIN", "BIN=hex:zz"},
    {"line without equals", "[A]\nGOOD=1\nnonsense line\n", "GOOD", nullptr, "nonsense line"},
    {"comment", "; written by hand\n[A]\nGOOD=1\n", "GOOD", nullptr, "; written by hand"},
    {"broken header hides its keys", "[A]\nGOOD=1\n[B\nLOST=2\n", "GOOD", "LOST", "LOST=2"},
    {"binary garbage", "\x7f" "ELF\x02\x01\x01\0\0\0[A\xff]\n=\n\x01\x02"s, nullptr, nullptr,
     "\x7f" "ELF\x02\x01\x01"},
    {"truncated header", "[A]\nGOOD=1\n[A", "GOOD", nullptr, "[A"},
};

TEST(ProfileDocument, DamagedFilesReadAsMissingKeysAndKeepTheirLines) {
  for (const auto& c : kDamageCases) {
    SCOPED_TRACE(c.what);
    Document doc = parse(c.file);
    if (c.intactKey != nullptr) {
      EXPECT_NE(doc.find("A", c.intactKey), nullptr);
    }
    if (c.damagedKey != nullptr) {
      EXPECT_EQ(doc.find("A", c.damagedKey), nullptr);
      EXPECT_EQ(doc.find("B", c.damagedKey), nullptr);
    }
    doc.set("A", "NEW", text("x"));
    const std::string out = serialize(doc);
    if (c.keptLine != nullptr) {
      EXPECT_NE(out.find(c.keptLine), std::string::npos) << out;
    }
    EXPECT_NE(parse(out).find("A", "NEW"), nullptr);
  }
}

TEST(ProfileDocument, RepeatedKeysAndSectionsReadTheFirstAndWriteOne) {
  Document doc = parse("[A]\nK=1\n[B]\nX=9\n[A]\nK=2\nL=3\n");
  ASSERT_NE(doc.find("A", "K"), nullptr);
  EXPECT_EQ(doc.find("A", "K")->value, text("1"));
  EXPECT_NE(doc.find("A", "L"), nullptr);
  EXPECT_TRUE(doc.set("A", "K", text("1")));  // drops the shadowed duplicate
  const std::string out = serialize(doc);
  EXPECT_EQ(out.find("K=2"), std::string::npos) << out;
  EXPECT_FALSE(doc.set("A", "K", text("1")));
}

TEST(ProfileDocument, RewritingIsStable) {
  const std::string once = serialize(parse("; note\n\n[A]\nK=1\n\n\n[B]\nbad\nX=hex:00\n"));
  EXPECT_EQ(serialize(parse(once)), once);
}

}  // namespace
