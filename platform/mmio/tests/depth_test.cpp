// Sample depths through the format procedures: integer PCM read and written at its own depth,
// float read at full scale, depths a container cannot hold reduced and said so, and streams
// whose container does not say how long they are.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "fixtures.h"
#include "formats.h"

namespace mmiotest {
namespace {

using mmio::procs::FormatProc;
using mmio::procs::kFormatProcs;

constexpr ULONG kTargetFlags = MMIO_CREATE | MMIO_WRITE | MMIO_NOIDENTIFY;

// Distinct 32-bit samples whose every byte changes, so a dropped or misplaced byte shows.
std::vector<int> wideRamp(int frames, int channels) {
  std::vector<int> out;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out.push_back(static_cast<int>(0x01020304u * static_cast<unsigned>(f + 1) + 0x00FF7F01u * static_cast<unsigned>(c)) ^
                    (f % 2 == 0 ? 0 : static_cast<int>(0x80000000u)));
  return out;
}

// Samples as the stream carries them at `bytes` a sample: the high bytes, little-endian.
std::vector<unsigned char> streamOf(const std::vector<int>& samples, int bytes) {
  std::vector<unsigned char> out;
  for (int s : samples) {
    const auto u = static_cast<std::uint32_t>(s);
    for (int b = 4 - bytes; b < 4; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
  }
  return out;
}

// Keeps the high `bits` of each sample, as a container of that depth does.
std::vector<int> keepBits(std::vector<int> samples, int bits) {
  for (int& s : samples) s = static_cast<int>(static_cast<std::uint32_t>(s) & ~((1u << (32 - bits)) - 1));
  return samples;
}

bool writeInts(const std::string& file, int format, int channels, const std::vector<int>& samples) {
  SNDFILE* sf = createWithLibsndfile(file, format, 8000, channels);
  if (sf == nullptr) return false;
  const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool ok = sf_writef_int(sf, samples.data(), frames) == frames;
  return sf_close(sf) == 0 && ok;
}

MMAUDIOHEADER headerOf(HMMIO h, USHORT msg = MMIOM_GETHEADER) {
  MMAUDIOHEADER out{};
  if (msg == MMIOM_GETHEADER) {
    EXPECT_EQ(mmioGetHeader(h, &out, sizeof out, nullptr, 0, 0), 0u);
  } else {
    EXPECT_EQ(mmioSendMessage(h, msg, reinterpret_cast<LONG_PTR>(&out), sizeof out), 40);
  }
  return out;
}

// A file libsndfile wrote at some depth: the header says the depth, the stream carries it.
TEST_F(FileServicesTest, IntegerPcmIsReadAtItsOwnDepth) {
  struct Case {
    int format;
    USHORT bits;  // stream and stored
  };
  constexpr std::array<Case, 6> cases{{
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},  // big-endian on disk, little-endian in the stream
      {SF_FORMAT_AU | SF_FORMAT_PCM_32, 32},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
  }};
  const auto samples = wideRamp(300, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format);
    ASSERT_TRUE(writeInts(path("d"), c.format, 2, samples));
    HMMIO h = openTranslated(path("d"));
    ASSERT_NE(h, NULLHANDLE);
    const MMAUDIOHEADER got = headerOf(h);
    EXPECT_EQ(got.usBitsPerSample, c.bits);
    EXPECT_EQ(got.usBlockAlign, 2 * c.bits / 8);
    EXPECT_EQ(got.ulAudioLengthInBytes, 300u * got.usBlockAlign);
    const MMAUDIOHEADER stored = headerOf(h, MMIOM_GETSTOREDHEADER);
    EXPECT_EQ(stored.usFormatTag, 1);
    EXPECT_EQ(stored.usBitsPerSample, c.bits);
    EXPECT_TRUE(readAll(h, 1001) == streamOf(keepBits(samples, c.bits), c.bits / 8));
    mmioClose(h, 0);
  }
}

// A companded file streams 16-bit samples, while its stored header tells its tag and 8 bits.
TEST_F(FileServicesTest, CompandedFilesSayTheirTagWhereStored) {
  struct Case {
    int subtype;
    USHORT tag;
  };
  constexpr std::array<Case, 2> cases{{{SF_FORMAT_ALAW, WAVE_FORMAT_ALAW}, {SF_FORMAT_ULAW, WAVE_FORMAT_MULAW}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_TRUE(writeInts(path("c.wav"), SF_FORMAT_WAV | c.subtype, 1, wideRamp(100, 1)));
    HMMIO h = openTranslated(path("c.wav"));
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(headerOf(h).usBitsPerSample, 16);
    const MMAUDIOHEADER stored = headerOf(h, MMIOM_GETSTOREDHEADER);
    EXPECT_EQ(stored.usFormatTag, c.tag);
    EXPECT_EQ(stored.usBitsPerSample, 8);
    mmioClose(h, 0);
  }
}

// Float arrives as 32-bit integers at full scale 1.0, clipped; it is never silence.
TEST_F(FileServicesTest, FloatIsReadAtFullScaleAsThirtyTwoBits) {
  const std::vector<double> values{0.5, -0.25, 1.5, -1.0, 0.0, -3.0, 1.0 / 65536};
  const std::vector<int> expected{0x40000000, -0x20000000, 0x7FFFFFFF, INT32_MIN, 0, INT32_MIN, 0x8000};
  for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    SCOPED_TRACE(subtype == SF_FORMAT_FLOAT ? "float" : "double");
    SNDFILE* sf = createWithLibsndfile(path("f.wav"), SF_FORMAT_WAV | subtype, 8000, 1);
    ASSERT_NE(sf, nullptr);
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_FALSE);  // store 1.5 and -3.0 as they are
    ASSERT_EQ(sf_writef_double(sf, values.data(), static_cast<sf_count_t>(values.size())),
              static_cast<sf_count_t>(values.size()));
    sf_close(sf);

    HMMIO h = openTranslated(path("f.wav"));
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(headerOf(h).usBitsPerSample, 32);
    const MMAUDIOHEADER stored = headerOf(h, MMIOM_GETSTOREDHEADER);
    EXPECT_EQ(stored.usFormatTag, 3);
    EXPECT_EQ(stored.usBitsPerSample, subtype == SF_FORMAT_FLOAT ? 32 : 64);
    EXPECT_EQ(readAll(h), streamOf(expected, 4));
    mmioClose(h, 0);
  }
}

