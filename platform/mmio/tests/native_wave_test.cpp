// Plain WAVE files read without libsndfile give what libsndfile gives: every file of the table is
// opened both ways, in every reading mode, and everything a caller can see is compared (the open's
// result, both headers, the loop, all the bytes, a seek off a frame and the end seek). And where
// libsndfile cannot be loaded, a file that needs it fails to open and says why. This test compiles
// the procedures into itself, so that it reaches their seams.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sndfile_api.h"

namespace mmiotest {
namespace {

using Bytes = std::vector<unsigned char>;
namespace native = mmio::procs::testing;

// WAVE stores numbers low byte first, whatever the host's order. The casts drop anything above 16
// bits, so a larger value is cut silently: 0x1234 gives 34 12, and 0x11234 gives the same two
// bytes.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
// The low half goes first, which together with put16 gives full little-endian order: 0x00010002
// becomes 02 00 01 00.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Exactly four characters are read, so an id must be at least that long. Shorter names carry their
// blank, as in "fmt " and "PAD ".
void putId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(id[i]));
}

// One chunk as riff() will write it. A row of the table may give a third member, and then the size
// field says that number while the body stays as it is: {"data", pattern(400), 0} writes 400 bytes
// behind a size of 0.
struct Chunk {
  const char* id;
  Bytes body;
  std::optional<std::uint32_t> size{};  // the size field when it lies
  bool pad = true;                      // an odd body is followed by its pad byte
};

// Puts the chunks behind a RIFF header in the order given, with no check that they make sense,
// since many cases need a file that does not. The RIFF size is known only at the end, so a zero
// holds its place until the last loop.
Bytes riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riffSize = {}) {
  Bytes b;
  putId(b, "RIFF");
  put32(b, 0);
  putId(b, "WAVE");
  for (const Chunk& c : chunks) {
    putId(b, c.id);
    put32(b, c.size.value_or(static_cast<std::uint32_t>(c.body.size())));
    b.insert(b.end(), c.body.begin(), c.body.end());
    // Padding goes by the body's real length, not by the size field. A four-byte JUNK body with a
    // size of 3 therefore gets no pad byte, and its last byte, 'x', stands where a reader expects
    // the padding.
    if (c.pad && c.body.size() % 2 != 0) b.push_back(0);
  }
  // The RIFF size leaves out the eight bytes of the id and of the size field itself, so a file of
  // 444 bytes says 436. A size passed in replaces this and changes nothing else in the file.
  const auto size = riffSize.value_or(static_cast<std::uint32_t>(b.size() - 8));
  for (int i = 0; i < 4; ++i)
    b[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
  return b;
}

// Builds the 16-byte body of a fmt chunk, or 18 bytes when extraSize adds an empty extension
// count. The values are written as given, so a caller can describe a format that contradicts
// itself.
Bytes fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
          std::optional<unsigned> align = {}, bool extraSize = false) {
  Bytes b;
  // Bits are rounded up to whole bytes for each channel: two channels of 24 bits give 2 * 3 = 6,
  // one channel of 12 bits gives 2. Cases where this would not do, such as IMA ADPCM with its
  // blocks of 256 bytes, pass their own value.
  const unsigned blockAlign = align.value_or(channels * ((bits + 7) / 8));
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * blockAlign);
  put16(b, blockAlign);
  put16(b, bits);
  if (extraSize) put16(b, 0);
  return b;
}

// The tag 0xFFFE says that the real format stands in the extension, so subtag takes the part that
// tag has in fmt(). The result is 40 bytes long.
Bytes extensible(unsigned subtag, unsigned channels, std::uint32_t rate, unsigned bits) {
  Bytes b = fmt(0xFFFE, channels, rate, bits);
  // Counts the bytes of the extension that follow this field: 2 for the valid bits, 4 for the
  // channel mask, 4 for the subtag and 12 for the rest of the identifier. Change one of them and
  // this number must change with it.
  put16(b, 22);
  put16(b, bits);
  // The mask 3 names the front left and front right speakers. For other channel counts 0 leaves
  // the speakers unassigned.
  put32(b, channels == 2 ? 3 : 0);
  put32(b, subtag);
  for (unsigned char c : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    b.push_back(c);
  return b;
}

// The bytes run 11, 48, 85 and so on, modulo 256. As 37 is odd, 256 bytes in a row hold each value
// once, so data read from a slightly wrong offset does not look like the right data.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
  return b;
}

