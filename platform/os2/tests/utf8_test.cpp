// The one UTF-8 check of the product: what counts as a character and what as foreign bytes.
#include <gtest/gtest.h>

#include <string>

#include "os2/utf8.h"

namespace {

TEST(Utf8, ValidOnlyForWellFormedSequences) {
  struct Case {
    const char* what;
    // A std::string carries its own length, so the embedded zero case keeps all three bytes; a
    // plain literal would end at the zero.
    std::string bytes;
    bool valid;
  };
  // Several cases sit on either side of a limit: F4 8F BF BF is U+10FFFF, while F4 90 80 80 would
  // be U+110000. C0 AF is overlong because its value, 0x2F, fits in one byte. The last literal is
  // split because "\x83a" would be read as one hex escape.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with controls", "a\tb\x7f", true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes (Japanese)", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", true},
      {"four bytes", "\xf0\x9f\x8e\xb5", true},
      {"highest code point", "\xf4\x8f\xbf\xbf", true},
      {"embedded zero", std::string("a\0b", 3), true},
      {"Latin-1", "\xe9t\xe9", false},
      {"Shift-JIS", "\x93\xfa\x96\x7b", false},
      {"lone continuation byte", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong two bytes C1", "\xc1\xbf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"cut at the end", "ok \xe3\x83", false},
      {"cut by the next character", "\xe3\x83" "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::isValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(Utf8, DecodesLengthAndCodePointWhereAsked) {
  // The characters start at offsets 0, 1, 3 and 6, and the stray FF is at 10.
  const std::string text = "a\xc3\xa9\xe3\x83\x86\xf0\x9f\x8e\xb5\xff";
  struct Case {
    std::size_t at, length;
    std::uint32_t codePoint;
  };
  // 7 is inside the four-byte character; 10 is a byte that is never UTF-8.
  const Case cases[] = {{0, 1, 'a'}, {1, 2, 0xE9}, {3, 3, 0x30C6}, {6, 4, 0x1F3B5}, {7, 0, 0}, {10, 0, 0}};
  for (const Case& c : cases) {
    const os2::Utf8Char ch = os2::decodeUtf8(text, c.at);
    EXPECT_EQ(ch.length, c.length) << c.at;
    // Length 0 means no character starts there, so the code point is then left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(ch.codePoint, c.codePoint) << c.at;
    }
  }
}

TEST(Utf8, FitNeverEndsInsideACharacter) {
  const std::string text = "a\xc3\xa9\xe3\x83\x86";  // a, two bytes, three bytes
  struct Case {
    std::size_t room, fit;
  };
  // With room for 5 bytes the fit is 3, since the last character needs bytes 3 to 5 complete. Room
  // beyond the text gives its full size, 6.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {99, 6}};
  for (const Case& c : cases) EXPECT_EQ(os2::utf8Fit(text, c.room), c.fit) << c.room;
}

}  // namespace
