// A headerless PCM file played through the device: its data goes through the PCM I/O procedure,
// which the device reaches only through the file services, with the user's settings.
#include "iop_env.h"
#include "mci_fixture.h"

namespace mcitest {
namespace {

std::filesystem::path libDir() {
  const char* p = std::getenv("LIBPATH");
  return p != nullptr ? std::filesystem::path(p) : std::filesystem::path();
}

std::filesystem::path binDir() {
  const char* p = std::getenv("TELVA_TEST_BINDIR");
  return p != nullptr ? std::filesystem::path(p) : iopenv::programDirectory();
}

class Headerless : public DeviceTest {};

TEST_F(Headerless, ASwappedFilePlaysByteForByteThroughTheIoProcedure) {
  if (!std::filesystem::exists(libDir() / "libtelvaiop.so") ||
      !std::filesystem::exists(binDir() / "mmregister"))
    GTEST_SKIP() << "the I/O procedure or mmregister is not built";
  iopenv::World world(binDir(), libDir());
  ASSERT_TRUE(world.registered());
  world.set("ECV_SWAP", 1);

  // One second of big-endian samples; with the swap on, the device hears them little-endian.
  const auto samples = pattern(44100, 2);
  std::vector<unsigned char> bigEndian = bytesOf(samples);
  for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
  const std::string file = path("swapped.pcm");
  iopenv::writeFileBytes(file, bigEndian);

  ASSERT_EQ(send("OPEN " + quoted(file) + " ALIAS h WAIT"), 0u);
  ASSERT_EQ(send("SET h BITSPERSAMPLE 16 WAIT"), 0u);
  ASSERT_EQ(send("SET h CHANNELS 2 WAIT"), 0u);
  ASSERT_EQ(send("SET h SAMPLESPERSEC 44100 WAIT"), 0u);
  ASSERT_EQ(send("SET h TIME FORMAT BYTES WAIT"), 0u);
  EXPECT_EQ(reply("STATUS h LENGTH WAIT"), std::to_string(bigEndian.size()));
  ASSERT_EQ(send("PLAY h WAIT"), 0u);
  ASSERT_EQ(send("CLOSE h WAIT"), 0u);
  const WavContent out = readWav(nullOut_);
  EXPECT_TRUE(out.samples == samples) << "played " << out.samples.size() << " samples";
}

}  // namespace
}  // namespace mcitest
