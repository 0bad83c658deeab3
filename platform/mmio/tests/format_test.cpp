// The file-format procedures on libsndfile: header round trips for every one of them, the
// translated and untranslated layouts, positions in the sample stream, damaged files and
// storage that fails below libsndfile.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "fixtures.h"
#include "formats.h"

namespace mmiotest {
namespace {

using mmio::procs::FormatProc;
using mmio::procs::kFormatProcs;

// Drives the format procedures through the mmio calls an application makes and uses libsndfile
// directly as a second opinion on the files. A writing test opens a target, sets a header, writes
// sample bytes and closes; the file is then reopened through the mmio calls, through libsndfile,
// or both. That order matters: data is refused until a header has been accepted, and the header is
// fixed once data has been written. The failing-storage test puts an in-memory storage procedure
// with global state under the wave procedure, so a fault can be switched on between the write and
// the close.
constexpr ULONG kTargetFlags = MMIO_CREATE | MMIO_WRITE | MMIO_DENYWRITE | MMIO_NOIDENTIFY;  // a conversion target

// Block alignment and byte rate are derived, so a caller varies just three numbers: 2 channels of
// 16 bits at 22050 Hz give 4 bytes a frame and 88200 bytes a second. One 4-bit channel gives an
// alignment of 0, because the division truncates. The audio length fields stay zero.
MMAUDIOHEADER audioHeader(USHORT channels, ULONG rate, USHORT bits) {
  MMAUDIOHEADER h{};
  h.ulHeaderLength = sizeof h;
  h.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  h.usFormatTag = 1;
  h.usChannels = channels;
  h.ulSamplesPerSec = rate;
  h.usBitsPerSample = bits;
  h.usBlockAlign = static_cast<USHORT>(channels * bits / 8);
  h.ulAvgBytesPerSec = rate * h.usBlockAlign;
  return h;
}

// Keeps the high byte of each sample and flips its top bit, which moves signed values to the
// unsigned range 8-bit PCM uses: 0 becomes 0x80, -32768 becomes 0 and 32767 becomes 0xFF. The low
// byte is lost, which the round trip has to allow for when the file comes back as 16-bit.
std::vector<unsigned char> unsigned8(const std::vector<short>& samples) {
  std::vector<unsigned char> out;
  for (short s : samples) out.push_back(static_cast<unsigned char>((static_cast<unsigned short>(s) >> 8) ^ 0x80));
  return out;
}

// Decided by container alone, so it holds for the PCM layouts of the round trip and says nothing
// about companded data.
bool lossless(const FormatProc& p) { return p.major != SF_FORMAT_OGG; }

struct Layout {
  USHORT channels;
  ULONG rate;
  USHORT bits;
};

// The parameter pairs an index into kFormatProcs with a sample layout, so a procedure added to the
// table is tested without a change here.
class RoundTrip : public FileServicesTest,
                  public ::testing::WithParamInterface<std::tuple<std::size_t, Layout>> {};

// Written as the analyzer's conversion writes (named procedure, untranslated, header first, odd
// block sizes), read back as any application reads (identified by content, translated).
TEST_P(RoundTrip, HeaderAndSamplesComeBackAsWritten) {
  const FormatProc& proc = kFormatProcs[std::get<0>(GetParam())];
  const Layout layout = std::get<1>(GetParam());
  constexpr int kFrames = 3000;
  const auto samples = ramp(kFrames, layout.channels);
  const auto data = layout.bits == 8 ? unsigned8(samples) : littleEndian(samples);
  const std::string file = path("out." + std::string(proc.ext));

  MMIOINFO info{};
  // The procedure has to be named: the target flags switch identification off, and a new file has
  // no content to go by.
  info.fccIOProc = proc.fcc;
  HMMIO w = mmioOpen(file.c_str(), &info, kTargetFlags);
  // With no handle to ask for its last error, the reason for a failed open is read from the
  // caller's record.
  ASSERT_NE(w, NULLHANDLE) << mmio::errorText(info.ulErrorRet);
  MMAUDIOHEADER set = audioHeader(layout.channels, layout.rate, layout.bits);
  LONG n = 0;
  ASSERT_EQ(mmioSetHeader(w, &set, sizeof set, &n, 0, 0), 0u);
  EXPECT_EQ(n, 40);
  // 1001 is no multiple of the 4-byte stereo frame: the first block ends one byte into frame 250,
  // so the procedure has to carry the partial frame over to the next call. The 12000 bytes go out
  // as eleven full blocks and one of 989.
  for (std::size_t at = 0; at < data.size(); at += 1001) {
    const auto len = static_cast<LONG>(std::min<std::size_t>(1001, data.size() - at));
    ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data() + at), len), len);
  }
  // The close has to succeed before the file is read back, since the container's header is brought
  // up to date there.
  ASSERT_EQ(mmioClose(w, 0), 0);

  MMIOINFO rinfo{};
  HMMIO r = openTranslated(file, &rinfo);
  ASSERT_NE(r, NULLHANDLE) << mmio::errorText(rinfo.ulErrorRet);
  EXPECT_EQ(rinfo.fccIOProc, proc.fcc);
  MMAUDIOHEADER got{};
  ASSERT_EQ(mmioGetHeader(r, &got, sizeof got, &n, 0, 0), 0u);
  EXPECT_EQ(got.ulHeaderLength, 40u);
  EXPECT_EQ(got.ulMediaType, MMIO_MEDIATYPE_AUDIO);
  EXPECT_EQ(got.usFormatTag, 1);
  EXPECT_EQ(got.usChannels, layout.channels);
  EXPECT_EQ(got.ulSamplesPerSec, layout.rate);
  // A lossy stream reads as 16-bit, and so does 8-bit VOC, which is stored as 16-bit: its 8-bit
  // blocks cannot hold most rates.
  const bool widened = proc.major == SF_FORMAT_VOC && layout.bits == 8;
  // With 8-bit input, a lossless container other than VOC gives 8 here, while VOC and Ogg give 16.
  // The alignment, byte rate and length expected below all follow from this depth and not from the
  // depth written.
  const USHORT bitsBack = lossless(proc) && !widened ? layout.bits : 16;
  EXPECT_EQ(got.usBitsPerSample, bitsBack);
  EXPECT_EQ(got.usBlockAlign, layout.channels * bitsBack / 8);
  EXPECT_EQ(got.ulAvgBytesPerSec, layout.rate * got.usBlockAlign);
  EXPECT_EQ(got.ulAudioLengthInBytes, static_cast<ULONG>(kFrames) * got.usBlockAlign);
  // Milliseconds are rounded down: 3000 frames last 136 ms at 22050 Hz and 272 ms at 11025 Hz.
  EXPECT_EQ(got.ulAudioLengthInMS, static_cast<ULONG>(kFrames * 1000LL / layout.rate));
  // The end position has to agree with the length in the header. The seek back to 0 is needed as
  // well, or the read below would start at the end and return nothing.
  EXPECT_EQ(mmioSeek(r, 0, SEEK_END_ORIGIN), static_cast<LONG>(got.ulAudioLengthInBytes));
  EXPECT_EQ(mmioSeek(r, 0, SEEK_SET_ORIGIN), 0);
  const auto back = readAll(r, 777);
  EXPECT_EQ(back.size(), got.ulAudioLengthInBytes);
  // Lossy data is held to its length alone, as its sample values may differ from what was written.
  if (lossless(proc)) {
    std::vector<short> high(samples);
    // The 8-bit input carried just the high bytes, so a widened sample has a zero low byte: 0x1234
    // comes back as 0x1200.
    for (short& v : high) v = static_cast<short>(static_cast<unsigned short>(v) & 0xFF00);
    EXPECT_TRUE(back == (widened ? littleEndian(high) : data)) << "samples differ";
  }
  EXPECT_EQ(mmioClose(r, 0), 0);

  SF_INFO direct{};  // and the container is what libsndfile itself expects
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &direct);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(direct.format & SF_FORMAT_TYPEMASK, proc.major);
  EXPECT_EQ(direct.frames, kFrames);
  sf_close(sf);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormatProcedure, RoundTrip,
    ::testing::Combine(::testing::Range<std::size_t>(0, kFormatProcs.size()),
                       ::testing::Values(Layout{2, 22050, 16}, Layout{1, 11025, 8})),
    [](const auto& p) {
      // Test names must be unique and may hold just letters, digits and underscores, so the
      // extension is joined to the layout, as in a name ending in _2ch16bit.
      const Layout l = std::get<1>(p.param);
      std::string name(kFormatProcs[std::get<0>(p.param)].ext);
      return name + "_" + std::to_string(l.channels) + "ch" + std::to_string(l.bits) + "bit";
    });

