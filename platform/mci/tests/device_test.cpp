// The waveform-audio device through its string commands, on the null back end.
#include "backend.h"
#include "command.h"
#include "mci_fixture.h"
#include "prf/prf.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace mcitest {
namespace {

// Test files are 16-bit stereo, so a frame is two samples of two bytes: one second is 44100 * 4 =
// 176400 bytes. Positions and lengths in the tests are bytes unless a test sets another time
// format.
constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
constexpr unsigned kFrameBytes = 4;

// Fixture for the playing tests. openWave() keeps the generated samples in samples_ as the
// reference, and played() reads back what the null back end wrote, so a test compares the two
// directly or through slice().
class Playback : public DeviceTest {
 protected:
  // A WAVE file of `frames` frames, opened under the alias "a".
  void openWave(std::size_t frames) {
    samples_ = pattern(frames, kChannels);
    wave_ = path("in.wav");
    writeWav(wave_, samples_, kChannels, kRate);
    ASSERT_EQ(send("OPEN " + quoted(wave_) + " ALIAS a WAIT"), 0u);
  }
  // The result is ignored on purpose: some tests have closed "a" already, and the CLOSE here then
  // fails with an invalid device name.
  void TearDown() override { send("CLOSE a WAIT"); }

  std::vector<std::int16_t> played() const { return readWav(nullOut_).samples; }
  // Takes a half-open byte range and halves it to get sample indexes, two bytes to a sample.
  // slice(8000, end) starts at sample 4000, which is frame 2000. Offsets should lie on frame
  // boundaries, or the channels would be swapped or a sample cut.
  std::vector<std::int16_t> slice(std::size_t fromByte, std::size_t toByte) const {
    return {samples_.begin() + static_cast<long>(fromByte / 2),
            samples_.begin() + static_cast<long>(toByte / 2)};
  }

  std::string wave_;
  std::vector<std::int16_t> samples_;
};

// No time format is set here, so the expected length of 176400 also pins bytes as the default
// unit. After a complete play the position rests at the end and does not go back to 0.
TEST_F(Playback, AOneSecondWaveFileComesOutByteForByte) {
  openWave(kRate);
  EXPECT_EQ(reply("STATUS a LENGTH WAIT"), std::to_string(kRate * kFrameBytes));
  EXPECT_EQ(send("PLAY a WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a MODE WAIT"), "stopped");
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), std::to_string(kRate * kFrameBytes));
  ASSERT_EQ(send("CLOSE a WAIT"), 0u);
  const WavContent out = readWav(nullOut_);
  EXPECT_EQ(out.channels, kChannels);
  EXPECT_EQ(out.rate, kRate);
  EXPECT_TRUE(out.samples == samples_) << "played " << out.samples.size() << " samples";
}

// PLAY goes without WAIT so that it returns while the sound still runs and the playing mode can be
// seen. The end is 4410 * 4 = 17640 bytes, well inside the 88200 of the file, so stopping there
// can only come from TO.
TEST_F(Playback, PlayToStopsAtItsByteAndTheModeGoesFromPlayingToStopped) {
  openWave(kRate / 2);
  constexpr ULONG kTo = 4410 * kFrameBytes;  // 0.1 s
  ASSERT_EQ(send("SET a TIME FORMAT BYTES WAIT"), 0u);
  ASSERT_EQ(send("PLAY a TO " + std::to_string(kTo)), 0u);
  EXPECT_EQ(reply("STATUS a MODE WAIT"), "playing");
  ASSERT_TRUE(waitForMode("a", "stopped"));
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), std::to_string(kTo));
  EXPECT_TRUE(played() == slice(0, kTo));
}

