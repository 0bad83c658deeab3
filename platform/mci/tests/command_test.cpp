// The command parser: what it accepts, and every kind of input it must refuse.
#include "command.h"
#include "errors.h"

#include <gtest/gtest.h>

namespace mci {
namespace {

// Hands command strings straight to the tokenizer, the number parsers and parseCommand, with no
// device open, and compares the code that comes back. A string is first split into tokens, then
// turned into a Command whose verb, device, flags and list of SET items the tests read. Tables of
// good and bad strings carry most of the cases, and a failure prints the string concerned. The
// last test leaves the parser and checks the error table together with mciGetErrorString, which
// turns a code into its text.
TEST(Tokenize, QuotedNamesAreOneTokenAndQuotesInsideNamesAreRefused) {
  std::vector<Token> t;
  ASSERT_EQ(tokenize("open \"/a b/c.wav\"  alias\tX wait", t), 0u);
  // The five are open, the quoted path, alias, X and wait. The path's blank does not split it, and
  // neither the double space nor the tab yields an empty token.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].text, "/a b/c.wav");
  EXPECT_TRUE(t[1].quoted);
  EXPECT_EQ(t[3].text, "X");

  // In order: a letter right after a closing quote, a quote that is not closed, a quote in the
  // middle of a bare word, and two quoted strings that touch.
  for (const char* bad : {"open \"a\"b\" alias x", "open \"abc alias x", "open a\"b alias x",
                          "open \"a\"\"b\""}) {
    EXPECT_EQ(tokenize(bad, t), MCIERR_INVALID_FILENAME) << bad;
  }
}

TEST(Numbers, DigitsOnlyWithin32Bits) {
  // 4294967295 is 2^32 - 1, the largest value that fits. 4294967296 below has to be refused and
  // not wrap round to 0. A sign, a leading blank or a trailing letter also refuses the whole text,
  // so "12x" is not read as 12.
  EXPECT_EQ(parseUnsigned("0"), 0u);
  EXPECT_EQ(parseUnsigned("4294967295"), 4294967295u);
  for (const char* bad : {"", "-1", "+1", "12x", "4294967296", "1.5", " 1"})
    EXPECT_FALSE(parseUnsigned(bad)) << bad;
  EXPECT_EQ(parseSigned("-100"), -100);
  EXPECT_FALSE(parseSigned("-"));
  EXPECT_FALSE(parseSigned("--1"));
}

// The commands the analyzer and its workers send, each as they write it.
TEST(Parse, EveryCommandOfTheAnalyzerParses) {
  // Upper and lower case are mixed on purpose, and some commands carry neither WAIT nor NOTIFY. A
  // change to the keyword tables that breaks one of these strings breaks a caller.
  const char* commands[] = {
      "OPEN \"/music/a.wav\" ALIAS AliasPav WAIT",
      "OPEN WAVEAUDIO ALIAS AliasPav SHAREABLE WAIT",
      "open \"x.wav\" alias AliasPav wait",
      "LOAD AliasPav NEW WAIT",
      "CONNECTOR AliasPav ENABLE TYPE LINE IN WAIT",
      "CONNECTOR AliasPav DISABLE TYPE MICROPHONE WAIT",
      "CONNECTION AliasPav QUERY TYPE WAVE STREAM WAIT",
      "SET ampmix1 AUDIO MONITOR ON WAIT",
      "SET ampmix1 AUDIO GAIN 50 WAIT",
      "SET ampmix1 CONNECTOR MICROPHONE MIXER MUTE WAIT",
      "SET ampmix1 CONNECTOR LINE IN MIXER BALANCE 0 WAIT",
      "SET ampmix1 CONNECTOR LINE IN MIXER GAIN 50 WAIT",
      "SET AliasPav TIME FORMAT BYTES WAIT",
      "SET AliasPav FORMAT TAG MICROSOFT ADPCM WAIT",
      "SET AliasPav AUDIO LEFT ON WAIT",
      "SET AliasPav AUDIO RIGHT OFF WAIT",
      "SET AliasPav AUDIO ALL ON WAIT",
      "SET ampmix1 AUDIO VOLUME 85 WAIT",
      "SET ampmix1 AUDIO VOLUME 85",
      "SET AliasPav BITSPERSAMPLE 16 WAIT",
      "SET AliasPav CHANNELS 2 WAIT",
      "SET AliasPav SAMPLESPERSEC 44100 WAIT",
      "RECORD AliasPav FROM 0 TO 2061584251 OVERWRITE",
      "STATUS AliasPav MODE WAIT",
      "STATUS AliasPav POSITION WAIT",
      "STOP AliasPav WAIT",
      "SAVE AliasPav \"/run/telva/TEMPTELV.WAV\" NOTIFY",
      "SAVE AliasPav \"/run/telva/TEMPTELV.WAV\" WAIT",
      "CLOSE AliasPav WAIT",
      "SEEK AliasPav TO 4096 WAIT",
      "PLAY AliasPav",
      "PLAY AliasPav TO 88200",
      "stop AliasPav wait",
      "close AliasPav wait",
      "set AliasPav time format bytes wait",
      "status AliasPav position wait",
  };
  for (const char* text : commands) {
    Command c;
    EXPECT_EQ(parseCommand(text, c), 0u) << text;
  }
}

TEST(Parse, FieldsOfTheParsedCommand) {
  // One Command serves the whole test, so parseCommand must clear what the previous call left.
  // openNew has to fall back to false after the quoted name, and items has to hold one entry again
  // after the second SET.
  Command c;
  ASSERT_EQ(parseCommand("record AliasPav from 0 to 1000 overwrite notify", c), 0u);
  EXPECT_EQ(c.verb, Verb::Record);
  EXPECT_EQ(c.device.text, "AliasPav");
  EXPECT_EQ(c.from, 0u);
  EXPECT_EQ(c.to, 1000u);
  EXPECT_TRUE(c.notify);
  EXPECT_FALSE(c.wait);

  ASSERT_EQ(parseCommand("OPEN WaveAudio ALIAS a", c), 0u);
  EXPECT_TRUE(c.openNew);
  // A quoted WAVEAUDIO is a file of that name, not the device.
  ASSERT_EQ(parseCommand("OPEN \"WAVEAUDIO\" ALIAS a", c), 0u);
  EXPECT_FALSE(c.openNew);

  // Two-word names are matched whole: "IBM ALAW" is not "ALAW".
  ASSERT_EQ(parseCommand("SET a FORMAT TAG IBM ALAW", c), 0u);
  ASSERT_EQ(c.items.size(), 1u);
  // The item's value is an index into kFormatTags here, not a number from the command. The same
  // signed field holds -40 for the balance below, hence the cast before indexing.
  EXPECT_EQ(kFormatTags[static_cast<std::size_t>(c.items[0].value)].name, "IBM ALAW");

  ASSERT_EQ(parseCommand("SET m CONNECTOR LINE IN MIXER BALANCE -40 WAIT", c), 0u);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(c.items[0].kind, SetKind::ConnectorBalance);
  EXPECT_EQ(c.items[0].value, -40);
  EXPECT_EQ(kConnectorTypes[static_cast<std::size_t>(c.items[0].connector)], "LINE IN");

  ASSERT_EQ(parseCommand("SET a BITSPERSAMPLE 8 CHANNELS 1 TIME FORMAT MS", c), 0u);
  // One SET may carry several settings, and each becomes an item of its own: sample size, channels
  // and time format, with TIME FORMAT MS counting as one.
  EXPECT_EQ(c.items.size(), 3u);
}

// The error is compared as it stands: the parser's codes carry no device id, so errorCode() is not
// needed as it is for replies of mciSendString.
struct BadCase {
  const char* command;
  ULONG error;
};

TEST(Parse, BadCommandsAnswerWithTheirErrorCode) {
  // The kind of mistake decides the code. A number that cannot be read, is negative where only
  // unsigned is taken, or exceeds 32 bits is a bad integer, while a readable one beyond its
  // limits, such as VOLUME 101, is out of range. Quoted words do not count as keywords, so "WAIT"
  // in quotes is unrecognized. A second ALIAS is reported as an invalid device name, not as
  // conflicting keywords.
  const BadCase cases[] = {
      {"", MCIERR_MISSING_COMMAND_STRING},
      {"   ", MCIERR_MISSING_COMMAND_STRING},
      {"FLY AliasPav", MCIERR_UNRECOGNIZED_COMMAND},
      {"\"PLAY\" AliasPav", MCIERR_UNRECOGNIZED_COMMAND},
      {"PLAY", MCIERR_MISSING_PARAMETER},
      {"PLAY AliasPav FAST", MCIERR_UNRECOGNIZED_KEYWORD},
      {"PLAY AliasPav \"WAIT\"", MCIERR_UNRECOGNIZED_KEYWORD},
      {"PLAY AliasPav TO", MCIERR_MISSING_PARAMETER},
      {"PLAY AliasPav TO 12x", MCIERR_BAD_INTEGER},
      {"PLAY AliasPav TO -5", MCIERR_BAD_INTEGER},
      {"PLAY AliasPav TO 99999999999", MCIERR_BAD_INTEGER},
      {"PLAY AliasPav FROM 10 TO 5", MCIERR_OUTOFRANGE},
      {"PLAY AliasPav TO 5 TO 6", MCIERR_CONFLICTING_KEYWORDS},
      {"SEEK AliasPav", MCIERR_MISSING_PARAMETER},
      {"SEEK AliasPav TO SOMEWHERE", MCIERR_BAD_INTEGER},
      {"RECORD AliasPav OVERWRITE INSERT", MCIERR_CONFLICTING_KEYWORDS},
      {"STATUS AliasPav", MCIERR_MISSING_PARAMETER},
      {"STATUS AliasPav COLOUR", MCIERR_UNRECOGNIZED_KEYWORD},
      {"STATUS AliasPav MODE POSITION", MCIERR_CONFLICTING_KEYWORDS},
      {"SET AliasPav", MCIERR_MISSING_PARAMETER},
      {"SET AliasPav TIME FORMAT FRAMES", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SET AliasPav BITSPERSAMPLE 4", MCIERR_OUTOFRANGE},
      {"SET AliasPav CHANNELS 0", MCIERR_OUTOFRANGE},
      {"SET AliasPav SAMPLESPERSEC 10", MCIERR_OUTOFRANGE},
      {"SET AliasPav FORMAT TAG OPUS", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SET AliasPav AUDIO LEFT MAYBE", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SET m AUDIO VOLUME 101", MCIERR_OUTOFRANGE},
      {"SET m AUDIO VOLUME loud", MCIERR_BAD_INTEGER},
      {"SET m CONNECTOR LINE IN MIXER BALANCE 101", MCIERR_OUTOFRANGE},
      {"SET m CONNECTOR LINE OUT MIXER MUTE", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SET m CONNECTOR LINE IN MUTE", MCIERR_UNRECOGNIZED_KEYWORD},
      {"CONNECTOR AliasPav ENABLE LINE IN", MCIERR_UNRECOGNIZED_KEYWORD},
      {"CONNECTOR AliasPav ENABLE TYPE", MCIERR_MISSING_PARAMETER},
      {"CONNECTION AliasPav QUERY TYPE AMP STREAM", MCIERR_UNRECOGNIZED_KEYWORD},
      {"LOAD AliasPav", MCIERR_MISSING_PARAMETER},
      {"LOAD AliasPav NEW \"x.wav\"", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SAVE AliasPav a.wav b.wav", MCIERR_UNRECOGNIZED_KEYWORD},
      {"SAVE AliasPav \"\"", MCIERR_INVALID_FILENAME},
      {"OPEN \"\" ALIAS x", MCIERR_INVALID_FILENAME},
      {"OPEN \"a.wav\" ALIAS", MCIERR_MISSING_PARAMETER},
      {"OPEN \"a.wav\" ALIAS \"x y\"", MCIERR_INVALID_DEVICE_NAME},
      {"OPEN \"a.wav\" ALIAS x ALIAS y", MCIERR_INVALID_DEVICE_NAME},
      {"OPEN \"a.wav\" TYPE SEQUENCER", MCIERR_UNRECOGNIZED_KEYWORD},
      {"OPEN \"a.wav\"\" ALIAS x", MCIERR_INVALID_FILENAME},
      {"CLOSE AliasPav NOW", MCIERR_UNRECOGNIZED_KEYWORD},
  };
  for (const auto& bc : cases) {
    Command c;
    EXPECT_EQ(parseCommand(bc.command, c), bc.error) << bc.command;
  }
}

TEST(Errors, EveryCodeIsNumberedOnceAndWorded) {
  // Comparing entry i only with the later ones covers each pair once, so a code used twice is
  // found wherever the two entries stand.
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
    EXPECT_FALSE(kErrorTexts[i].text.empty());
    for (std::size_t j = i + 1; j < kErrorTexts.size(); ++j)
      EXPECT_NE(kErrorTexts[i].code, kErrorTexts[j].code);
  }
  char buf[128];
  EXPECT_EQ(mciGetErrorString(MCIERR_DUPLICATE_ALIAS, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "The alias is already in use.");
  // An unknown number still fills the buffer with a readable text, although the call returns an
  // error.
  EXPECT_EQ(mciGetErrorString(4711, buf, sizeof buf), MCIERR_INVALID_ERROR_NUMBER);
  EXPECT_STREQ(buf, "The error code is not known.");
  // Five bytes hold four characters and the terminating zero, so the text is cut to "The " and the
  // return code tells of the cut.
  char tiny[5];
  EXPECT_EQ(mciGetErrorString(MCIERR_DUPLICATE_ALIAS, tiny, sizeof tiny), MCIERR_REPLY_TOO_LONG);
  EXPECT_STREQ(tiny, "The ");
}

}  // namespace
}  // namespace mci