// Little-endian IEEE bytes of values, as float (4 bytes) or double (8).
std::vector<unsigned char> floatBytes(const std::vector<double>& values, int bytes) {
  std::vector<unsigned char> out;
  for (double v : values) {
    const std::uint64_t bits = bytes == 8 ? std::bit_cast<std::uint64_t>(v)
                                          : std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return out;
}

// MMIO_KEEPFLOAT: float read as float at its stored width, and written into every container
// that holds it, at either width, raw or through libsndfile's conversions (big-endian AIFF-C,
// AU, CAF), frames split across writes. Without the bit nothing changes: float reads as 32-bit
// integers and a float header is refused.
TEST_F(FileServicesTest, FloatIsKeptAsFloatWhenAsked) {
  const std::vector<double> values{0.5, -0.25, 1.5, -1.0, 0.0, -3.0, 1.0 / 65536, 0.1};
  for (const FormatProc& proc : kFormatProcs) {
    for (const USHORT bits : {USHORT{32}, USHORT{64}}) {
      SCOPED_TRACE(::testing::Message() << proc.ext << " " << bits);
      const std::string file = path("k." + std::string(proc.ext));
      MMAUDIOHEADER set{};
      set.ulHeaderLength = sizeof set;
      set.usFormatTag = WAVE_FORMAT_IEEE_FLOAT;
      set.usChannels = 2;
      set.ulSamplesPerSec = 8000;
      set.usBitsPerSample = bits;
      MMIOINFO plain{};
      plain.fccIOProc = proc.fcc;
      HMMIO w = mmioOpen(file.c_str(), &plain, kTargetFlags);
      ASSERT_NE(w, NULLHANDLE);
      EXPECT_EQ(mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0), MMIOERR_INVALID_HEADER)
          << "a float header needs the bit";
      mmioClose(w, 0);

      MMIOINFO info{};
      info.fccIOProc = proc.fcc;
      info.ulTranslate = MMIO_KEEPFLOAT;
      w = mmioOpen(file.c_str(), &info, kTargetFlags);
      ASSERT_NE(w, NULLHANDLE);
      SF_INFO check{};
      check.samplerate = 8000;
      check.channels = 2;
      check.format = proc.major | SF_FORMAT_FLOAT;
      const bool holds = sf_format_check(&check) == SF_TRUE;
      if (!holds) {
        EXPECT_EQ(mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0), MMIOERR_INVALID_HEADER);
        mmioClose(w, 0);
        continue;
      }
      ASSERT_EQ(mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0), 0u);
      const auto data = floatBytes(values, bits / 8);
      for (std::size_t at = 0; at < data.size(); at += 7) {
        const auto len = static_cast<LONG>(std::min<std::size_t>(7, data.size() - at));
        ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data() + at), len), len);
      }
      ASSERT_EQ(mmioClose(w, 0), 0);

      SF_INFO direct{};
      SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &direct);
      ASSERT_NE(sf, nullptr);
      EXPECT_EQ(direct.format & SF_FORMAT_SUBMASK, bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
      std::vector<double> back(values.size());
      EXPECT_EQ(sf_read_double(sf, back.data(), static_cast<sf_count_t>(back.size())),
                static_cast<sf_count_t>(back.size()));
      sf_close(sf);
      EXPECT_EQ(floatBytes(back, bits / 8), data);

      // As every other reader reads it: 32-bit integers, the tag of PCM.
      HMMIO r = openTranslated(file);
      ASSERT_NE(r, NULLHANDLE);
      EXPECT_EQ(headerOf(r).usFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(headerOf(r).usBitsPerSample, 32);
      mmioClose(r, 0);

      MMIOINFO keep{};
      keep.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER | MMIO_KEEPFLOAT;
      r = mmioOpen(file.c_str(), &keep, MMIO_READ | MMIO_DENYNONE);
      ASSERT_NE(r, NULLHANDLE);
      const MMAUDIOHEADER got = headerOf(r);
      EXPECT_EQ(got.usFormatTag, WAVE_FORMAT_IEEE_FLOAT);
      EXPECT_EQ(got.usBitsPerSample, bits);
      EXPECT_EQ(got.usBlockAlign, 2 * bits / 8);
      EXPECT_EQ(got.ulAudioLengthInBytes, data.size());
      EXPECT_EQ(readAll(r, 5), data);
      ASSERT_EQ(mmioSeek(r, bits / 8 * 3, SEEK_SET_ORIGIN), bits / 8 * 3);  // inside a frame
      EXPECT_EQ(readAll(r, 64),
                std::vector<unsigned char>(data.begin() + bits / 8 * 3, data.end()));
      mmioClose(r, 0);
    }
  }
  // An integer source reads as it always did, bit or not.
  ASSERT_TRUE(writeInts(path("i.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, wideRamp(100, 1)));
  MMIOINFO keep{};
  keep.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER | MMIO_KEEPFLOAT;
  HMMIO r = mmioOpen(path("i.wav").c_str(), &keep, MMIO_READ | MMIO_DENYNONE);
  ASSERT_NE(r, NULLHANDLE);
  EXPECT_EQ(headerOf(r).usFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(headerOf(r).usBitsPerSample, 24);
  EXPECT_EQ(readAll(r), streamOf(wideRamp(100, 1), 3));
  mmioClose(r, 0);
}

// Written at 24 and 32 bits through every procedure: a container that holds the depth keeps
// every bit; one that does not keeps the high bits, and the stored header says how many.
TEST_F(FileServicesTest, WideDepthsAreWrittenAtTheirDepthOrReducedVisibly) {
  constexpr int kFrames = 2000;
  const auto samples = wideRamp(kFrames, 2);
  for (const FormatProc& proc : kFormatProcs) {
    for (USHORT bits : {USHORT{24}, USHORT{32}}) {
      SCOPED_TRACE(::testing::Message() << proc.ext << " " << bits << " bits");
      const std::string file = path("w." + std::string(proc.ext));
      MMIOINFO info{};
      info.fccIOProc = proc.fcc;
      HMMIO w = mmioOpen(file.c_str(), &info, kTargetFlags);
      ASSERT_NE(w, NULLHANDLE);
      MMAUDIOHEADER set{};
      set.ulHeaderLength = sizeof set;
      set.usFormatTag = 1;
      set.usChannels = 2;
      set.ulSamplesPerSec = 8000;
      set.usBitsPerSample = bits;
      ASSERT_EQ(mmioSetHeader(w, &set, sizeof set, nullptr, 0, 0), 0u);
      const int kept = proc.major == SF_FORMAT_VOC || proc.major == SF_FORMAT_OGG ? 16
                       : proc.major == SF_FORMAT_FLAC                            ? 24
                                                                                 : bits;
      EXPECT_EQ(headerOf(w, MMIOM_GETSTOREDHEADER).usBitsPerSample, kept);
      EXPECT_EQ(headerOf(w).usBitsPerSample, bits) << "the writer hands its own depth";
      const auto data = streamOf(keepBits(samples, bits), bits / 8);
      for (std::size_t at = 0; at < data.size(); at += 1001) {  // odd blocks split frames
        const auto len = static_cast<LONG>(std::min<std::size_t>(1001, data.size() - at));
        ASSERT_EQ(mmioWrite(w, reinterpret_cast<const char*>(data.data() + at), len), len);
      }
      ASSERT_EQ(mmioClose(w, 0), 0);

      HMMIO r = openTranslated(file);
      ASSERT_NE(r, NULLHANDLE);
      const MMAUDIOHEADER got = headerOf(r);
      EXPECT_EQ(got.usBitsPerSample, kept);
      EXPECT_EQ(got.ulAudioLengthInBytes, static_cast<ULONG>(kFrames * 2 * kept / 8));
      if (proc.major != SF_FORMAT_OGG) {
        EXPECT_TRUE(readAll(r) == streamOf(keepBits(samples, kept), kept / 8));
      }
      mmioClose(r, 0);
    }
  }
}

// A FLAC stream written where nothing could seek back says 0 samples in its STREAMINFO, and an
// Ogg file cut short has no last page: libsndfile gives both the length SF_COUNT_MAX. They read
// what is there, and the header says how much that is.
TEST_F(FileServicesTest, StreamsWithoutALengthReadWhatIsThere) {
  constexpr int kFrames = 80000;  // many Ogg pages: a cut loses only the last
  std::vector<short> samples(kFrames);
  for (int i = 0; i < kFrames; ++i) samples[static_cast<std::size_t>(i)] = static_cast<short>((i * 37) % 20000);

  ASSERT_TRUE(writeWithLibsndfile(path("s.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, samples));
  auto flac = fileBytes(path("s.flac"));
  flac[21] &= 0xF0;  // STREAMINFO's 36-bit sample count, as a streaming encoder leaves it
  std::fill(flac.begin() + 22, flac.begin() + 26, 0);
  writeBytes(path("s.flac"), flac);

  ASSERT_TRUE(writeWithLibsndfile(path("cut.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, samples));
  auto ogg = fileBytes(path("cut.ogg"));
  ogg.pop_back();
  writeBytes(path("cut.ogg"), ogg);

  for (const char* name : {"s.flac", "cut.ogg"}) {
    SCOPED_TRACE(name);
    SF_INFO direct{};
    SNDFILE* sf = sf_open(path(name).c_str(), SFM_READ, &direct);
    ASSERT_NE(sf, nullptr);
    ASSERT_EQ(direct.frames, SF_COUNT_MAX) << "the case this is about";
    sf_count_t there = 0;
    for (sf_count_t got = 0; (got = sf_readf_short(sf, samples.data(), 4096)) > 0;) there += got;
    sf_close(sf);
    ASSERT_GT(there, kFrames / 2);

    HMMIO h = openTranslated(path(name));
    ASSERT_NE(h, NULLHANDLE);
    const MMAUDIOHEADER got = headerOf(h);
    EXPECT_EQ(got.ulAudioLengthInBytes, static_cast<ULONG>(there * 2));
    EXPECT_EQ(got.ulAudioLengthInMS, static_cast<ULONG>(there * 1000 / 8000));
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END_ORIGIN), static_cast<LONG>(there * 2));
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET_ORIGIN), 0);
    EXPECT_EQ(readAll(h).size(), static_cast<std::size_t>(there * 2));
    mmioClose(h, 0);
  }
}

}  // namespace
}  // namespace mmiotest