// The companded tags: which containers hold them, and what is on disk and in the stream.
struct CompandedCase {
  FOURCC fcc;
  USHORT tag;
  int stored;  // what libsndfile finds in the file; 0: the header is refused
};
constexpr USHORT kAlaw = 6;
constexpr USHORT kMulaw = 7;
// Each container appears with both tags, because the tests write one file per entry. A container
// that gains or loses companded support needs both of its entries changed.
constexpr std::array<CompandedCase, 12> kCompandedCases{{
    {mmioFOURCC('W', 'A', 'V', 'E'), kAlaw, SF_FORMAT_ALAW},
    {mmioFOURCC('W', 'A', 'V', 'E'), kMulaw, SF_FORMAT_ULAW},
    {mmioFOURCC('A', 'I', 'F', 'F'), kAlaw, SF_FORMAT_ALAW},
    {mmioFOURCC('A', 'I', 'F', 'F'), kMulaw, SF_FORMAT_ULAW},
    {mmioFOURCC('A', 'U', ' ', ' '), kAlaw, SF_FORMAT_ALAW},
    {mmioFOURCC('A', 'U', ' ', ' '), kMulaw, SF_FORMAT_ULAW},
    {mmioFOURCC('V', 'O', 'C', ' '), kAlaw, SF_FORMAT_ALAW},
    {mmioFOURCC('V', 'O', 'C', ' '), kMulaw, SF_FORMAT_ULAW},
    {mmioFOURCC('F', 'L', 'A', 'C'), kAlaw, 0},
    {mmioFOURCC('F', 'L', 'A', 'C'), kMulaw, 0},
    {mmioFOURCC('O', 'G', 'G', 'V'), kAlaw, 0},
    {mmioFOURCC('O', 'G', 'G', 'V'), kMulaw, 0},
}};