// A-law and mu-law samples are one byte each, so these 256 bytes put every possible code through
// the decoder.
Bytes allBytes() {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  return b;
}

// The values are copied bit for bit in the host's own representation, which keeps NaN and the
// infinities as they are.
template <typename Real>
Bytes reals(std::initializer_list<Real> values) {
  Bytes b;
  for (Real v : values) {
    unsigned char raw[sizeof(Real)];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
  }
  return b;
}

// Sixteen values, 64 bytes: eight stereo frames, the count that the fact chunk of the float32 case
// gives. Beside ordinary samples there are values beyond full scale, very small ones, NaN and both
// infinities, because that is where two conversions to integers are most likely to part.
Bytes floats() {
  return reals<float>({0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 1e-10f, 0.999999f, NAN,
                       INFINITY, -INFINITY, 0.25f, -0.75f, 0.123456f, -0.000001f});
}
// The same idea in 128 bytes, with values so close to full scale (1.0 - 1e-12) that a float could
// not tell them from 1.0. A reader that went through float on the way would meet them here.
Bytes doubles() {
  return reals<double>({0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -2.0, 1e-300, 0.99999999999, NAN, INFINITY,
                        0.123456789, -0.000001, 0.25, 1.0 - 1e-12, -1.0 + 1e-12});
}

// Nine 32-bit fields come first, 36 bytes, then 24 bytes for each loop. The loops differ in their
// start: smpl(2, 0, 5, 90, 0) holds one from 5 and one from 6, both ending at 90, so that taking
// the wrong loop shows. A count of 0 means that the loop repeats without end.
Bytes smpl(std::uint32_t loops, std::uint32_t type, std::uint32_t start, std::uint32_t end,
           std::uint32_t count) {
  Bytes b;
  for (int i = 0; i < 7; ++i) put32(b, 0);
  put32(b, loops);
  put32(b, 0);
  for (std::uint32_t i = 0; i < loops; ++i) {
    put32(b, i);
    put32(b, type);
    put32(b, start + i);
    put32(b, end);
    put32(b, 0);
    put32(b, count);
  }
  return b;
}

