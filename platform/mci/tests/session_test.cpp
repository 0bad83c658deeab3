// A run of the device over data in memory: what the mixer does to a recording, and that a
// halted run leaves no stream behind.
#include "mci_fixture.h"
#include "session.h"

namespace mcitest {
namespace {

using mci::AudioFormat;
using mci::MemoryElement;
using mci::Mixer;
using mci::Session;

// Adapts Session::finished() to the plain function and void pointer that os2::waitUntil takes, so
// the pointer handed over must be a Session.
bool over(void* s) { return static_cast<Session*>(s)->finished(); }

class SessionTest : public DeviceTest {};

// Each case records the same constant input through a fresh mixer and session, so no setting
// carries over from the case before. Gain and connector gain both count 50 as unity and multiply:
// 1000 * 50/50 * 25/50 gives 500. Balance only lowers the side it turns away from: at 50 the left
// falls to half and the right stays at 1000, at -100 the right is silent.
TEST_F(SessionTest, RecordingLevelFollowsGainMuteBalanceAndChannelSwitches) {
  const std::vector<std::int16_t> input(2 * 441, 1000);  // 10 ms of stereo at 1000
  const std::string in = path("in.wav");
  writeWav(in, input, 2, 44100);
  env_.set("TELVA_NULL_IN", in);

  struct Case {
    const char* what;
    int gain, connectorGain, balance;
    bool muted, left, right;
    std::int16_t expectLeft, expectRight;
  };
  const Case cases[] = {
      {"as it comes", 50, 50, 0, false, true, true, 1000, 1000},
      {"gain 100 doubles", 100, 50, 0, false, true, true, 2000, 2000},
      {"gain 0 silences", 0, 50, 0, false, true, true, 0, 0},
      {"connector gain halves", 50, 25, 0, false, true, true, 500, 500},
      {"muted input", 50, 50, 0, true, true, true, 0, 0},
      {"balance right", 50, 50, 50, false, true, true, 500, 1000},
      {"balance left", 50, 50, -100, false, true, true, 1000, 0},
      {"left channel off", 50, 50, 0, false, false, true, 0, 1000},
  };
  for (const auto& c : cases) {
    auto mixer = std::make_shared<Mixer>();
    mixer->gain = c.gain;
    mixer->input = mci::kLineIn;
    auto& conn = mixer->connectors[mci::kLineIn];
    conn.gain = c.connectorGain;
    conn.balance = c.balance;
    conn.muted = c.muted;
    mixer->left = c.left;
    mixer->right = c.right;
    auto element = std::make_shared<MemoryElement>(std::vector<unsigned char>{}, AudioFormat{});
    // The run ends by itself at 400 bytes, which is 100 stereo frames of 16 bits. The input holds
    // 441 frames, so the limit is reached before the input runs out.
    Session s(Session::Kind::Record, element, AudioFormat{}, 0, 400, mixer, 1);
    ASSERT_EQ(s.start(mci::backend()), 0u);
    ASSERT_TRUE(os2::waitUntil(&over, &s, 5000)) << c.what;
    s.halt(MCI_NOTIFY_SUCCESSFUL);
    const auto data = element->data();
    // Must hold before the first frame is put together from bytes 0 to 3, low byte first.
    ASSERT_EQ(data.size(), 400u) << c.what;
    const auto left = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const auto right = static_cast<std::int16_t>(data[2] | (data[3] << 8));
    EXPECT_EQ(left, c.expectLeft) << c.what;
    EXPECT_EQ(right, c.expectRight) << c.what;
  }
}

// Eight-bit samples are unsigned around 0x80, so each becomes (byte - 128) * 256: 0x00 gives
// -32768, 0xFF gives 127 * 256 = 32512 and 0x81 gives 256.
TEST_F(SessionTest, EightBitDataPlaysAsSixteenBit) {
  std::vector<unsigned char> bytes = {0x80, 0x00, 0xFF, 0x81};
  auto element = std::make_shared<MemoryElement>(bytes, AudioFormat{8, 1, 8000});
  Session s(Session::Kind::Play, element, AudioFormat{8, 1, 8000}, 0, bytes.size(),
            std::make_shared<Mixer>(), 1);
  ASSERT_EQ(s.start(mci::backend()), 0u);
  ASSERT_TRUE(os2::waitUntil(&over, &s, 5000));
  // The position counts bytes of the source, 4 here, not the 8 bytes they become at 16 bits.
  EXPECT_EQ(s.position(), bytes.size());
  s.halt(MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(mci::liveStreams(), 0);
  const WavContent out = readWav(nullOut_);
  EXPECT_EQ(out.samples, (std::vector<std::int16_t>{0, -32768, 32512, 256}));
}

}  // namespace
}  // namespace mcitest