// The search result is dereferenced directly, so fcc must belong to an entry of kFormatProcs. The
// reference points into that table and not to a copy.
const FormatProc& procOf(FOURCC fcc) {
  return *std::find_if(kFormatProcs.begin(), kFormatProcs.end(),
                       [&](const FormatProc& p) { return p.fcc == fcc; });
}

// A companded sample keeps about 4 significant bits of its magnitude above 8-bit PCM's floor.
bool closeToCompanded(short got, short want) {
  // The tolerance is an eighth of the magnitude but at least 32: for 8000 it is 1000, so 7000 to
  // 9000 pass, and for 80 it is 32 rather than 10. Working in int keeps the magnitude of -32768
  // and the difference of two shorts from overflowing.
  const int limit = std::max(32, std::abs(static_cast<int>(want)) / 8);
  return std::abs(static_cast<int>(got) - want) <= limit;
}

// The device saves a recording this way: a header with the tag and 8 stored bits, then 16-bit
// linear samples, which the procedure encodes.
TEST_F(FileServicesTest, CompandedTagsAreWrittenFromSixteenBitSamples) {
  constexpr int kFrames = 2000;
  constexpr USHORT kChannels = 2;
  const auto samples = ramp(kFrames, kChannels);
  const auto data = littleEndian(samples);
  for (const CompandedCase& c : kCompandedCases) {
    const FormatProc& proc = procOf(c.fcc);
    SCOPED_TRACE(::testing::Message() << proc.ext << " tag " << c.tag);
    // Both tags of a container use the same file name. The create flag in the target flags makes
    // the second run start afresh.
    const std::string file = path("law." + std::string(proc.ext));
    MMIOINFO info{};
    info.fccIOProc = proc.fcc;
    HMMIO w = mmioOpen(file.c_str(), &info, kTargetFlags);
    ASSERT_NE(w, NULLHANDLE);
    // The header describes the stored form, 2 bytes a stereo frame, while the data passed to
    // mmioWrite has 4 bytes a frame. The byte counts returned by the writes below are those of the
    // linear input.
    MMAUDIOHEADER set = audioHeader(kChannels, 8000, 8);
    set.usFormatTag = c.tag;
    const ULONG rc = mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0);
    if (c.stored == 0) {
      EXPECT_EQ(rc, MMIOERR_INVALID_HEADER);
      EXPECT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data()), 400), MMIO_ERROR)
          << "nothing may be written as anything else";
      mmioClose(w, 0);
      // A refused tag leaves no finished file to examine, so the rest of the loop applies to the
      // accepted ones.
      continue;
    }
    ASSERT_EQ(rc, 0u);
    for (std::size_t at = 0; at < data.size(); at += 1001) {  // odd blocks split frames
      const auto len = static_cast<LONG>(std::min<std::size_t>(1001, data.size() - at));
      ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data() + at), len), len);
    }
    ASSERT_EQ(mmioClose(w, 0), 0);

    SF_INFO direct{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &direct);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(direct.format & SF_FORMAT_TYPEMASK, proc.major);
    EXPECT_EQ(direct.format & SF_FORMAT_SUBMASK, c.stored);
    // Fatal on purpose: the buffer below is sized for exactly this many frames, and the comparison
    // walks through all of it.
    ASSERT_EQ(direct.frames, kFrames);
    std::vector<short> decoded(samples.size());
    // This call counts frames, not samples, and expands the companded bytes to 16 bits: 2000
    // frames fill the 4000 shorts.
    ASSERT_EQ(sf_readf_short(sf, decoded.data(), kFrames), kFrames);
    sf_close(sf);
    for (std::size_t i = 0; i < samples.size(); ++i)
      ASSERT_TRUE(closeToCompanded(decoded[i], samples[i]))
          << "sample " << i << ": " << decoded[i] << " for " << samples[i];

    // Read back as any application reads it: 16-bit PCM, the samples libsndfile decodes.
    HMMIO r = openTranslated(file);
    ASSERT_NE(r, NULLHANDLE);
    MMAUDIOHEADER got{};
    ASSERT_EQ(mmioGetHeader(r, &got, sizeof got, nullptr, 0, 0), 0u);
    EXPECT_EQ(got.usFormatTag, 1);
    EXPECT_EQ(got.usBitsPerSample, 16);
    EXPECT_EQ(got.usBlockAlign, kChannels * 2);
    EXPECT_EQ(got.ulAudioLengthInBytes, static_cast<ULONG>(kFrames) * kChannels * 2);
    // Compared with libsndfile's decoded values and not with the original ramp, since companding
    // has already changed the samples. Both paths decode the same stored bytes, so here the match
    // must be exact.
    EXPECT_TRUE(readAll(r, 777) == littleEndian(decoded));
    mmioClose(r, 0);
  }
}

