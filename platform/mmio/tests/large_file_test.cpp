// Files larger than the 32-bit positions of the calls. The files are sparse (a header, then
// ftruncate past 2 or 4 GiB), so the tests cost neither time nor disk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fixtures.h"

namespace mmiotest {
namespace {

// Checks that reading continues beyond the largest position a LONG can express, while calls that
// would have to return such a position fail with an error. One helper runs the same seeks and
// reads on plain storage, on a wave file near the 4 GiB limit and on an RF64 file of 5 GiB. For
// the two wave files libsndfile first writes a tiny file, whose size fields are then patched
// before the file is extended to match.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr LONG kLongMax = 0x7FFFFFFF;

// Extending a file this way makes the added range read as zeros, so there is data to read without
// writing it.
bool growTo(const std::string& file, std::int64_t size) { return ::truncate(file.c_str(), size) == 0; }

// Overwrites bytes in place, lowest first, so b must already reach at + bytes: 0xFFFFFF00 in 4
// bytes becomes 00 FF FF FF.
void putLe(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Reading goes on past 2 GiB; only a 32-bit position beyond it fails, and says why.
void expectStreamsPastTwoGiB(HMMIO h) {
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END_ORIGIN), MMIO_ERROR);
  EXPECT_EQ(lastError(h), MMIOERR_TOO_LARGE);
  // This is 0x7FFFFFF0, a multiple of 16 and so a whole frame for the 4-byte wave layouts. The
  // first read ends at 0x80000030, past the limit, and the second both starts and ends beyond it.
  ASSERT_EQ(mmioSeek(h, kLongMax - 15, SEEK_SET_ORIGIN), kLongMax - 15);
  char buf[64];
  EXPECT_EQ(mmioRead(h, buf, 64), 64) << "a read that crosses 2 GiB";
  EXPECT_EQ(mmioRead(h, buf, 64), 64);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR_ORIGIN), MMIO_ERROR) << "never a wrapped position";
  EXPECT_EQ(lastError(h), MMIOERR_TOO_LARGE);
  EXPECT_EQ(mmioRead(h, buf, 64), 64) << "the failed seek did not move the file";
  EXPECT_EQ(mmioSeek(h, 100, SEEK_SET_ORIGIN), 100) << "and positions below 2 GiB still work";
}

TEST_F(FileServicesTest, StorageBeyondTwoGiB) {
  const std::string file = path("big.bin");
  writeBytes(file, {1, 2, 3});
  ASSERT_TRUE(growTo(file, 5 * kGiB));
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  expectStreamsPastTwoGiB(h);
  // The limit itself can still be sought to; reading one byte then moves the position to 2 GiB,
  // the first value a LONG cannot hold.
  ASSERT_EQ(mmioSeek(h, kLongMax, SEEK_SET_ORIGIN), kLongMax);
  char c = 0;
  ASSERT_EQ(mmioRead(h, &c, 1), 1);
  MMIOINFO now{};
  ASSERT_EQ(mmioGetInfo(h, &now, 0), 0);
  EXPECT_EQ(now.lDiskOffset, MMIO_ERROR) << "no 32-bit position to show";
  mmioClose(h, 0);
}

TEST_F(FileServicesTest, WaveOfFourGiBReadsWhole) {
  ASSERT_TRUE(writeWithLibsndfile(path("big.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, ramp(4, 2)));
  auto head = fileBytes(path("big.wav"));
  // The offsets patched below hold only for the plain 44-byte header, here followed by 4 frames of
  // 4 bytes.
  ASSERT_EQ(head.size(), 44u + 16);
  constexpr std::uint64_t kData = 0xFFFFFF00;  // what WAVE's 32-bit sizes can hold
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44. The sum,
  // 0xFFFFFF24, still fits in 32 bits.
  putLe(head, 4, 36 + kData, 4);
  putLe(head, 40, kData, 4);
  writeBytes(path("big.wav"), head);
  ASSERT_TRUE(growTo(path("big.wav"), 44 + static_cast<std::int64_t>(kData)));

  HMMIO h = openTranslated(path("big.wav"));
  ASSERT_NE(h, NULLHANDLE);
  MMAUDIOHEADER got{};
  ASSERT_EQ(mmioGetHeader(h, &got, sizeof got, nullptr, 0, 0), 0u);
  EXPECT_EQ(got.ulAudioLengthInBytes, kData);
  // 1073741760 frames at 44100 Hz last 24347885 ms, rounded down. The product before the division
  // needs 64 bits.
  EXPECT_EQ(got.ulAudioLengthInMS, kData / 4 * 1000 / 44100);
  expectStreamsPastTwoGiB(h);
  mmioClose(h, 0);
}

// Larger than WAVE can say: RF64, whose byte length saturates in the header while its length in
// milliseconds stays exact.
TEST_F(FileServicesTest, Rf64BeyondFourGiBReadsWhole) {
  SNDFILE* sf = createWithLibsndfile(path("big.wav"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 48000, 2);
  ASSERT_NE(sf, nullptr);
  const auto samples = ramp(4, 2);
  sf_writef_short(sf, samples.data(), 4);
  sf_close(sf);
  auto head = fileBytes(path("big.wav"));
  ASSERT_EQ(std::string(head.begin(), head.begin() + 4), "RF64");
  const auto data = std::search(head.begin(), head.end(), std::begin("data"), std::end("data") - 1);
  ASSERT_NE(data, head.end());
  // The samples start after the chunk's 4-byte name and 4-byte size.
  const auto dataStart = static_cast<std::uint64_t>(data - head.begin()) + 8;
  constexpr std::uint64_t kData = 5ULL << 30;
  putLe(head, 20, dataStart + kData - 8, 8);  // ds64: RIFF size, data size, sample count
  putLe(head, 28, kData, 8);
  putLe(head, 36, kData / 4, 8);
  // Drops the few real samples, so that the file is all header before it is extended.
  head.resize(static_cast<std::size_t>(dataStart));
  writeBytes(path("big.wav"), head);
  ASSERT_TRUE(growTo(path("big.wav"), static_cast<std::int64_t>(dataStart + kData)));

  MMIOINFO open{};
  HMMIO h = openTranslated(path("big.wav"), &open);
  ASSERT_NE(h, NULLHANDLE) << mmio::errorText(open.ulErrorRet);
  EXPECT_EQ(open.fccIOProc, mmioFOURCC('W', 'A', 'V', 'E'));
  MMAUDIOHEADER got{};
  ASSERT_EQ(mmioGetHeader(h, &got, sizeof got, nullptr, 0, 0), 0u);
  // 0xFFFFFFFF rounded down to a multiple of the 4-byte frame.
  EXPECT_EQ(got.ulAudioLengthInBytes, 0xFFFFFFFCu) << "the last whole frame below 4 GiB";
  // Worked out from the true 5 GiB, 1342177280 frames or 27962026 ms, and not from the saturated
  // byte length.
  EXPECT_EQ(got.ulAudioLengthInMS, kData / 4 * 1000 / 48000);
  expectStreamsPastTwoGiB(h);
  mmioClose(h, 0);
}

}  // namespace
}  // namespace mmiotest
