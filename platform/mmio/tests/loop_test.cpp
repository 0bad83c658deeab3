// The loop region beside the samples (MMIOM_GETLOOP, MMIOM_SETLOOP) in every container that holds
// one, checked against libsndfile's own reading and the containers' own rules.
#include <array>
#include <cstring>

#include "fixtures.h"
#include "formats.h"

namespace mmiotest {
namespace {

using mmio::procs::FormatProc;
using mmio::procs::kFormatProcs;
using mmio::procs::LoopStore;

// No identification is needed here, because create names the procedure itself through fccIOProc.
constexpr ULONG kTargetFlags = MMIO_CREATE | MMIO_WRITE | MMIO_DENYWRITE | MMIO_NOIDENTIFY;
constexpr int kFrames = 5000;

// The derived fields must agree with the others: 2 channels of 16 bits make a block of 4 bytes,
// and 22050 blocks a second make 88200 bytes.
MMAUDIOHEADER stereo16() {
  MMAUDIOHEADER h{};
  h.ulHeaderLength = sizeof h;
  h.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  h.usFormatTag = WAVE_FORMAT_PCM;
  h.usChannels = 2;
  h.ulSamplesPerSec = 22050;
  h.usBitsPerSample = 16;
  h.usBlockAlign = 4;
  h.ulAvgBytesPerSec = 22050 * 4;
  return h;
}

// Returns 0 when the region is taken and -1 when it is refused, with the reason left for
// lastError. A null loop withdraws one set earlier; the size is sent all the same.
LONG setLoop(HMMIO h, const MMLOOPREGION* loop) {
  return mmioSendMessage(h, MMIOM_SETLOOP, reinterpret_cast<LONG_PTR>(loop), sizeof(MMLOOPREGION));
}
// Returns 1 with the region filled in, 0 when the file has none, and -1 when the request itself is
// refused.
LONG getLoop(HMMIO h, MMLOOPREGION* loop) {
  return mmioSendMessage(h, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(loop), sizeof(MMLOOPREGION));
}

// Hands back a writer whose header is set but which has no samples yet, the state in which setLoop
// is still accepted. If the header is refused the handle is closed here, so the caller closes only
// what it gets.
HMMIO create(const FormatProc& proc, const std::string& file) {
  MMIOINFO info{};
  info.fccIOProc = proc.fcc;
  HMMIO w = mmioOpen(file.c_str(), &info, kTargetFlags);
  MMAUDIOHEADER h = stereo16();
  LONG n = 0;
  if (w != NULLHANDLE && mmioSetHeader(w, &h, sizeof h, &n, 0, 0) != 0) {
    mmioClose(w, 0);
    return NULLHANDLE;
  }
  return w;
}

// Sends all 5000 frames, 20000 bytes, in one write. Any loop has to be set before this call.
bool writeRamp(HMMIO w) {
  const auto data = littleEndian(ramp(kFrames, 2));
  return mmioWrite(w, reinterpret_cast<const char*>(data.data()), static_cast<LONG>(data.size())) ==
         static_cast<LONG>(data.size());
}

struct LoopCase {
  const char* name;
  MMLOOPREGION loop;
};

// The end is exclusive: {4999, 5000} is the single last frame, and an end of kFrames reaches the
// end of the samples. The names become part of the test names, so they keep to letters, digits and
// underscores.
constexpr std::array kLoops{
    LoopCase{"inside", {100, 2345, 3}},
    LoopCase{"whole_endless", {0, kFrames, 0}},
    LoopCase{"last_frame", {kFrames - 1, kFrames, 254}},
};

// The parameter is a pair of indexes, first into kFormatProcs and then into kLoops.
class LoopRoundTrip : public FileServicesTest,
                      public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(LoopRoundTrip, TheLoopComesBackInFramesAndTheSamplesStay) {
  const FormatProc& proc = kFormatProcs[std::get<0>(GetParam())];
  const MMLOOPREGION loop = kLoops[std::get<1>(GetParam())].loop;
  const std::string file = path("loop." + std::string(proc.ext));
  HMMIO w = create(proc, file);
  ASSERT_NE(w, NULLHANDLE);
  ASSERT_EQ(setLoop(w, &loop), 0) << mmio::errorText(lastError(w));
  ASSERT_TRUE(writeRamp(w));
  ASSERT_EQ(mmioClose(w, 0), 0);

  HMMIO r = openTranslated(file);
  ASSERT_NE(r, NULLHANDLE);
  MMLOOPREGION got{};
  ASSERT_EQ(getLoop(r, &got), 1);
  EXPECT_EQ(got.ulStart, loop.ulStart);
  EXPECT_EQ(got.ulEnd, loop.ulEnd);
  EXPECT_EQ(got.ulCount, loop.ulCount);
  const auto back = readAll(r, 4096);  // the loop's reading did not move the stream
  EXPECT_EQ(back.size(), static_cast<std::size_t>(kFrames) * 4);
  // Vorbis is lossy, so for Ogg only the amount of data can be compared, not the samples.
  if (proc.major != SF_FORMAT_OGG) {
    EXPECT_TRUE(back == littleEndian(ramp(kFrames, 2)));
  }
  EXPECT_EQ(mmioClose(r, 0), 0);

  SF_INFO direct{};  // the container is still what libsndfile expects, every frame of it
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &direct);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(direct.frames, kFrames);
  std::vector<short> all(static_cast<std::size_t>(kFrames) * 2);
  // Decoding every frame catches loop data that damaged the audio even where the header still
  // gives the right length.
  EXPECT_EQ(sf_readf_short(sf, all.data(), kFrames), kFrames);
  SF_INSTRUMENT inst{};
  // For these two stores the loop is also read through libsndfile's instrument data, which must
  // give the same start and exclusive end. The other stores are checked only through getLoop
  // above.
  if (proc.loops == LoopStore::Smpl || proc.loops == LoopStore::MarkInst) {
    ASSERT_EQ(sf_command(sf, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    EXPECT_EQ(inst.loops[0].start, loop.ulStart);
    EXPECT_EQ(inst.loops[0].end, loop.ulEnd);
  }
  sf_close(sf);
}

// 0, 1, 4 and 5 are positions in kFormatProcs, so reordering that table changes which containers
// are tested. With three loops each this makes 12 tests.
INSTANTIATE_TEST_SUITE_P(EveryContainerWithLoops, LoopRoundTrip,
                         ::testing::Combine(::testing::Values<std::size_t>(0, 1, 4, 5),
                                            ::testing::Range<std::size_t>(0, kLoops.size())),
                         [](const auto& p) {
                           return std::string(kFormatProcs[std::get<0>(p.param)].ext) + "_" +
                                  kLoops[std::get<1>(p.param)].name;
                         });

// A code that is not in the table yields the first entry, so callers pass codes the table holds.
const FormatProc& procOf(FOURCC fcc) {
  for (const FormatProc& p : kFormatProcs)
    if (p.fcc == fcc) return p;
  return kFormatProcs[0];
}

TEST_F(FileServicesTest, WhatSetLoopRefuses) {
  const MMLOOPREGION good{10, 20, 1};
  // Start equals end, so the region holds no frame.
  const MMLOOPREGION empty{20, 20, 1};
  // Containers without loops say so, and their files read as having none.
  for (FOURCC fcc : {mmioFOURCC('A', 'U', ' ', ' '), mmioFOURCC('V', 'O', 'C', ' ')}) {
    const FormatProc& proc = procOf(fcc);
    HMMIO w = create(proc, path("x." + std::string(proc.ext)));
    ASSERT_NE(w, NULLHANDLE);
    EXPECT_EQ(setLoop(w, &good), -1);
    EXPECT_EQ(lastError(w), MMIOERR_NOT_SUPPORTED);
    // A refused loop must not spoil the writer: the samples still go in and the file closes
    // normally.
    ASSERT_TRUE(writeRamp(w));
    ASSERT_EQ(mmioClose(w, 0), 0);
    HMMIO r = openTranslated(path("x." + std::string(proc.ext)));
    // Filled with nonzero values so that the zero end below proves getLoop cleared the record.
    MMLOOPREGION got{1, 2, 3};
    EXPECT_EQ(getLoop(r, &got), 0);
    EXPECT_EQ(got.ulEnd, 0u);
    mmioClose(r, 0);
  }
  const FormatProc& wave = procOf(mmioFOURCC('W', 'A', 'V', 'E'));
  HMMIO w = create(wave, path("w.wav"));
  EXPECT_EQ(setLoop(w, &empty), -1);
  EXPECT_EQ(lastError(w), MMIOERR_INVALID_PARAMETER);
  EXPECT_EQ(setLoop(w, &good), 0);
  EXPECT_EQ(setLoop(w, nullptr), 0);  // taken back: none is recorded
  ASSERT_TRUE(writeRamp(w));
  EXPECT_EQ(setLoop(w, &good), -1);  // the header is down
  EXPECT_EQ(lastError(w), MMIOERR_NOT_SUPPORTED);
  ASSERT_EQ(mmioClose(w, 0), 0);
  HMMIO r = openTranslated(path("w.wav"));
  MMLOOPREGION got{};
  EXPECT_EQ(getLoop(r, &got), 0);
  EXPECT_EQ(setLoop(r, &good), -1);  // a file being read keeps its loop
  // 8 bytes cannot hold the three fields of the region, so the call fails instead of filling part
  // of it.
  EXPECT_EQ(mmioSendMessage(r, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&got), 8), -1);
  mmioClose(r, 0);
}

// A FLAC file that already has comments (written by libsndfile with a title) keeps them beside
// the loop, and a damaged comment block reads as no loop rather than failing.
TEST_F(FileServicesTest, FlacCommentsBesideTheLoop) {
  const std::string file = path("titled.flac");
  SNDFILE* sf = createWithLibsndfile(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2);
  ASSERT_NE(sf, nullptr);
  // Set before the first samples, so that the title goes into the comment block ahead of the
  // audio.
  sf_set_string(sf, SF_STR_TITLE, "a title");
  const auto samples = ramp(kFrames, 2);
  sf_writef_short(sf, samples.data(), kFrames);
  sf_close(sf);
  HMMIO r = openTranslated(file);
  MMLOOPREGION got{};
  // Comments without loop entries mean no loop, not an error.
  EXPECT_EQ(getLoop(r, &got), 0);
  mmioClose(r, 0);

  const FormatProc& flac = procOf(mmioFOURCC('F', 'L', 'A', 'C'));
  const MMLOOPREGION loop{7, 4999, 2};
  HMMIO w = create(flac, path("looped.flac"));
  ASSERT_EQ(setLoop(w, &loop), 0);
  ASSERT_TRUE(writeRamp(w));
  ASSERT_EQ(mmioClose(w, 0), 0);
  auto bytes = fileBytes(path("looped.flac"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("LOOPSTART=7"), std::string::npos);
  // FLAC stores a length instead of an end: 4999 - 7 = 4992.
  EXPECT_NE(text.find("LOOPLENGTH=4992"), std::string::npos);
  EXPECT_NE(text.find("LOOPCOUNT=2"), std::string::npos);
  const auto at = text.find("LOOPSTART=7");
  // "LOOPSTART=" is 10 characters, so this offset is the digit 7. Swapping one byte for another
  // leaves the block's recorded lengths correct, and only the value is damaged.
  bytes[at + 10] = 'x';  // LOOPSTART=x: not a number
  writeBytes(path("damaged.flac"), bytes);
  r = openTranslated(path("damaged.flac"));
  ASSERT_NE(r, NULLHANDLE);
  EXPECT_EQ(getLoop(r, &got), 0);
  mmioClose(r, 0);
}

}  // namespace
}  // namespace mmiotest