// A header whose tag the procedure cannot store fails, and leaves the file as it was.
TEST_F(FileServicesTest, HeadersWithTagsThatCannotBeWrittenAreRefused) {
  struct Case {
    USHORT tag;
    USHORT bits;
  };
  constexpr std::array<Case, 5> refused{{
      {kAlaw, 16},  // companded data is 8 bits a sample
      {kMulaw, 4},
      {2, 16},      // ADPCM
      {0x11, 4},    // IMA ADPCM
      {0, 16},      // no tag at all
  }};
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('W', 'A', 'V', 'E');
  HMMIO w = mmioOpen(path("w.wav").c_str(), &info, kTargetFlags);
  ASSERT_NE(w, NULLHANDLE);
  MMAUDIOHEADER pcm = audioHeader(1, 8000, 16);
  // A good header goes first, so that the refusals below have something to damage. The later write
  // and the check through libsndfile show that it survived them.
  ASSERT_EQ(mmioSetHeader(w, &pcm, sizeof pcm, nullptr, 0, 0), 0u);
  for (const Case& c : refused) {
    SCOPED_TRACE(::testing::Message() << "tag " << c.tag << ", " << c.bits << " bits");
    // The other fields stay plausible, so the tag and depth are what is being judged. The 4-bit
    // entries also carry a block alignment of 0, as one channel of 4 bits is less than a byte.
    MMAUDIOHEADER h = audioHeader(1, 8000, c.bits);
    h.usFormatTag = c.tag;
    EXPECT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), MMIOERR_INVALID_HEADER);
  }
  const auto data = littleEndian(ramp(100, 1));
  // 100 mono samples of 2 bytes make 200 bytes, accepted under the PCM header set before the
  // refusals.
  ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data()), 200), 200);
  ASSERT_EQ(mmioClose(w, 0), 0);
  SF_INFO direct{};
  SNDFILE* sf = sf_open(path("w.wav").c_str(), SFM_READ, &direct);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(direct.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "the header set before stands";
  sf_close(sf);
}