// A smpl chunk whose count says otherwise than the loops it holds.
Bytes claiming(Bytes sampler, std::uint32_t loops) {
  // Offset 28 is the loop count, behind the seven zero fields that smpl() writes first. Just the
  // count is changed, so the chunk keeps its length and its one real loop.
  for (int i = 0; i < 4; ++i)
    sampler[28 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(loops >> (8 * i));
  return sampler;
}

Bytes listInfo() {
  Bytes b;
  putId(b, "INFO");
  putId(b, "ISFT");
  // The size counts the text and its zero but not the pad byte pushed after it, as in any RIFF
  // chunk. A reader has to step 14 bytes to find INAM.
  put32(b, 13);
  const char text[] = "made by hand";  // 13 bytes with its zero: odd, padded
  b.insert(b.end(), text, text + 13);
  b.push_back(0);
  putId(b, "INAM");
  put32(b, 4);
  putId(b, "ramp");
  return b;
}

// Used at two levels: on a fmt body it makes a chunk of 17 bytes, whose size field follows, while
// on a finished file it adds bytes that the RIFF size does not count.
Bytes plus(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// Overwrites the first four bytes and keeps the length, so the body must have at least four.
Bytes startingWith(Bytes b, const char* id) {
  std::memcpy(b.data(), id, 4);
  return b;
}

// The min lets this shorten but never lengthen; a plain resize past the end would add zero bytes.
Bytes cut(Bytes b, std::size_t length) {
  b.resize(std::min(length, b.size()));
  return b;
}

// What a case demands of the native walk: Native means that it must take the file, Libsndfile that
// it must decline it, and Either leaves that open. The two readings have to agree in all three.
enum class Path { Native, Libsndfile, Either };

struct Case {
  std::string name;
  Bytes bytes;
  Path path;
};

// The name of a row is what a failure shows, so it should tell the cases apart. Where a row has a
// fact chunk, its bytes are the frame count, low byte first: {8, 0, 0, 0} is 8 stereo float
// frames, {0, 1, 0, 0} is 256 A-law samples.
std::vector<Case> handMade() {
  const Bytes pcm16 = fmt(1, 2, 44100, 16);
  // The RIFF header takes 12 bytes, the fmt chunk 8 + 16 and the data header 8, so the samples
  // start at offset 44 of 444. The cut cases count from this: 44 + 101 keeps 25 frames of four
  // bytes and one byte of the next, 24 keeps the first four bytes of the fmt body.
  const Bytes plain = riff({{"fmt ", pcm16}, {"data", pattern(400)}});
  // Near pairs of rows mark where the native walk stops. A data size of 0 with samples behind it
  // goes to libsndfile, yet is taken natively when the RIFF size is 8. A smpl chunk after 400
  // bytes of data is taken, one after 301 bytes and their pad byte is not. A new row needs the
  // right path as well as the bytes: with the wrong one it fails even where both readings agree.
  return {
      {"pcm16", plain, Path::Native},
      {"u8, odd data and its pad byte",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", pattern(301)}}), Path::Native},
      {"a block align that does not fit",
       riff({{"fmt ", fmt(1, 2, 44100, 16, 3)}, {"data", pattern(400)}}), Path::Native},
      {"pcm24", riff({{"fmt ", fmt(1, 2, 48000, 24)}, {"data", pattern(600)}}), Path::Native},
      {"pcm32", riff({{"fmt ", fmt(1, 1, 96000, 32)}, {"data", pattern(400)}}), Path::Native},
      {"float32 with a fact chunk",
       riff({{"fmt ", fmt(3, 2, 44100, 32, {}, true)}, {"fact", {8, 0, 0, 0}}, {"data", floats()}}),
       Path::Native},
      {"float64", riff({{"fmt ", fmt(3, 1, 44100, 64)}, {"data", doubles()}}), Path::Native},
      {"A-law, every byte",
       riff({{"fmt ", fmt(6, 1, 8000, 8, {}, true)}, {"fact", {0, 1, 0, 0}}, {"data", allBytes()}}),
       Path::Native},
      {"mu-law, every byte", riff({{"fmt ", fmt(7, 2, 8000, 8, {}, true)}, {"data", allBytes()}}),
       Path::Native},
      {"extensible pcm24, 6 channels",
       riff({{"fmt ", extensible(1, 6, 48000, 24)}, {"data", pattern(18 * 20)}}), Path::Native},
      {"extensible u8", riff({{"fmt ", extensible(1, 2, 8000, 8)}, {"data", pattern(200)}}),
       Path::Native},
      {"extensible float", riff({{"fmt ", extensible(3, 2, 44100, 32)}, {"data", floats()}}),
       Path::Native},
      {"extensible double", riff({{"fmt ", extensible(3, 2, 44100, 64)}, {"data", doubles()}}),
       Path::Native},
      {"extensible mu-law", riff({{"fmt ", extensible(7, 1, 8000, 8)}, {"data", allBytes()}}),
       Path::Native},
      {"an odd-sized chunk with its pad byte",
       riff({{"JUNK", {1, 2, 3}}, {"fmt ", pcm16}, {"data", pattern(400)}}), Path::Native},
      {"an odd fmt chunk with its pad byte",
       riff({{"fmt ", plus(pcm16, {0})}, {"data", pattern(400)}}), Path::Native},
      {"LIST before fmt", riff({{"LIST", listInfo()}, {"fmt ", pcm16}, {"data", pattern(400)}}),
       Path::Native},
      {"LIST after odd data",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", pattern(301)}, {"LIST", listInfo()}}),
       Path::Libsndfile},
      {"smpl after odd data",
       riff(
           {{"fmt ", fmt(1, 1, 8000, 8)}, {"data", pattern(301)}, {"smpl", smpl(1, 0, 10, 60, 3)}}),
       Path::Libsndfile},
      {"an odd chunk whose pad byte reads as text",
       riff({{"JUNK", {1, 2, 3, 'x'}, 3}, {"fmt ", pcm16}, {"data", pattern(400)}}),
       Path::Libsndfile},
      {"smpl counting more loops than it holds",
       riff(
           {{"fmt ", pcm16}, {"smpl", claiming(smpl(1, 0, 10, 60, 3), 5)}, {"data", pattern(400)}}),
       Path::Libsndfile},
      {"smpl counting 0xFFFFFFFF loops",
       riff({{"fmt ", pcm16},
             {"smpl", claiming(smpl(1, 0, 10, 60, 3), 0xFFFFFFFF)},
             {"data", pattern(400)}}),
       Path::Libsndfile},
      {"data beyond the end of the file", riff({{"fmt ", pcm16}, {"data", pattern(400), 100000}}),
       Path::Native},
      {"data length 0", riff({{"fmt ", pcm16}, {"data", {}}}), Path::Native},
      {"data length 0 before the samples", riff({{"fmt ", pcm16}, {"data", pattern(400), 0}}),
       Path::Libsndfile},
      {"data length 0xFFFFFFFF", riff({{"fmt ", pcm16}, {"data", pattern(400), 0xFFFFFFFF}}),
       Path::Native},
      {"never closed: RIFF size 8, data 0", riff({{"fmt ", pcm16}, {"data", pattern(400), 0}}, 8),
       Path::Native},
      {"RIFF size larger than the file", riff({{"fmt ", pcm16}, {"data", pattern(400)}}, 1 << 20),
       Path::Native},
      {"cut inside the samples", cut(plain, 44 + 101), Path::Native},
      {"PAD and PEAK chunks",
       riff({{"fmt ", fmt(3, 1, 44100, 32)},
             {"PEAK", Bytes(16, 0)},
             {"PAD ", Bytes(5, 0)},
             {"data", floats()}}),
       Path::Native},
      {"smpl before data",
       riff({{"fmt ", pcm16}, {"smpl", smpl(1, 0, 10, 60, 3)}, {"data", pattern(400)}}),
       Path::Native},
      {"smpl after data, endless",
       riff({{"fmt ", pcm16}, {"data", pattern(400)}, {"smpl", smpl(2, 0, 5, 90, 0)}}),
       Path::Native},
      {"smpl of another loop type",
       riff({{"fmt ", pcm16}, {"smpl", smpl(1, 32, 10, 60, 3)}, {"data", pattern(400)}}),
       Path::Native},
      {"smpl loop ending where it starts",
       riff({{"fmt ", pcm16}, {"smpl", smpl(1, 0, 10, 9, 3)}, {"data", pattern(400)}}),
       Path::Native},
      {"trailing bytes after data", plus(plain, {0, 0, 0, 7, 9, 1}), Path::Libsndfile},
      // What the native walk declines: libsndfile decides, and the two must still agree.
      {"header cut short", cut(plain, 30), Path::Either},
      {"cut inside the fmt chunk", cut(plain, 24), Path::Either},
      {"only RIFF", cut(plain, 12), Path::Either},
      {"data before fmt", riff({{"data", pattern(400)}, {"fmt ", pcm16}}), Path::Libsndfile},
      {"no data chunk", riff({{"fmt ", pcm16}}), Path::Libsndfile},
      {"an unknown chunk", riff({{"abcd", pattern(10)}, {"fmt ", pcm16}, {"data", pattern(400)}}),
       Path::Libsndfile},
      {"IMA ADPCM", riff({{"fmt ", fmt(0x11, 1, 8000, 4, 256)}, {"data", pattern(512)}}),
       Path::Libsndfile},
      {"24 bits in 4-byte frames",
       riff({{"fmt ", fmt(1, 2, 44100, 24, 8)}, {"data", pattern(400)}}), Path::Libsndfile},
      {"12 bits", riff({{"fmt ", fmt(1, 1, 44100, 12)}, {"data", pattern(400)}}), Path::Libsndfile},
      {"a second fmt chunk",
       riff({{"fmt ", pcm16}, {"fmt ", fmt(1, 1, 8000, 8)}, {"data", pattern(400)}}),
       Path::Libsndfile},
      {"WavPack data", riff({{"fmt ", pcm16}, {"data", startingWith(pattern(400), "wvpk")}}),
       Path::Libsndfile},
      {"no channels", riff({{"fmt ", fmt(1, 0, 44100, 16, 4)}, {"data", pattern(400)}}),
       Path::Libsndfile},
      {"rate 0", riff({{"fmt ", fmt(1, 2, 0, 16)}, {"data", pattern(400)}}), Path::Libsndfile},
      {"a short fmt chunk", riff({{"fmt ", cut(pcm16, 14)}, {"data", pattern(400)}}),
       Path::Libsndfile},
  };
}

// All that a caller saw of one opening. The members start at zero or empty and stay so when the
// open fails, so two failed opens differ at most in their error or in fccIOProc.
struct Outcome {
  bool opened = false;
  ULONG error = 0;
  FOURCC served = 0;
  MMAUDIOHEADER header{};
  MMAUDIOHEADER stored{};
  LONG loopAnswer = 0;
  MMLOOPREGION loop{};
  Bytes all;
  LONG seekOff = 0;
  Bytes afterSeek;
  LONG end = 0;
};

// Turns a header into text, so that one comparison covers eight fields and a failure prints them
// all by name. A field that is not listed here is not compared.
std::string describe(const MMAUDIOHEADER& h) {
  return "tag " + std::to_string(h.usFormatTag) + " ch " + std::to_string(h.usChannels) + " rate " +
         std::to_string(h.ulSamplesPerSec) + " bits " + std::to_string(h.usBitsPerSample) +
         " align " + std::to_string(h.usBlockAlign) + " bytes " +
         std::to_string(h.ulAudioLengthInBytes) + " ms " + std::to_string(h.ulAudioLengthInMS) +
         " frames " + std::to_string(h.ulXWAVReserved);
}

// One pass over a file with the given translate flags. The steps share one handle and its
// position, so both passes must make the same calls in the same order to be comparable.
Outcome readThrough(const std::string& file, ULONG translate) {
  Outcome o;
  MMIOINFO info{};
  info.ulTranslate = translate;
  const HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ | MMIO_DENYNONE);
  o.opened = h != NULLHANDLE;
  // Taken before the check of the handle, because the error matters most when the open has failed.
  o.error = info.ulErrorRet;
  o.served = info.fccIOProc;
  if (h == NULLHANDLE) return o;
  LONG got = 0;
  mmioGetHeader(h, &o.header, sizeof o.header, &got, 0, 0);
  // The second header is asked for by message: the format as the file stores it, which may differ
  // from the first when the caller has the data translated.
  mmioSendMessage(h, MMIOM_GETSTOREDHEADER, reinterpret_cast<LONG_PTR>(&o.stored), sizeof o.stored);
  o.loopAnswer =
      mmioSendMessage(h, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&o.loop), sizeof o.loop);
  o.all = readAll(h, 1000);  // blocks that do not fall on frames
  // Byte 3 lies inside the first frame of 16-bit stereo, whose frames are four bytes long. What
  // the seek answers is recorded, not judged; the test asks just that both ways answer alike, and
  // then that the 101 bytes read from there are the same.
  o.seekOff = mmioSeek(h, 3, SEEK_SET_ORIGIN);
  Bytes some(101);
  const LONG n = mmioRead(h, reinterpret_cast<PCHAR>(some.data()), 101);
  // A failed read may answer with a negative number, which would turn into a huge size in the
  // cast. Raised to 0 it leaves afterSeek empty.
  some.resize(static_cast<std::size_t>(std::max<LONG>(n, 0)));
  o.afterSeek = some;
  o.end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  mmioClose(h, 0);
  return o;
}

// Sizes are compared as numbers and contents as a plain true or false, which keeps sample data out
// of the messages. Since bytes are compared and not floating-point values, a NaN matches itself.
// These are EXPECTs, so one run reports each difference.
void expectSame(const Outcome& n, const Outcome& s) {
  EXPECT_EQ(n.opened, s.opened);
  EXPECT_EQ(n.error, s.error);
  EXPECT_EQ(n.served, s.served);
  EXPECT_EQ(describe(n.header), describe(s.header));
  EXPECT_EQ(describe(n.stored), describe(s.stored));
  EXPECT_EQ(n.loopAnswer, s.loopAnswer);
  EXPECT_EQ(n.loop.ulStart, s.loop.ulStart);
  EXPECT_EQ(n.loop.ulEnd, s.loop.ulEnd);
  EXPECT_EQ(n.loop.ulCount, s.loop.ulCount);
  EXPECT_EQ(n.all.size(), s.all.size());
  EXPECT_TRUE(n.all == s.all);
  EXPECT_EQ(n.seekOff, s.seekOff);
  EXPECT_TRUE(n.afterSeek == s.afterSeek);
  EXPECT_EQ(n.end, s.end);
}

// Data and header translated, neither, and both of these again with MMIO_KEEPFLOAT. Each file is
// read twice per mode, so eight times in all.
constexpr std::array<ULONG, 4> kModes{MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER, 0,
                                      MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER | MMIO_KEEPFLOAT,
                                      MMIO_KEEPFLOAT};

class NativeWave : public FileServicesTest {
 protected:
  // The switch belongs to the process and outlives a test, so it is put back for the tests that
  // run after this one.
  void TearDown() override { native::readWaveNatively(true); }

  // Both ways, every mode; whether the native walk took it.
  void compare(const std::string& name, const std::string& file, Path path) {
    SCOPED_TRACE(name);
    for (ULONG mode : kModes) {
      SCOPED_TRACE("translate " + std::to_string(mode));
      native::readWaveNatively(false);
      const Outcome bySndfile = readThrough(file, mode);
      native::readWaveNatively(true);
      // The counter is read right before the second open. A higher value afterwards can come from
      // that open alone, whatever earlier files added.
      const int before = native::nativeWaveOpens();
      const Outcome byHand = readThrough(file, mode);
      const bool tookIt = native::nativeWaveOpens() > before;
      if (path == Path::Native) {
        EXPECT_TRUE(tookIt) << "the native walk declined it";
      } else if (path == Path::Libsndfile) {
        EXPECT_FALSE(tookIt) << "the native walk took it";
      }
      expectSame(byHand, bySndfile);
    }
  }

  // True when the shell reports exit status 0. With "command -v" this tells whether a program is
  // installed; all output is thrown away, so a failed command shows just by the result.
  bool run(const std::string& command) const {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
};

TEST_F(NativeWave, HandMadeFilesReadAsLibsndfileReadsThem) {
  for (const Case& c : handMade()) {
    // The same file is written anew for each case, which works because readThrough closes its
    // handle before compare returns.
    const std::string file = path("hand.wav");
    writeBytes(file, c.bytes);
    compare(c.name, file, c.path);
  }
}

TEST_F(NativeWave, FilesOfOtherWritersReadAsLibsndfileReadsThem) {
  struct Made {
    std::string args;  // of sox, after the input
    Path path;
  };
  const std::vector<Made> bySox{
      {"-b 16 -c 2", Path::Native},
      {"-b 8 -e unsigned -c 1", Path::Native},
      {"-b 24 -c 2", Path::Native},
      {"-b 32 -e signed -c 1", Path::Native},
      {"-b 32 -e floating-point", Path::Native},
      {"-b 64 -e floating-point", Path::Native},
      {"-e a-law -c 1", Path::Native},
      {"-e mu-law -c 1", Path::Native},
      {"-b 16 -c 6", Path::Native},
      {"-e ima-adpcm -c 1", Path::Libsndfile},
  };
  // GTEST_SKIP leaves the test function, so the ffmpeg files and the system sounds below are
  // compared only where sox is present.
  if (!run("command -v sox")) GTEST_SKIP() << "sox is not installed";
  for (const Made& m : bySox) {
    const std::string file = path("sox.wav");
    // The tone sweeps from 300 to 3000 Hz for 0.3 seconds, 6615 frames at this rate. The args
    // stand before the output name, where sox takes them as the format of the output.
    ASSERT_TRUE(run("sox -n -r 22050 " + m.args + " " + file + " synth 0.3 sine 300:3000 gain -1"))
        << m.args;
    compare("sox " + m.args, file, m.path);
  }
  const std::vector<Made> byFfmpeg{
      {"pcm_s16le -ac 2", Path::Native}, {"pcm_u8 -ac 1", Path::Native},
      {"pcm_s24le -ac 2", Path::Native}, {"pcm_s32le -ac 1", Path::Native},
      {"pcm_f32le -ac 2", Path::Native}, {"pcm_f64le -ac 1", Path::Native},
      {"pcm_alaw -ac 1", Path::Native},  {"pcm_mulaw -ac 1", Path::Native},
      {"pcm_s16le -ac 6", Path::Native}, {"adpcm_ms -ac 1", Path::Libsndfile},
  };
  if (run("command -v ffmpeg")) {
    for (const Made& m : byFfmpeg) {
      const std::string file = path("ffmpeg.wav");
      // The args begin with the codec's name because they follow "-c:a". The -y lets ffmpeg
      // overwrite the file of the round before instead of asking.
      ASSERT_TRUE(run("ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.3 -ar 22050 -c:a " +
                      m.args + " " + file))
          << m.args;
      compare("ffmpeg " + m.args, file, m.path);
    }
  }
  std::error_code ec;
  // With an error_code the iterator does not throw. A missing directory sets ec and the loop never
  // starts; an error on the way ends it. What these files hold depends on the machine, hence
  // Path::Either.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/sounds", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".wav")
      compare(it->path().string(), it->path().string(), Path::Either);
}

TEST_F(NativeWave, FilesOfLibsndfileReadAsLibsndfileReadsThem) {
  struct Made {
    int format;
    Path path;
  };
  const std::vector<Made> formats{
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_32, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_ALAW, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_ULAW, Path::Native},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, Path::Native},
      {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, Path::Native},
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, Path::Libsndfile},
      {SF_FORMAT_WAV | SF_FORMAT_GSM610, Path::Libsndfile},
  };
  for (const Made& m : formats) {
    const std::string file = path("sndfile.wav");
    // GSM 6.10 in a WAVE file is mono, the other formats get two channels. The mask is needed
    // because the format number also holds the container type.
    const int channels = (m.format & SF_FORMAT_SUBMASK) == SF_FORMAT_GSM610 ? 1 : 2;
    ASSERT_TRUE(writeWithLibsndfile(file, m.format, 22050, channels, ramp(3001, channels)));
    compare("libsndfile " + std::to_string(m.format), file, m.path);
  }
  // With a loop in its smpl chunk, as the WAVE writer puts it.
  const std::string looped = path("loop.wav");
  SNDFILE* sf = createWithLibsndfile(looped, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1);
  ASSERT_NE(sf, nullptr);
  SF_INSTRUMENT inst{};
  // The instrument covers the whole key and velocity range, with one forward loop from 100 to
  // 2000, played four times, inside the 3000 frames written below. It is set before the first
  // frame, so that it can go into the header ahead of the samples.
  inst.gain = 1;
  inst.basenote = 60;
  inst.velocity_hi = inst.key_hi = 127;
  inst.loop_count = 1;
  inst.loops[0] = {SF_LOOP_FORWARD, 100, 2000, 4};
  ASSERT_EQ(sf_command(sf, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
  const std::vector<short> samples = ramp(3000, 1);
  sf_writef_short(sf, samples.data(), 3000);
  // Closing completes the header and flushes the file, so it has to come before the comparison.
  sf_close(sf);
  compare("libsndfile with a loop", looped, Path::Native);
}

// Where libsndfile cannot be loaded, a plain WAVE file still reads, and a file that needs
// libsndfile fails to open with MMIOERR_OPEN_FAILED and one line naming the library.
TEST_F(NativeWave, WithoutLibsndfileOnlyWhatNeedsItFails) {
  const std::string plain = path("plain.wav");
  const std::string aiff = path("x.aif");
  const std::string adpcm = path("adpcm.wav");
  ASSERT_TRUE(writeWithLibsndfile(plain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, ramp(100, 1)));
  ASSERT_TRUE(writeWithLibsndfile(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, ramp(100, 1)));
  ASSERT_TRUE(
      writeWithLibsndfile(adpcm, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, 1, ramp(1000, 1)));
  native::loadSndfileFrom("libsndfile-not-there.so.1");
  // The destructor puts the real library name back however the test ends, also when an ASSERT
  // below returns early. Without it the later tests of this process would run without libsndfile.
  struct Restore {
    ~Restore() { native::loadSndfileFrom("libsndfile.so.1"); }
  } restore;

  HMMIO h = openTranslated(plain);
  ASSERT_NE(h, NULLHANDLE);
  // Checks the samples themselves, not just the open: 100 mono frames must come back as 200
  // little-endian bytes.
  EXPECT_EQ(readAll(h), littleEndian(ramp(100, 1)));
  mmioClose(h, 0);

  for (const std::string& file : {aiff, adpcm}) {
    SCOPED_TRACE(file);
    MMIOINFO info{};
    ::testing::internal::CaptureStderr();
    // Just the open runs while stderr is captured, so that what is said can be tied to this one
    // file. The line must name both the library and the file.
    h = openTranslated(file, &info);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, NULLHANDLE);
    EXPECT_EQ(info.ulErrorRet, MMIOERR_OPEN_FAILED);
    EXPECT_NE(said.find("libsndfile-not-there.so.1 cannot be loaded"), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
  }

  // Writing needs it too.
  MMIOINFO info{};
  // The new file has no content to be recognized by, so the caller names the procedure.
  info.fccIOProc = mmioFOURCC('W', 'A', 'V', 'E');
  ::testing::internal::CaptureStderr();
  h = mmioOpen(path("new.wav").data(), &info, MMIO_CREATE | MMIO_WRITE);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h, NULLHANDLE);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_OPEN_FAILED);
}

}  // namespace
}  // namespace mmiotest