TEST_F(Playback, PositionFollowsTheSoundWhilePlaying) {
  openWave(kRate / 2);
  ASSERT_EQ(send("PLAY a"), 0u);
  // The clock of the null back end moves in 20 ms steps (3528 bytes): the position is seen
  // moving through the file, never jumping to its end.
  const ULONG total = kRate / 2 * kFrameBytes;
  ULONG mid = 0;
  // Polls until the position has passed 15000 bytes, which takes at least five clock steps (5 *
  // 3528 = 17640) and is still far from the end at 88200. The count bounds the wait to some 20 s
  // of sleeping; if it runs out, the check after the loop fails instead of the test hanging.
  for (int i = 0; i < 20000 && mid < 15000; ++i) {
    mid = std::stoul(reply("STATUS a POSITION WAIT"));
    if (mid < 15000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(mid, 15000u);
  EXPECT_LT(mid, total);
  EXPECT_EQ(mid % kFrameBytes, 0u);
  ASSERT_EQ(send("STOP a WAIT"), 0u);
  // Sound goes on between the last poll and STOP, so the final position may be larger than mid but
  // never smaller.
  const ULONG stopped = std::stoul(reply("STATUS a POSITION WAIT"));
  EXPECT_GE(stopped, mid);
  // Samples times two gives bytes. Equality means that STOP neither reports data that was not
  // played nor leaves out data that was.
  EXPECT_EQ(played().size() * 2, stopped) << "what was heard is what the position says";
}

// The file is 11025 frames, 44100 bytes. Its end is itself a valid position, while one frame more
// is refused; the step is a whole frame so that rounding down to a frame's start cannot bring the
// target back into range. Rounding is checked with 4003, which lies in frame 1000 and becomes
// 4000.
TEST_F(Playback, SeekMovesWherePlayingStarts) {
  openWave(kRate / 4);
  const ULONG length = kRate / 4 * kFrameBytes;
  ASSERT_EQ(send("SEEK a TO 8000 WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "8000");
  ASSERT_EQ(send("PLAY a WAIT"), 0u);
  EXPECT_TRUE(played() == slice(8000, length));

  ASSERT_EQ(send("SEEK a TO START WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "0");
  ASSERT_EQ(send("SEEK a TO END WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), std::to_string(length));
  // A byte inside a frame goes to the frame's start.
  ASSERT_EQ(send("SEEK a TO 4003 WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "4000");
  // Beyond the end: refused, the position stays.
  EXPECT_EQ(mci::errorCode(send("SEEK a TO " + std::to_string(length + 4) + " WAIT")),
            MCIERR_OUTOFRANGE);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "4000");
}

// Setting the format reinterprets the bytes and does not convert them. The 4410 stereo frames are
// 8820 samples, which come out as 8820 mono frames at 22050 Hz: 0.4 s of sound instead of 0.1 s,
// with identical sample values.
TEST_F(Playback, FormatSetAfterOpeningChangesHowTheDataIsPlayed) {
  openWave(kRate / 10);
  ASSERT_EQ(send("SET a CHANNELS 1 WAIT"), 0u);
  ASSERT_EQ(send("SET a SAMPLESPERSEC 22050 WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a SAMPLESPERSEC WAIT"), "22050");
  EXPECT_EQ(reply("STATUS a CHANNELS WAIT"), "1");
  EXPECT_EQ(reply("STATUS a BITSPERSAMPLE WAIT"), "16");
  ASSERT_EQ(send("PLAY a WAIT"), 0u);
  ASSERT_EQ(send("CLOSE a WAIT"), 0u);
  const WavContent out = readWav(nullOut_);
  EXPECT_EQ(out.channels, 1u);
  EXPECT_EQ(out.rate, 22050u);
  EXPECT_TRUE(out.samples == samples_) << "the same bytes, read as mono: " << out.samples.size() << " of " << samples_.size();
}

// At 44.1 frames per millisecond, 400 ms is frame 17640 and 450 ms is frame 19845. Both are whole
// numbers, so the comparison does not depend on how fractions are rounded.
TEST_F(Playback, MillisecondPositions) {
  openWave(kRate / 2);
  ASSERT_EQ(send("SET a TIME FORMAT MILLISECONDS WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a LENGTH WAIT"), "500");
  ASSERT_EQ(send("PLAY a FROM 400 TO 450 WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "450");
  EXPECT_TRUE(played() == slice(17640 * 4, 19845 * 4)) << "400 ms to 450 ms";
}

// Live mixer settings act on what is played; at full volume with both channels on the sound is
// untouched (the other tests rely on that).
TEST_F(Playback, MixerVolumeAndChannelSwitches) {
  openWave(kRate / 20);
  // Zeroed so that the check below catches a query that succeeds without writing a name.
  char mixer[41] = {};
  ASSERT_EQ(mciSendString("CONNECTION a QUERY TYPE WAVE STREAM WAIT", mixer, sizeof mixer, 0, 0), 0u);
  ASSERT_NE(mixer[0], '\0');
  const std::string m = mixer;
  ASSERT_EQ(send("SET " + m + " AUDIO VOLUME 50 WAIT"), 0u);
  ASSERT_EQ(send("SET " + m + " AUDIO RIGHT OFF WAIT"), 0u);
  ASSERT_EQ(send("PLAY a WAIT"), 0u);
  const auto out = played();
  ASSERT_EQ(out.size(), samples_.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Odd indexes are the right channel, which is switched off. On the left, 50 percent is a
    // factor of 32768 / 65536, and the shift rounds towards minus infinity: 1001 gives 500, but -3
    // gives -2 where a division by two would give -1. The expected value has to round the same way
    // as the mixer.
    const int expected = i % 2 == 1 ? 0 : (samples_[i] * 32768) >> 16;
    ASSERT_EQ(out[i], expected) << "sample " << i;
  }
  // Commands for the wave device do not go to its mixer and the other way round.
  EXPECT_EQ(mci::errorCode(send("PLAY " + m)), MCIERR_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(mci::errorCode(send("SET " + m + " BITSPERSAMPLE 8")), MCIERR_UNSUPPORTED_FUNCTION);
}

TEST_F(Playback, NotifyReachesTheWindowWithItsUserParameter) {
  openWave(kRate / 10);
  constexpr HWND kWindow = 0x4711;
  // Completion, abortion by STOP, and a play superseded by the next.
  ASSERT_EQ(mciSendString("PLAY a NOTIFY", nullptr, 0, kWindow, 2048), 0u);
  // The log of notices keeps growing through the test: later waits return the earlier notices too,
  // which is why the indexes below run on from 0 to 3.
  auto n = Notices::get().wait(1);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].hwnd, kWindow);
  EXPECT_EQ(n[0].code, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(n[0].user, 2048);

  // FROM 0 is needed because the first play left the position at the end of the file. The next
  // PLAY arrives while this one still runs, so this run's notice is posted as superseded with its
  // own user parameter, 1, and STOP then aborts the run that carries 2.
  ASSERT_EQ(mciSendString("PLAY a FROM 0 NOTIFY", nullptr, 0, kWindow, 1), 0u);
  ASSERT_EQ(mciSendString("PLAY a FROM 0 NOTIFY", nullptr, 0, kWindow, 2), 0u);
  ASSERT_EQ(send("STOP a WAIT"), 0u);
  n = Notices::get().wait(3);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[1].code, MCI_NOTIFY_SUPERSEDED);
  EXPECT_EQ(n[1].user, 1);
  EXPECT_EQ(n[2].code, MCI_NOTIFY_ABORTED);
  EXPECT_EQ(n[2].user, 2);

  // A command that ends when it returns gives its notice at once; a failing one gives none.
  ASSERT_EQ(mciSendString("SET a TIME FORMAT BYTES NOTIFY", nullptr, 0, kWindow, 7), 0u);
  EXPECT_NE(mciSendString("SEEK a TO 99999999 NOTIFY", nullptr, 0, kWindow, 8), 0u);
  // Asks for five notices although only four are due, so the wait runs to its limit and a wrongly
  // posted notice of the failed SEEK has time to show up.
  n = Notices::get().wait(5, 300);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[3].code, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(n[3].user, 7);
}

// Shared between the test and the thread it kills, hence the atomics. `returned` becomes true only
// if the waiting command comes back to its caller.
struct KillContext {
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
};

void playAndWait(ULONG_PTR param) {
  auto* k = reinterpret_cast<KillContext*>(param);
  k->started = true;
  mciSendString("PLAY a WAIT", nullptr, 0, 0, 0);
  k->returned = true;
}

// The file lasts two seconds so that the thread is still blocked in PLAY ... WAIT when it is
// killed. Afterwards the device must still take commands: a lock or a stream left behind by the
// unwound wait would show as a hanging or failing STOP, or as a stream count other than 0.
TEST_F(Playback, KillingTheWaitingThreadLeavesTheDeviceConsistent) {
  openWave(kRate * 2);
  KillContext k;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, &playAndWait, reinterpret_cast<ULONG_PTR>(&k), CREATE_READY, 65536), 0u);
  // Killing before the play has begun would test nothing; the playing mode shows that the thread
  // has got into its command.
  ASSERT_TRUE(waitForMode("a", "playing"));
  ASSERT_EQ(DosKillThread(tid), 0u);
  // The thread must have ended before `returned` is read, otherwise false could just mean that it
  // was not there yet.
  DosWaitThread(&tid, DCWW_WAIT);
  EXPECT_FALSE(k.returned.load()) << "the killed wait must unwind, not return";
  EXPECT_EQ(send("STOP a WAIT"), 0u);
  EXPECT_EQ(reply("STATUS a MODE WAIT"), "stopped");
  EXPECT_EQ(mci::liveStreams(), 0);
  EXPECT_EQ(send("CLOSE a WAIT"), 0u);
  EXPECT_EQ(mci::liveStreams(), 0);
}

// CLOSE comes with no STOP before it, so it has to end the running stream itself. The alias goes
// with the device, and the later STATUS finds no such name.
TEST_F(Playback, CloseWhilePlayingEndsTheStream) {
  openWave(kRate);
  ASSERT_EQ(send("PLAY a"), 0u);
  EXPECT_EQ(mci::liveStreams(), 1);
  EXPECT_EQ(send("CLOSE a WAIT"), 0u);
  EXPECT_EQ(mci::liveStreams(), 0);
  EXPECT_EQ(mci::errorCode(send("STATUS a MODE WAIT")), MCIERR_INVALID_DEVICE_NAME);
}

// Refused commands answer with their code and leave the device as it was.
TEST_F(Playback, RefusedCommandsChangeNothing) {
  openWave(kRate / 10);
  // A position other than 0, so that a refused command that rewinds the device would be noticed.
  ASSERT_EQ(send("SEEK a TO 400 WAIT"), 0u);
  struct Case {
    std::string command;
    ULONG error;
    bool fromDevice;  // the device's id is in the high half
  };
  // Two SET commands pair a valid time format with an item that is refused, to show that a command
  // is applied whole or not at all. ALIAS A collides with the open "a", since aliases ignore case.
  // The value 1o0 holds a letter, not a zero.
  const Case cases[] = {
      {"CLOSE nosuch WAIT", MCIERR_INVALID_DEVICE_NAME, false},
      {"PLAY nosuch", MCIERR_INVALID_DEVICE_NAME, false},
      {"JUMP a", MCIERR_UNRECOGNIZED_COMMAND, false},
      {"PLAY a SLOWLY", MCIERR_UNRECOGNIZED_KEYWORD, false},
      {"SEEK a TO 1o0", MCIERR_BAD_INTEGER, false},
      {"SET a TIME FORMAT MILLISECONDS BITSPERSAMPLE 12", MCIERR_OUTOFRANGE, false},
      {"SET a TIME FORMAT MILLISECONDS FORMAT TAG DVI ADPCM", MCIERR_UNSUPPORTED_FORMAT, true},
      {"PLAY a TO 99999999", MCIERR_OUTOFRANGE, true},
      {"RECORD a", MCIERR_UNSUPPORTED_FUNCTION, true},
      {"OPEN " + quoted(wave_) + " ALIAS A", MCIERR_DUPLICATE_ALIAS, false},
      {"OPEN " + quoted(path("missing.wav")) + " ALIAS b", MCIERR_FILE_NOT_FOUND, false},
      {"OPEN \"" + path("x\"y.wav") + "\" ALIAS b", MCIERR_INVALID_FILENAME, false},
      {"SAVE a \"" + path("q\"uote.wav") + "\"", MCIERR_INVALID_FILENAME, false},
  };
  for (const auto& c : cases) {
    // The result carries the error code and, for errors raised by an open device, that device's id
    // in the high half. The two are taken apart and checked separately.
    const ULONG rc = send(c.command);
    EXPECT_EQ(mci::errorCode(rc), c.error) << c.command;
    EXPECT_EQ(mci::deviceOf(rc) != 0, c.fromDevice) << c.command;
  }
  // Had one of the refused SET commands switched to milliseconds, byte 400 (frame 100) would read
  // as about 2.
  EXPECT_EQ(reply("STATUS a POSITION WAIT"), "400") << "still bytes, still at 400";
  EXPECT_EQ(reply("STATUS a MODE WAIT"), "stopped");
  EXPECT_FALSE(std::filesystem::exists(path("q\"uote.wav")));
  // A reply that does not fit is cut and said so.
  char small[3];
  // The length is 17640. Three bytes hold two digits and the terminator, so the reply is cut to
  // "17" and still ends properly.
  const ULONG rc = mciSendString("STATUS a LENGTH WAIT", small, sizeof small, 0, 0);
  EXPECT_EQ(mci::errorCode(rc), MCIERR_REPLY_TOO_LONG);
  EXPECT_STREQ(small, "17");
}

TEST_F(Playback, KeywordsInAnyCaseAndTheAliasAsWritten) {
  openWave(kRate / 20);
  EXPECT_EQ(send("sEt A tImE fOrMaT bYtEs WaIt"), 0u);
  // The alias was opened as "a" and is found as "A".
  EXPECT_EQ(reply("status A mode wait"), "stopped");
}

// Fixture for the recording tests. Each test opens "r" itself, because they differ in how they
// open and set up the device; TearDown ignores the result, as a test may have closed it already.
class Recording : public DeviceTest {
 protected:
  void TearDown() override { send("CLOSE r WAIT"); }
};

TEST_F(Recording, RecordFromAGivenInputFileAndSaveGiveItsSamplesBack) {
  const auto input = pattern(kRate / 4, kChannels);
  const std::string in = path("input.wav");
  writeWav(in, input, kChannels, kRate);
  // Names the file whose samples arrive as the recorded input. With no input file the null back
  // end delivers silence, which the next test relies on.
  env_.set("TELVA_NULL_IN", in);
  // 8820 frames, 35280 bytes. The input holds 11025 frames, so the recording ends because of TO
  // and not because the input ran dry.
  const ULONG bytes = kRate / 5 * kFrameBytes;  // 0.2 s of the 0.25 s

  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r SHAREABLE WAIT"), 0u);
  ASSERT_EQ(send("LOAD r NEW WAIT"), 0u);
  ASSERT_EQ(send("CONNECTOR r ENABLE TYPE LINE IN WAIT"), 0u);
  ASSERT_EQ(send("CONNECTOR r DISABLE TYPE MICROPHONE WAIT"), 0u);
  char mixer[41];
  ASSERT_EQ(mciSendString("CONNECTION r QUERY TYPE WAVE STREAM WAIT", mixer, sizeof mixer, 0, 0), 0u);
  const std::string m = mixer;
  // The analyzer's own settings: its default gain leaves the level as it is.
  for (const std::string& c :
       {"SET " + m + " AUDIO MONITOR ON WAIT", "SET " + m + " AUDIO GAIN 50 WAIT",
        "SET " + m + " CONNECTOR MICROPHONE MIXER MUTE WAIT",
        "SET " + m + " CONNECTOR LINE IN MIXER BALANCE 0 WAIT",
        "SET " + m + " CONNECTOR LINE IN MIXER GAIN 50 WAIT", std::string("SET r TIME FORMAT BYTES WAIT"),
        std::string("SET r FORMAT TAG PCM WAIT"), std::string("SET r AUDIO ALL ON WAIT"),
        "SET " + m + " AUDIO VOLUME 85 WAIT", std::string("SET r BITSPERSAMPLE 16 WAIT"),
        std::string("SET r CHANNELS 2 WAIT"), std::string("SET r SAMPLESPERSEC 44100 WAIT")})
    ASSERT_EQ(send(c), 0u) << c;

  ASSERT_EQ(send("RECORD r FROM 0 TO " + std::to_string(bytes) + " OVERWRITE"), 0u);
  EXPECT_EQ(reply("STATUS r MODE WAIT"), "recording");
  ASSERT_TRUE(waitForMode("r", "stopped"));
  EXPECT_EQ(reply("STATUS r POSITION WAIT"), std::to_string(bytes));
  EXPECT_EQ(reply("STATUS r LENGTH WAIT"), std::to_string(bytes));

  const std::string saved = path("TEMPTELV.WAV");
  ASSERT_EQ(send("SAVE r " + quoted(saved) + " WAIT"), 0u);
  const WavContent w = readWav(saved);
  EXPECT_EQ(w.channels, kChannels);
  EXPECT_EQ(w.rate, kRate);
  // The samples match the input although the mixer's volume stands at 85: volume acts on playing,
  // and the recording level is governed by the gains, left at 50.
  EXPECT_TRUE(w.samples == std::vector<std::int16_t>(input.begin(), input.begin() + bytes / 2));

  // The recording plays back like a file.
  ASSERT_EQ(send("SET " + m + " AUDIO VOLUME 100 WAIT"), 0u);
  // The volume had to go back to 100 first; at 85 the output would be scaled and could not equal
  // the saved samples.
  ASSERT_EQ(send("PLAY r FROM 0 WAIT"), 0u);
  EXPECT_TRUE(readWav(nullOut_).samples == w.samples) << readWav(nullOut_).samples.size() << " of " << w.samples.size();
}

TEST_F(Recording, StopThenSaveWithNotifyAsTheAnalyzerDoes) {
  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r SHAREABLE WAIT"), 0u);
  ASSERT_EQ(send("SET r BITSPERSAMPLE 8 CHANNELS 1 SAMPLESPERSEC 8000 WAIT"), 0u);
  // At 8-bit mono and 8000 Hz a byte is a frame, so this end is about three days away and only
  // STOP ends the recording.
  ASSERT_EQ(send("RECORD r FROM 0 TO 2061584251 OVERWRITE"), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(send("STOP r WAIT"), 0u);
  const ULONG recorded = std::stoul(reply("STATUS r LENGTH WAIT"));
  // 100 ms is about 800 bytes at this rate; asking for half of that leaves room for the steps in
  // which input arrives.
  EXPECT_GT(recorded, 400u);

  const std::string saved = path("rec.wav");
  ASSERT_EQ(mciSendString(("SAVE r " + quoted(saved) + " NOTIFY").c_str(), nullptr, 0, 0x99, 2048), 0u);
  const auto n = Notices::get().wait(1);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].code, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(n[0].user, 2048);
  ASSERT_EQ(send("CLOSE r WAIT"), 0u);
  const WavContent w = readWav(saved);
  EXPECT_EQ(w.channels, 1u);
  EXPECT_EQ(w.rate, 8000u);
  // The recorded length is in bytes, and with one byte per mono sample it is also the number of
  // samples.
  EXPECT_EQ(w.samples.size(), recorded);
  for (auto s : w.samples) ASSERT_EQ(s, 0) << "no input file: silence";
}

TEST_F(Recording, WideRecordingsAreSavedAsSixteenBit) {
  const auto input = pattern(441, 1);
  const std::string in = path("input.wav");
  writeWav(in, input, 1, 44100);
  env_.set("TELVA_NULL_IN", in);
  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r WAIT"), 0u);
  ASSERT_EQ(send("SET r BITSPERSAMPLE 24 CHANNELS 1 SAMPLESPERSEC 44100 WAIT"), 0u);
  // 441 mono frames of three bytes make 1323 bytes, exactly the whole input. Widening 16-bit
  // samples to 24 bits and narrowing them on saving must give back the same values.
  ASSERT_EQ(send("RECORD r FROM 0 TO 1323 WAIT"), 0u);
  const std::string saved = path("wide.wav");
  ASSERT_EQ(send("SAVE r " + quoted(saved) + " WAIT"), 0u);
  EXPECT_TRUE(readWav(saved).samples == input);
}

// Goes through the device's table of tags on one open device: PCM, A-law and mu-law are accepted
// and the rest refused, also directly after an accepted one.
TEST_F(Recording, FormatTags) {
  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r WAIT"), 0u);
  for (const auto& tag : mci::kFormatTags) {
    const bool records = tag.name == "PCM" || tag.name == "ALAW" || tag.name == "MULAW";
    const ULONG rc = send("SET r FORMAT TAG " + std::string(tag.name) + " WAIT");
    EXPECT_EQ(mci::errorCode(rc), records ? 0u : MCIERR_UNSUPPORTED_FORMAT) << tag.name;
  }
}

// What sox makes of a file's sample encoding ("A-law", "u-law", ...): nothing when sox is not
// installed, the text "sox failed" when it could not read the file.
std::optional<std::string> soxEncoding(const std::string& file, const std::string& outFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child: its output goes to a file, read once it has ended, and its
  // error text is discarded.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"sox", "--i", "-e", file};
  std::vector<char*> argv;
  // The pointers refer into `args`, which must stay unchanged until the spawn has been made.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A spawn that fails is taken as sox not being installed, and the caller then skips its check.
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "sox failed";
  std::string line;
  std::getline(std::ifstream(outFile), line);
  return line;
}

// RECORD with an A-law or mu-law tag, then SAVE, as the recording worker does it: the WAVE file
// holds that encoding, and decodes to what a PCM save of the same recording holds.
TEST_F(Recording, CompandedTagsAreSavedInTheirEncoding) {
  // `bits` is the width the device records in, not that of the saved file; `soxSays` is the exact
  // name sox prints for the encoding.
  struct Case {
    const char* tag;
    int subtype;
    const char* soxSays;
    unsigned bits;
    unsigned channels;
  };
  constexpr Case cases[] = {
      {"ALAW", SF_FORMAT_ALAW, "A-law", 16, 2},
      {"MULAW", SF_FORMAT_ULAW, "u-law", 16, 1},
      {"ALAW", SF_FORMAT_ALAW, "A-law", 8, 1},  // the device's 8-bit data is widened first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tag << ", " << c.bits << " bits, " << c.channels << " ch");
    const unsigned rate = 8000;
    const std::string in = path("input.wav");
    writeWav(in, pattern(rate / 4, c.channels), c.channels, rate);
    env_.set("TELVA_NULL_IN", in);
    const unsigned frames = rate / 5;
    // 1600 frames come to 6400, 3200 and 1600 bytes in the three cases. The input has 2000 frames,
    // so it outlasts the recording.
    const std::string bytes = std::to_string(frames * c.channels * c.bits / 8);
    ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r SHAREABLE WAIT"), 0u);
    ASSERT_EQ(send("LOAD r NEW WAIT"), 0u);
    ASSERT_EQ(send("SET r TIME FORMAT BYTES WAIT"), 0u);
    ASSERT_EQ(send(std::string("SET r FORMAT TAG ") + c.tag + " WAIT"), 0u);
    ASSERT_EQ(send("SET r BITSPERSAMPLE " + std::to_string(c.bits) + " WAIT"), 0u);
    ASSERT_EQ(send("SET r CHANNELS " + std::to_string(c.channels) + " WAIT"), 0u);
    ASSERT_EQ(send("SET r SAMPLESPERSEC " + std::to_string(rate) + " WAIT"), 0u);
    ASSERT_EQ(send("RECORD r FROM 0 TO " + bytes + " OVERWRITE WAIT"), 0u);
    const std::string saved = path("TEMPTELV.WAV");
    ASSERT_EQ(send("SAVE r " + quoted(saved) + " WAIT"), 0u);
    const std::string reference = path("pcm.wav");
    // The tag is changed after recording and the same data saved again. The tag therefore decides
    // how SAVE encodes, and the PCM file can serve as the reference for the companded one.
    ASSERT_EQ(send("SET r FORMAT TAG PCM WAIT"), 0u);
    ASSERT_EQ(send("SAVE r " + quoted(reference) + " WAIT"), 0u);
    // Frees the alias for the next case, whose OPEN would otherwise be refused as a duplicate.
    ASSERT_EQ(send("CLOSE r WAIT"), 0u);

    SF_INFO info{};
    SNDFILE* sf = sf_open(saved.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);
    EXPECT_EQ(info.channels, static_cast<int>(c.channels));
    EXPECT_EQ(info.samplerate, static_cast<int>(rate));
    // libsndfile expands the companded data to 16 bits while reading. Its frame counts cover all
    // channels, hence the multiplication.
    std::vector<std::int16_t> decoded(static_cast<std::size_t>(info.frames) * c.channels);
    sf_readf_short(sf, decoded.data(), info.frames);
    sf_close(sf);
    const auto pcm = readWav(reference).samples;
    ASSERT_EQ(decoded.size(), pcm.size());
    ASSERT_EQ(pcm.size(), std::size_t{frames} * c.channels);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      const int want = pcm[i];
      // Companding steps grow with the level, so the tolerance does too: 1000 for a sample of
      // 8000, but a floor of 32 for samples below 256, where an eighth would be too strict.
      ASSERT_LE(std::abs(decoded[i] - want), std::max(32, std::abs(want) / 8))
          << "sample " << i << ": " << decoded[i] << " for " << want;
    }
    // An independent reading of the file, made only where sox is available. A sox that runs but
    // fails returns a text that matches no expected name, so the check fails.
    if (const auto sox = soxEncoding(saved, path("sox.txt"))) {
      EXPECT_EQ(*sox, c.soxSays);
    }
  }
}

TEST_F(Recording, SaveThatCannotBeWrittenLeavesNothingBehind) {
  ASSERT_EQ(send("OPEN WAVEAUDIO ALIAS r WAIT"), 0u);
  // A short recording, so that there is data for SAVE to write when the target's directory turns
  // out to be missing.
  ASSERT_EQ(send("RECORD r TO 4000 WAIT"), 0u);
  const std::string target = path("no-such-dir/out.wav");
  EXPECT_EQ(mci::errorCode(send("SAVE r " + quoted(target) + " WAIT")), MCIERR_FILE_WRITE);
  // SAVE must not create the missing directory on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(path("no-such-dir")));
  // An unsaved recording has no name to save to.
  EXPECT_EQ(mci::errorCode(send("SAVE r WAIT")), MCIERR_MISSING_PARAMETER);
}

}  // namespace
}  // namespace mcitest
