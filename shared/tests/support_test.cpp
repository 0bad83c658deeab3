/*
 * Checks the small helpers shared by the program: the Japanese code page query, memory blocks,
 * numbers in the profile, string comparison, decimal parsing and audio length arithmetic. The
 * tests are independent of each other, and those that need a locale or a profile set up a private
 * one. Many rows fix what happens at the edges, such as null pointers, values beyond 32 bits and
 * text without digits. The callers' handling of bad input rests on these results, so a changed row
 * means changed behaviour.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "prf/prf.h"
#include "shared/support.h"
#include "testsupport/locale_guard.h"
#include "testsupport/private_profile.h"

namespace {

TEST(QueryJapaneseCp, AJapaneseCodePageCurrentOrPreparedCounts) {
  struct Case {
    const char* lang;
    const char* prepared;
    ULONG japanese;
  };
  // One Japanese page anywhere in the prepared list is enough, whatever its place: 932, 943 and
  // 953 each count. A Japanese language counts even with nothing prepared, while the other East
  // Asian pages 949 and 950 do not.
  const Case cases[] = {
      {"C", "850,932", 1},       {"C", "437,850", 0},      {"ja_JP.UTF-8", nullptr, 1},
      {"en_US.UTF-8", "850", 0}, {"C", "850,943", 1},      {"C", "953", 1},
      {"C", "949,950", 0},       {"C", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " / " + (c.prepared ? c.prepared : "-"));
    const testsupport::LocaleGuard locale(c.lang, c.prepared);
    EXPECT_EQ(QueryJapaneseCp(), c.japanese);
  }
}

TEST(MemAlloc, GivesACommittedBlockAThousandBytesLarger) {
  for (ULONG size : {0u, 1u, 4096u, 100000u}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(MemAlloc(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, size + 1000);  // every byte of it is writable
    EXPECT_EQ(p[size + 999], 0xA5);
    EXPECT_EQ(MemFree(p), NO_ERROR);
  }
  // A size whose slack would wrap around gives nothing rather than a small block.
  EXPECT_EQ(MemAlloc(0xFFFFFFFFu), nullptr);
  // The smallest size that wraps: 0xFFFFFFFF - 999 + 1000 is 2^32, which is 0 in 32 bits.
  EXPECT_EQ(MemAlloc(0xFFFFFFFFu - 999u), nullptr);
  EXPECT_NE(MemFree(nullptr), NO_ERROR);
}

class ProfileNumbers : public ::testing::Test {
 protected:
  testsupport::PrivateProfile profile_;
};

TEST_F(ProfileNumbers, ReadLongAndReadFlag) {
  struct Case {
    const char* stored;  // null: the key is missing
    LONG value;          // PrfReadLong with the default 7
    ULONG flag;          // PrfReadFlag with the default 7
  };
  const std::string blanks30(30, ' ');
  const std::string blanks31(31, ' ');
  const std::string over30 = blanks30 + "17";  // cut to 31 characters: the 1 stays
  const std::string over31 = blanks31 + "17";  // cut to 31 characters: nothing left
  // The default 7 stands in when no digits are found, also for an empty or lone "-" value, and the
  // flag turns it into 1 like any other nonzero number. 4294967297 is 2^32 + 1 and wraps to 1
  // instead of falling back.
  const Case cases[] = {
      {nullptr, 7, 1},   {"  17", 17, 1},          {"-42", -42, 1},        {"0", 0, 0},
      {"123abc", 123, 1}, {"abc", 7, 1},           {"", 7, 1},             {"-", 7, 1},
      {"4294967297", 1, 1}, {over30.c_str(), 1, 1}, {over31.c_str(), 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    // A null text removes the key, which is how the "missing" row gets its state although all rows
    // share the key "N".
    PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "N", c.stored);
    EXPECT_EQ(PrfReadLong(HINI_USERPROFILE, "TELVAIOP", "N", 7), c.value);
    EXPECT_EQ(PrfReadFlag(HINI_USERPROFILE, "TELVAIOP", "N", 7), c.flag);
  }
  EXPECT_EQ(PrfReadFlag(HINI_USERPROFILE, "TELVAIOP", "MISSING", 0), 0u);
}

TEST_F(ProfileNumbers, WriteLongStoresSignedDecimalText) {
  // The smallest LONG is written as a subtraction because 2147483648 does not fit an int, and all
  // the values in the list must have one type.
  for (LONG v : {0, 1, -1, 44100, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(v);
    ASSERT_TRUE(PrfWriteLong(HINI_USERPROFILE, "TELVAIOP", "N", v));
    std::array<char, 32> text{};
    // The raw text is read first, so a writer and a reader that are wrong in matching ways can't
    // pass on the round trip alone.
    PrfQueryProfileString(HINI_USERPROFILE, "TELVAIOP", "N", "", text.data(), text.size());
    EXPECT_EQ(std::string(text.data()), std::to_string(v));
    EXPECT_EQ(PrfReadLong(HINI_USERPROFILE, "TELVAIOP", "N", 7), v);
  }
}

TEST(StringsEqual, ExactByteForByte) {
  struct Case {
    const char* a;
    const char* b;
    ULONG equal;
  };
  // Null equals nothing, not even another null, whereas two empty strings are equal. Neither
  // blanks nor case are smoothed over.
  const Case cases[] = {{"YES", "YES", 1},  {"YES", "yes", 0}, {"YES", "YESS", 0}, {"YESS", "YES", 0},
                        {"", "", 1},        {"YES", nullptr, 0}, {nullptr, "YES", 0}, {nullptr, nullptr, 0},
                        {" YES", "YES", 0}, {"あ", "あ", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(StringsEqual(c.a, c.b), c.equal);
  }
}

TEST(DecimalToLong, LeadingNumberWithWrapAround) {
  struct Case {
    const char* text;
    LONG value;
  };
  // Text without digits gives 0 here, so a caller can't tell it from a stored "0"; PrfReadLong, by
  // contrast, gives its default then. A blank after the sign ends the number, so "- 5" is 0.
  // Values beyond the range wrap: 4294967295 becomes -1.
  const Case cases[] = {{"  -42", -42},        {"123abc", 123},        {"abc", 0},
                        {"\t\n\v\f\r 5", 5},  {"+7", 7},              {"-", 0},
                        {"", 0},               {nullptr, 0},           {"- 5", 0},
                        {"4294967295", -1},    {"2147483648", -2147483647 - 1}, {"007", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(DecimalToLong(c.text), c.value);
  }
}

// All other fields stay zero, so whatever FillAudioHeader writes into them shows up.
MMAUDIOHEADER header(USHORT channels, ULONG rate, USHORT bits) {
  MMAUDIOHEADER h{};
  h.usChannels = channels;
  h.ulSamplesPerSec = rate;
  h.usBitsPerSample = bits;
  return h;
}

TEST(AudioArithmetic, MillisecondsAndBytes) {
  struct Case {
    USHORT channels;
    ULONG rate;
    USHORT bits;
    ULONG ms;
    ULONG bytes;     // AudioMsToBytes(ms)
    ULONG fromBytes; // AudioBytesToMs(bytes)
  };
  // Bytes per second are channels x rate x bits / 8, so 2 x 44100 x 16 / 8 = 176400. Truncation
  // makes the two directions no exact inverses: 1 ms at 11025 bytes per second is 11.025 and gives
  // 11, and 11 bytes are 0.998 ms and give 0. A header without channels gives 0 both ways.
  const Case cases[] = {
      {2, 44100, 16, 1000, 176400, 1000},
      {1, 8000, 8, 1, 8, 1},
      {1, 22050, 16, 2000, 88200, 2000},
      {2, 48000, 24, 10, 2880, 10},
      {1, 11025, 8, 1, 11, 0},  // truncated toward zero both ways
      {0, 44100, 16, 1000, 0, 0},
      {2, 44100, 16, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + "x" + std::to_string(c.rate) + "x" + std::to_string(c.bits) +
                 " " + std::to_string(c.ms));
    const MMAUDIOHEADER h = header(c.channels, c.rate, c.bits);
    EXPECT_EQ(AudioMsToBytes(c.ms, &h), c.bytes);
    EXPECT_EQ(AudioBytesToMs(c.bytes, &h), c.fromBytes);
  }
  // Results that do not fit 32 bits are held there.
  const MMAUDIOHEADER big = header(32, 129000, 32);
  // 32 channels of 32 bits at 129000 Hz are 16512000 bytes per second, far too many over 49 days
  // of milliseconds, so the result stops at the largest ULONG instead of wrapping.
  EXPECT_EQ(AudioMsToBytes(0xFFFFFFFFu, &big), 0xFFFFFFFFu);
  const MMAUDIOHEADER slow = header(1, 1, 1);
  EXPECT_EQ(AudioBytesToMs(0xFFFFFFFFu, &slow), 0xFFFFFFFFu);
  const MMAUDIOHEADER cd = header(2, 44100, 16);
  // 176 bytes are 0.998 ms at 176400 bytes per second, and the fraction is dropped rather than
  // rounded up.
  EXPECT_EQ(AudioBytesToMs(176, &cd), 0u);
  EXPECT_EQ(AudioMsToBytes(1000, nullptr), 0u);
  EXPECT_EQ(AudioBytesToMs(176400, nullptr), 0u);
  // The rate is unsigned: a rate above 2^31 is not negative.
  const MMAUDIOHEADER fast = header(1, 0x80000000u, 8);
  EXPECT_EQ(AudioMsToBytes(1, &fast), 0x80000000u / 1000u);
  // A product that wraps to 0 in 32 bits gives 0, not a division by zero.
  const MMAUDIOHEADER wraps = header(2, 0x80000000u, 16);
  EXPECT_EQ(AudioBytesToMs(1000, &wraps), 0u);
}

TEST(FillAudioHeader, CompletesAHeaderOrLeavesItAlone) {
  MMAUDIOHEADER h = header(0, 22050, 16);
  // The zero channel count is taken as mono and written back. From it follow a block of 1 x 16 / 8
  // = 2 bytes, 22050 x 2 = 44100 bytes per second and 88200 / 44100 = 2 seconds. The return value
  // is 0 for success and 1 for failure.
  EXPECT_EQ(FillAudioHeader(&h, 88200), 0u);
  EXPECT_EQ(h.usChannels, 1);
  EXPECT_EQ(h.usBlockAlign, 2);
  EXPECT_EQ(h.ulAvgBytesPerSec, 44100u);
  EXPECT_EQ(h.ulAudioLengthInBytes, 88200u);
  EXPECT_EQ(h.ulAudioLengthInMS, 2000u);
  EXPECT_EQ(h.ulHeaderLength, 40u);
  EXPECT_EQ(h.ulMediaType, 2u);
  EXPECT_EQ(h.ulReserved, 2u);
  EXPECT_EQ(h.usFormatTag, 1);

  // -1 keeps the lengths.
  h.ulAudioLengthInBytes = 5;
  h.ulAudioLengthInMS = 6;
  EXPECT_EQ(FillAudioHeader(&h, -1), 0u);
  EXPECT_EQ(h.ulAudioLengthInBytes, 5u);
  EXPECT_EQ(h.ulAudioLengthInMS, 6u);

  // Missing bits or rate: 1, and nothing but the channel count changes.
  for (const MMAUDIOHEADER& start : {header(0, 44100, 0), header(0, 0, 16), header(2, 0, 0)}) {
    MMAUDIOHEADER x = start;
    // Marker values: if the failing call computed anything before it gave up, 77 or 3 would be
    // overwritten.
    x.ulAudioLengthInBytes = 77;
    x.ulAvgBytesPerSec = 3;
    MMAUDIOHEADER expected = x;
    if (expected.usChannels == 0) expected.usChannels = 1;
    EXPECT_EQ(FillAudioHeader(&x, 1000), 1u);
    // Compares the whole structure, so a change in a field this test does not name is caught too.
    EXPECT_EQ(std::memcmp(&x, &expected, sizeof x), 0);
  }
  EXPECT_EQ(FillAudioHeader(nullptr, 0), 1u);
}

}  // namespace
