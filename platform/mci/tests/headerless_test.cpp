// A headerless PCM file played through the device: its data goes through the PCM I/O procedure,
// which the device reaches only through the file services, with the user's settings.
#include "iop_env.h"
#include "mci_fixture.h"

namespace mcitest {
namespace {

class Headerless : public DeviceTest {};

TEST_F(Headerless, ASwappedFilePlaysByteForByteThroughTheIoProcedure) {
  ASSERT_TRUE(ioProcedureBuilt()) << "the I/O procedure or mmregister is not built";
  iopenv::World world(binDir(), libDir());
  ASSERT_TRUE(world.registered());
  world.set("ECV_SWAP", 1);

  // One second of big-endian samples; with the swap on, the device hears them little-endian.
  const auto samples = pattern(44100, 2);
  const std::vector<unsigned char> bigEndian = bigEndianBytesOf(samples);
  const std::string file = path("swapped.pcm");
  iopenv::writeFileBytes(file, bigEndian);

  ASSERT_TRUE(openHeaderless(file, "h"));
  EXPECT_EQ(reply("STATUS h LENGTH WAIT"), std::to_string(bigEndian.size()));
  ASSERT_EQ(send("PLAY h WAIT"), 0u);
  ASSERT_EQ(send("CLOSE h WAIT"), 0u);
  const WavContent out = readWav(nullOut_);
  EXPECT_TRUE(out.samples == samples) << "played " << out.samples.size() << " samples";
}

}  // namespace
}  // namespace mcitest
