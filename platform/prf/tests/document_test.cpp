// How names and values are written into lines and read back, and what a damaged file parses to.
#include <gtest/gtest.h>

#include <string>

#include "document.h"

using namespace prf::detail;
using namespace std::string_literals;

namespace {

// Appends the NUL that stored text ends with; values without exactly that ending are expected as
// hex below.
Bytes text(const std::string& s) { return s + '\0'; }

// How a value stands in its line: as it reads, between double quotes (a text with blanks at an
// end, which the reader would otherwise take for layout), or as hex.
enum class Form { Plain, Quoted, Hex };

struct ValueCase {
  const char* what;
  Bytes value;
  Form form;
};

// Neighbouring cases mark the borders between forms. Text in quotes stays plain, but quotes around
// a leading blank look just like the quoted form, so that value must go to hex to keep its quotes.
// Text starting with "hex:" does so for the same reason.
const ValueCase kValueCases[] = {
    {"ordinary text", text("44100"), Form::Plain},
    {"empty text", text(""), Form::Plain},
    {"UTF-8 text", text("PCMオーディオ"), Form::Plain},
    {"text with inner blanks", text("LINE IN"), Form::Plain},
    {"quotes that are part of the text", text("\"quoted\""), Form::Plain},
    {"leading blanks", text("  17"), Form::Quoted},
    {"trailing blank", text("17 "), Form::Quoted},
    {"blanks only", text("   "), Form::Quoted},
    {"a quoted blank of its own", text("\" x\""), Form::Hex},
    {"equals sign", text("a=b"), Form::Hex},
    {"line end", text("one\ntwo"), Form::Hex},
    {"carriage return", text("one\r"), Form::Hex},
    {"tab", text("a\tb"), Form::Hex},
    {"a tab at the start", text("\t17"), Form::Hex},
    {"looks like the marker", text("hex:41"), Form::Hex},
    {"not UTF-8", text("\x93\xfa\x96\x7b"), Form::Hex},
    {"overlong UTF-8", text("\xc0\xaf"), Form::Hex},
    {"binary without NUL", Bytes("\x01\x02\x00\xff", 4), Form::Hex},
    {"NUL inside", Bytes("a\0b\0", 4), Form::Hex},
    {"zero length", Bytes(), Form::Hex},
};

TEST(ProfileDocument, ValuesRoundTripThroughTheirLineForm) {
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(c.what);
    const std::string line = encodeValue(c.value);
    // A line end inside the encoded value would split the entry in two when the file is read back.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    switch (c.form) {
      // c_str() stops at the NUL, so the terminator is expected to be left out of the plain and
      // quoted lines and restored by decodeValue.
      case Form::Plain: EXPECT_EQ(line, c.value.c_str()); break;
      case Form::Quoted: EXPECT_EQ(line, "\"" + std::string(c.value.c_str()) + "\""); break;
      case Form::Hex: EXPECT_TRUE(line.starts_with("hex:")) << line; break;
    }
    const auto back = decodeValue(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.value);

    // The same value goes through a whole document as well, where the line must also survive being
    // split into key and value.
    Document doc;
    doc.set("APP", "KEY", c.value);
    const Document reread = parse(serialize(doc));
    const Entry* e = reread.find("APP", "KEY");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, c.value);
  }
}

// Each name is tried both as application and as key, since a character may be harmless in a header
// and special in an entry line: "a=b" would split at the wrong place as a key, "with]bracket"
// would end a header early.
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

// One damaged file and what must still hold after parsing it and after rewriting it.
struct DamageCase {
  const char* what;
  std::string file;
  const char* intactKey;     // still reads (or null)
  const char* damagedKey;    // reads as missing (or null)
  const char* keptLine;      // survives a rewrite verbatim (or null)
};

// In the broken header case LOST must not fall to A, the last good section, nor to B, whose header
// is incomplete. The garbage case needs the s suffix because its text contains NULs.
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
      // Both sections are searched, so a key that drifted into the wrong one is noticed too.
      EXPECT_EQ(doc.find("B", c.damagedKey), nullptr);
    }
    // A real change is made before serializing, because damaged lines have to survive an edit of
    // the section beside them.
    doc.set("A", "NEW", text("x"));
    const std::string out = serialize(doc);
    if (c.keptLine != nullptr) {
      EXPECT_NE(out.find(c.keptLine), std::string::npos) << out;
    }
    // The new key must land where a second parse finds it under A, and not behind a broken header
    // such as the final "[A".
    EXPECT_NE(parse(out).find("A", "NEW"), nullptr);
  }
}

TEST(ProfileDocument, RepeatedKeysAndSectionsReadTheFirstAndWriteOne) {
  // A appears twice. K must read as 1 from the first block, while L, which stands just in the
  // second, must still be found.
  Document doc = parse("[A]\nK=1\n[B]\nX=9\n[A]\nK=2\nL=3\n");
  ASSERT_NE(doc.find("A", "K"), nullptr);
  EXPECT_EQ(doc.find("A", "K")->value, text("1"));
  EXPECT_NE(doc.find("A", "L"), nullptr);
  // The value is already 1, yet set reports a change because the line K=2 goes away.
  EXPECT_TRUE(doc.set("A", "K", text("1")));  // drops the shadowed duplicate
  const std::string out = serialize(doc);
  EXPECT_EQ(out.find("K=2"), std::string::npos) << out;
  // Now nothing differs, so set returns false, the answer on which modify skips rewriting the
  // file.
  EXPECT_FALSE(doc.set("A", "K", text("1")));
}

// The first pass may tidy the layout, but a second one must reproduce it byte for byte, or files
// would drift with repeated writes.
TEST(ProfileDocument, RewritingIsStable) {
  const std::string once = serialize(parse("; note\n\n[A]\nK=1\n\n\n[B]\nbad\nX=hex:00\n"));
  EXPECT_EQ(serialize(parse(once)), once);
}

}  // namespace