// Translated: the standard layout, little-endian at the file's depth. Untranslated: a plain PCM
// container's stored bytes.
TEST_F(FileServicesTest, TranslatedAndUntranslatedReads) {
  const auto samples = ramp(500, 2);
  struct Case {
    const char* file;
    int format;
    FOURCC fcc;
    USHORT storedBits;
  };
  // Two big-endian containers show the byte order being swapped or kept, and the 24-bit wave file
  // shows the depth being kept. Between them they reach both branches of the stored-byte check
  // below.
  constexpr std::array<Case, 3> cases{{
      {"big.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, mmioFOURCC('A', 'I', 'F', 'F'), 16},
      {"wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, mmioFOURCC('W', 'A', 'V', 'E'), 24},
      {"big.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, mmioFOURCC('A', 'U', ' ', ' '), 16},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(writeWithLibsndfile(path(c.file), c.format, 8000, 2, samples));
    HMMIO t = openTranslated(path(c.file));
    ASSERT_NE(t, NULLHANDLE);
    std::vector<unsigned char> stream;  // little-endian at the stored depth
    for (unsigned char b : littleEndian(samples)) {
      // For 24-bit data a zero goes in front of each sample's two bytes: 0x1234, given as 34 12,
      // becomes 00 34 12. The size is a multiple of 3 exactly when a new sample starts, so the
      // stream itself keeps count.
      if (c.storedBits == 24 && stream.size() % 3 == 0) stream.push_back(0);
      stream.push_back(b);
    }
    EXPECT_EQ(readAll(t), stream) << "24-bit data arrives as 24-bit";
    mmioClose(t, 0);

    MMIOINFO info{};
    // Naming the procedure and leaving ulTranslate at zero is what makes this open untranslated,
    // in contrast to openTranslated above.
    info.fccIOProc = c.fcc;
    HMMIO u = mmioOpen(path(c.file).c_str(), &info, MMIO_READ);
    ASSERT_NE(u, NULLHANDLE);
    MMAUDIOHEADER h{};
    ASSERT_EQ(mmioGetHeader(u, &h, sizeof h, nullptr, 0, 0), 0u);
    EXPECT_EQ(h.usBitsPerSample, c.storedBits);
    const auto stored = readAll(u);
    // 1000 samples give 2000 bytes at 16 bits and 3000 at 24. A short read must stop the test
    // here, because fixed positions are indexed next.
    ASSERT_EQ(stored.size(), samples.size() * c.storedBits / 8);
    // Big-endian containers store the high byte first; 24-bit little-endian has a zero low byte.
    const auto s1 = static_cast<unsigned short>(samples[1]);
    // Sample 1 starts at byte 2 when samples take 2 bytes and at byte 3 when they take 3.
    if (c.storedBits == 16) {
      EXPECT_EQ(stored[2], s1 >> 8);
      EXPECT_EQ(stored[3], s1 & 0xFF);
    } else {
      EXPECT_EQ(stored[3], 0);
      EXPECT_EQ(stored[4], s1 & 0xFF);
      EXPECT_EQ(stored[5], s1 >> 8);
    }
    mmioClose(u, 0);
  }
}

TEST_F(FileServicesTest, SeeksAreBytePositionsInTheSampleStream) {
  const auto samples = ramp(1000, 2);  // 4 bytes a frame
  const auto stream = littleEndian(samples);
  ASSERT_TRUE(writeWithLibsndfile(path("s.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, samples));
  HMMIO h = openTranslated(path("s.wav"));
  ASSERT_NE(h, NULLHANDLE);
  struct Step {
    LONG offset, origin, result;
  };
  // The steps share one handle and depend on their order, as each successful one also reads up to
  // 5 bytes. A step inserted before the relative seek would change the position that seek starts
  // from. The end itself, 4000, is a valid position, but one byte beyond it is not.
  constexpr std::array<Step, 7> steps{{
      {6, SEEK_SET_ORIGIN, 6},  // inside the second frame
      {-3, SEEK_CUR_ORIGIN, 8},  // the 5 bytes read moved it to 11
      {0, SEEK_END_ORIGIN, 4000},  // the analyzer's data length
      {-7, SEEK_END_ORIGIN, 3993},
      {1, SEEK_END_ORIGIN, MMIO_ERROR},
      {-1, SEEK_SET_ORIGIN, MMIO_ERROR},
      {2001, SEEK_SET_ORIGIN, 2001},
  }};
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.offset << " from " << s.origin);
    const LONG r = mmioSeek(h, s.offset, s.origin);
    ASSERT_EQ(r, s.result);
    if (r < 0) {
      EXPECT_EQ(lastError(h), MMIOERR_SEEK_FAILED);
      continue;
    }
    unsigned char got[5] = {};
    const LONG n = mmioRead(h, reinterpret_cast<PCHAR>(got), 5);
    // From 3993 there are 7 bytes left, so all 5 arrive; from 4000 the read returns 0, which is
    // the end of the data and not an error.
    const LONG expect = std::min<LONG>(5, 4000 - r);
    ASSERT_EQ(n, expect);
    EXPECT_EQ(0, std::memcmp(got, stream.data() + r, static_cast<std::size_t>(n)));
  }
  mmioClose(h, 0);
}

TEST_F(FileServicesTest, DamagedContainersFailToOpenWithAnError) {
  ASSERT_TRUE(writeWithLibsndfile(path("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, ramp(64, 1)));
  const auto good = fileBytes(path("good.wav"));
  std::vector<std::vector<unsigned char>> damaged;
  // All cuts fall inside the 44-byte header. At 12 the file ends after the WAVE type, at 20 after
  // the format chunk's own header, at 36 after that chunk, and at 40 after the data chunk's name
  // but before its size.
  for (std::size_t cut : {4u, 8u, 12u, 20u, 30u, 36u, 40u})
    damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
  // The RIFF mark is kept so that the wave procedure claims the file and then has to reject it.
  // Without the mark it could be served as plain bytes and would open. The filler comes from a
  // formula, so each run sees the same bytes.
  std::vector<unsigned char> garbage{'R', 'I', 'F', 'F'};
  for (int i = 0; i < 400; ++i) garbage.push_back(static_cast<unsigned char>((i * 131 + 7) % 256));
  damaged.push_back(garbage);
  auto hugeChunk = good;  // a data chunk that claims far more than the file holds
  // Bytes 40 to 43 are the little-endian size of the data chunk. They now say 0x7FFFFFFF, while
  // the file holds 64 samples, or 128 bytes.
  hugeChunk[40] = hugeChunk[41] = hugeChunk[42] = 0xFF;
  hugeChunk[43] = 0x7F;
  // This case has to stay last, because the loop below accepts a successful open for the final
  // index alone.
  damaged.push_back(hugeChunk);

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i << ", " << damaged[i].size() << " bytes");
    writeBytes(path("bad.wav"), damaged[i]);
    MMIOINFO info{};
    HMMIO h = openTranslated(path("bad.wav"), &info);
    if (h == NULLHANDLE) {
      EXPECT_NE(info.ulErrorRet, 0u);
      continue;
    }
    // Only a file whose header is whole may open, and then it reads no more than it holds.
    EXPECT_EQ(i, damaged.size() - 1);
    EXPECT_EQ(info.fccIOProc, mmioFOURCC('W', 'A', 'V', 'E'));
    // The bound is the size of the whole file, header included, so it catches a reader that trusts
    // the claimed length without fixing how many samples it must return.
    EXPECT_LE(readAll(h).size(), good.size());
    mmioClose(h, 0);
  }

  // Another kind of RIFF file is not a damaged wave file: it opens as bytes.
  std::vector<unsigned char> avi{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
  writeBytes(path("movie.avi"), avi);
  MMIOINFO info{};
  HMMIO h = openTranslated(path("movie.avi"), &info);
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(info.fccIOProc, FOURCC_DOS);
  mmioClose(h, 0);
}

TEST_F(FileServicesTest, HeaderRulesOfAFileBeingWritten) {
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('W', 'A', 'V', 'E');
  HMMIO w = mmioOpen(path("w.wav").c_str(), &info, kTargetFlags);
  ASSERT_NE(w, NULLHANDLE);
  EXPECT_EQ(mmioWrite(w, "\0\0\0\0", 4), MMIO_ERROR) << "no format yet";
  EXPECT_EQ(lastError(w), MMIOERR_INVALID_HEADER);
  // Zero channels also make the derived block alignment zero, so no frame size could be worked out
  // from this header.
  MMAUDIOHEADER bad = audioHeader(0, 8000, 16);
  EXPECT_EQ(mmioSetHeader(w, &bad, sizeof bad, nullptr, 0, 0), MMIOERR_INVALID_HEADER);
  MMAUDIOHEADER h = audioHeader(1, 8000, 16);
  // The structure is 40 bytes long, so 39 is the largest length that is still too short. The
  // record itself is valid, which leaves the length as the reason for the refusal.
  EXPECT_EQ(mmioSetHeader(w, &h, 39, nullptr, 0, 0), MMIOERR_INVALID_PARAMETER) << "too short";
  ASSERT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), 0u);
  // The changed rate stays in h, which is used again for the empty file below; that is why 16000
  // is expected there.
  h.ulSamplesPerSec = 16000;
  ASSERT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), 0u) << "until the first write";
  EXPECT_EQ(mmioWrite(w, "\1\0\2\0", 4), 4);
  // Even the identical header is refused now, because samples have already been written under it.
  EXPECT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), MMIOERR_NOT_SUPPORTED);
  // Asking for the current position still works while writing and counts sample bytes, not the
  // container's header.
  EXPECT_EQ(mmioSeek(w, 0, SEEK_CUR_ORIGIN), 4);
  EXPECT_EQ(mmioSeek(w, 0, SEEK_SET_ORIGIN), MMIO_ERROR) << "a container is written front to back";
  EXPECT_EQ(mmioClose(w, 0), 0);

  // A header and nothing else (an empty edit area) still makes a valid file.
  info.fccIOProc = mmioFOURCC('A', 'I', 'F', 'F');
  HMMIO e = mmioOpen(path("empty.aif").c_str(), &info, kTargetFlags);
  ASSERT_NE(e, NULLHANDLE);
  ASSERT_EQ(mmioSetHeader(e, &h, sizeof h, nullptr, 0, 0), 0u);
  EXPECT_EQ(mmioClose(e, 0), 0);
  HMMIO r = openTranslated(path("empty.aif"));
  ASSERT_NE(r, NULLHANDLE);
  MMAUDIOHEADER got{};
  ASSERT_EQ(mmioGetHeader(r, &got, sizeof got, nullptr, 0, 0), 0u);
  EXPECT_EQ(got.ulSamplesPerSec, 16000u);
  EXPECT_EQ(got.ulAudioLengthInBytes, 0u);
  // A handle opened for reading refuses a header too, even the very one it has just returned.
  EXPECT_EQ(mmioSetHeader(r, &got, sizeof got, nullptr, 0, 0), MMIOERR_NOT_SUPPORTED);
  mmioClose(r, 0);
}

// A storage procedure over a private buffer whose seeks can be made to fail.
struct Flaky {
  // Bytes is the whole file and pos the next byte to read or write. Closing leaves both alone, so
  // the contents last until the next open with the create flag or a reset.
  std::vector<char> bytes;
  long long pos = 0;
  bool failSeeks = false;
};
// The procedure is a plain function without a context of its own, so its state lives here, and it
// can serve one file at a time.
Flaky flaky;
constexpr FOURCC kFlaky = mmioFOURCC('F', 'L', 'K', 'Y');

LONG flakyProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  // Answered before the check for a null record, so the procedure can be asked what it is without
  // an open file.
  if (msg == MMIOM_GETFORMATINFO) {
    auto* fi = reinterpret_cast<PMMFORMATINFO>(p1);
    *fi = MMFORMATINFO{};
    fi->ulIOProcType = MMIO_IOPROC_STORAGESYSTEM;
    return 0;
  }
  if (pinfo == nullptr) return -1;
  switch (msg) {
    case MMIOM_OPEN:
      flaky.pos = 0;
      // Opening rewinds in either case, but only the create flag empties the buffer.
      if ((static_cast<PMMIOINFO>(pinfo)->ulFlags & MMIO_CREATE) != 0) flaky.bytes.clear();
      return 0;
    case MMIOM_CLOSE:
      return 0;
    case MMIOM_READ: {
      // The count is limited to what is left: with 10 bytes held and the position at 8, a request
      // for 4 returns 2. A position past the end gives 0 instead of a negative count.
      const long long n = std::clamp<long long>(static_cast<long long>(flaky.bytes.size()) - flaky.pos, 0, p2);
      std::memcpy(reinterpret_cast<char*>(p1), flaky.bytes.data() + flaky.pos, static_cast<std::size_t>(n));
      flaky.pos += n;
      return static_cast<LONG>(n);
    }
    case MMIOM_WRITE: {
      const auto end = static_cast<std::size_t>(flaky.pos + p2);
      // The buffer grows but never shrinks here, so rewriting a header at the start keeps the data
      // behind it. A write beyond the end fills the gap with zeros: 4 bytes at position 12 of a
      // 10-byte file make it 16 long.
      if (flaky.bytes.size() < end) flaky.bytes.resize(end);
      std::memcpy(flaky.bytes.data() + flaky.pos, reinterpret_cast<const char*>(p1), static_cast<std::size_t>(p2));
      flaky.pos += p2;
      return static_cast<LONG>(p2);
    }
    case MMIOM_SEEK: {
      // The offset arrives in p1 and the origin in p2; an origin that is neither start nor current
      // counts from the end.
      const long long base = p2 == SEEK_SET_ORIGIN ? 0 : p2 == SEEK_CUR_ORIGIN ? flaky.pos
                                                                               : static_cast<long long>(flaky.bytes.size());
      const long long target = base + p1;
      // With the fault on, a seek to the present position still succeeds, so asking for the
      // position works and only real moves fail. A failed seek leaves pos unchanged.
      if (target < 0 || (flaky.failSeeks && target != flaky.pos)) return -1;
      flaky.pos = target;
      return static_cast<LONG>(target);
    }
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

// libsndfile carries on when a seek fails and reports success: the procedure must not.
TEST_F(FileServicesTest, AFailedStorageSeekFailsTheWriteLoudly) {
  mmioInstallIOProc(kFlaky, &flakyProc, MMIO_INSTALLPROC);
  // Start from an empty buffer with the fault off, whatever an earlier run left in the global.
  flaky = Flaky{};
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('W', 'A', 'V', 'E');
  // The wave procedure writes its container through this storage instead of a disk file. The
  // storage ignores the path, which serves as the name looked for in the error message.
  info.fccChildIOProc = kFlaky;
  HMMIO w = mmioOpen(path("flaky.wav").c_str(), &info, kTargetFlags);
  ASSERT_NE(w, NULLHANDLE);
  MMAUDIOHEADER h = audioHeader(1, 8000, 16);
  ASSERT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), 0u);
  const auto data = littleEndian(ramp(100, 1));
  ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data()), 200), 200);
  flaky.failSeeks = true;  // the header update at close has to go back to the start
  ::testing::internal::CaptureStderr();
  // The samples were accepted earlier, so the close is the last chance to report that the file is
  // incomplete.
  EXPECT_EQ(mmioClose(w, 0), MMIOERR_SEEK_FAILED);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("flaky.wav"), std::string::npos) << said;
  mmioInstallIOProc(kFlaky, nullptr, MMIO_REMOVEPROC);
}

TEST_F(FileServicesTest, GetFormatsListsTheAudioProceduresWithTheirFlags) {
  MMFORMATINFO want{};
  // Fields left at zero do not restrict the search; the media type is what keeps storage
  // procedures out of the list.
  want.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  std::array<MMFORMATINFO, 80> list{};
  LONG n = 0;
  ASSERT_EQ(mmioGetFormats(&want, 80, list.data(), &n, 0, 0), 0u);
  ASSERT_EQ(n, static_cast<LONG>(kFormatProcs.size())) << "no storage procedure, nothing else";
  for (std::size_t i = 0; i < kFormatProcs.size(); ++i) {
    const FormatProc& p = kFormatProcs[i];
    SCOPED_TRACE(p.ext);
    EXPECT_EQ(list[i].ulStructLen, 40u);
    EXPECT_EQ(list[i].fccIOProc, p.fcc);
    EXPECT_EQ(list[i].ulIOProcType, MMIO_IOPROC_FILEFORMAT);
    EXPECT_EQ(list[i].ulFlags, p.flags) << "this libsndfile writes every one of them";
    EXPECT_EQ(std::string(list[i].szDefaultFormatExt), p.ext);

    char name[60];
    // On entry len is the size of the buffer, on return the length of the name, so it has to be
    // set again before each call.
    LONG len = sizeof name;
    ASSERT_EQ(mmioGetFormatName(&list[i], name, &len, 0, 0), 0u);
    EXPECT_EQ(std::string(name, static_cast<std::size_t>(len)), p.name);
    len = 5;  // too small for the name: the short name
    ASSERT_EQ(mmioGetFormatName(&list[i], name, &len, 0, 0), 0u);
    EXPECT_EQ(std::string(name), p.ext);
  }
  // The second argument is the room in the list: the result is cut to 2 entries, and the count
  // tells how many were delivered, not how many exist.
  EXPECT_EQ(mmioGetFormats(&want, 2, list.data(), &n, 0, 0), 0u);
  EXPECT_EQ(n, 2);
  want.fccIOProc = mmioFOURCC('A', 'I', 'F', 'F');
  EXPECT_EQ(mmioGetFormats(&want, 80, list.data(), &n, 0, 0), 0u);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(mmioGetFormats(&want, 80, nullptr, &n, 0, 0), MMIOERR_INVALID_PARAMETER);
  // Three bytes are too few even for the short name, so there is nothing left to fall back on and
  // the call fails.
  char tiny[3];
  LONG len = 3;
  EXPECT_EQ(mmioGetFormatName(&list[0], tiny, &len, 0, 0), MMIOERR_INVALID_PARAMETER);
}

TEST_F(FileServicesTest, ContentTestsOfTheTable) {
  using mmio::procs::content::riffWave;
  using namespace std::literals;
  // Taking a string_view keeps the zero bytes of the size field. As a plain C string, the first
  // sample would end after five characters, before its type is reached.
  auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_TRUE(riffWave(bytes("RIFF\x10\0\0\0WAVE"sv)));
  EXPECT_TRUE(riffWave(bytes("RIFF"sv)));  // cut short: claimed, so it fails to open
  EXPECT_TRUE(riffWave(bytes("RIFF\x10\0\0\0\x01\x02\x03\x04"sv)));
  // A readable type other than WAVE is left to others, which is what lets the AVI file in the
  // damaged-container test open as bytes.
  EXPECT_FALSE(riffWave(bytes("RIFF\x10\0\0\0AVI "sv)));
  EXPECT_FALSE(riffWave(bytes("FORM\x10\0\0\0AIFF"sv)));
}

}  // namespace
}  // namespace mmiotest
