// The layout guess on dumps made here (layoutguess_corpus.h): a table of layouts and the answer
// each must get first, channels that repeat exactly, files that are no dump, and the sample plan.
#include "shared/layoutguess.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "layoutguess_corpus.h"
#include "shared/headerblock.h"

namespace {

using layoutguess::Encoding;
using layoutguess::Layout;
using layoutguess::Verdict;
namespace corpus = layoutguess::corpus;

Layout l(Encoding e, unsigned bits, bool big, unsigned channels) {
  return {e, bits, big, channels};
}

TEST(LayoutGuess, RanksTheLayoutADumpWasWrittenInFirst) {
  struct Case {
    Layout layout;
    corpus::Source source;
    unsigned rate;
  };
  const Case cases[] = {
      {l(Encoding::Unsigned, 8, false, 1), corpus::Source::Speech, 8000},
      {l(Encoding::Signed, 8, false, 2), corpus::Source::Music, 11025},
      {l(Encoding::MuLaw, 8, false, 1), corpus::Source::Speech, 8000},
      {l(Encoding::ALaw, 8, false, 2), corpus::Source::Music, 16000},
      {l(Encoding::Signed, 16, false, 2), corpus::Source::Music, 44100},
      {l(Encoding::Signed, 16, true, 1), corpus::Source::Speech, 22050},
      {l(Encoding::Unsigned, 16, false, 3), corpus::Source::Noise, 32000},
      {l(Encoding::Signed, 24, false, 6), corpus::Source::Music, 48000},
      {l(Encoding::Unsigned, 24, true, 2), corpus::Source::Sweep, 16000},
      {l(Encoding::Signed, 32, true, 4), corpus::Source::Speech, 16000},
      {l(Encoding::Float, 32, false, 2), corpus::Source::Music, 44100},
      {l(Encoding::Float, 32, true, 1), corpus::Source::NearSilence, 22050},
      {l(Encoding::Float, 64, false, 2), corpus::Source::Speech, 32000},
      {l(Encoding::Float, 64, true, 5), corpus::Source::Music, 11025},
  };
  // The seed rises by one per row, so each case gets a signal of its own that is the same on every
  // run. A row inserted in the middle shifts the seeds of the rows after it.
  std::uint32_t seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.describe() + ", " + corpus::sourceName(c.source));
    // The length asked for is a quarter of the rate in whole numbers: 2000 at 8000 Hz, 2756 at
    // 11025 Hz.
    const auto bytes = corpus::encode(
        corpus::scene(c.source, c.rate, c.rate / 4, c.layout.channels, seed++), c.layout);
    const auto r = layoutguess::guessBytes(bytes);
    // An assertion that ends the test here, since front() below needs at least one candidate.
    ASSERT_EQ(r.verdict, Verdict::Raw) << r.what;
    EXPECT_TRUE(corpus::sameLayout(r.candidates.front().layout, c.layout))
        << r.candidates.front().layout.describe();
    // The confidences are shares of one whole; the tolerance only allows for rounding in the sum.
    double total = 0;
    for (const auto& k : r.candidates) total += k.confidence;
    EXPECT_NEAR(total, 1, 1e-9);
    EXPECT_FALSE(r.rates.empty());
  }
}

TEST(LayoutGuess, ChannelsThatRepeatExactlyAreChannels) {
  // The same music in both channels of a 16-bit dump, and in all four of an 8-bit one.
  for (const auto& layout :
       {l(Encoding::Signed, 16, false, 2), l(Encoding::Unsigned, 8, false, 4)}) {
    SCOPED_TRACE(layout.describe());
    const auto mono = corpus::synthesise(corpus::Source::Music, 22050, 5000, 3);
    std::vector<double> same;
    // Each value is written once per channel, so a, b becomes a, a, b, b for two channels. The
    // same bytes could pass for one channel with every sample doubled, and the guess must still
    // prefer the channels.
    for (double v : mono) same.insert(same.end(), layout.channels, v);
    const auto r = layoutguess::guessBytes(corpus::encode(same, layout));
    ASSERT_EQ(r.verdict, Verdict::Raw);
    EXPECT_TRUE(corpus::sameLayout(r.candidates.front().layout, layout))
        << r.candidates.front().layout.describe();
  }
}

TEST(LayoutGuess, SaysWhenNoLayoutFitsAndNamesFilesWithAHeader) {
  // The fixed seed gives the same 200000 bytes on every run, so the verdict on them cannot change
  // by chance.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> random(200000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  std::string text;
  while (text.size() < 50000) text += "Ein Text, ganz ohne Töne: nur Wörter und Zeilen.\n";
  const auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  auto withHead = [](std::string head, std::size_t size) {
    std::vector<std::uint8_t> b(head.begin(), head.end());
    // The filler is the same for all formats, so only the leading bytes can tell them apart.
    b.resize(size, 0x11);
    return b;
  };
  // A 16-bit header block: lead word, then rate, bits and channels as the PCM procedure reads them.
  const auto block = BuildHeaderBlock(16, 22050, 2, 0, 0, 0, 0);
  std::vector<std::uint8_t> pcm(block.begin(), block.end());
  const auto samples = corpus::encode(corpus::scene(corpus::Source::Music, 22050, 4000, 2, 9),
                                      l(Encoding::Signed, 16, false, 2));
  // The samples alone are an ordinary 16-bit stereo dump, so it must be the block in front that
  // turns the verdict to Container.
  pcm.insert(pcm.end(), samples.begin(), samples.end());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Verdict verdict;
    const char* what;
  };
  // The WAV and AIFF heads contain zero bytes and are therefore built with their length, 16;
  // without it the string would end at the first zero, after 6 bytes for WAV and 4 for AIFF.
  const Case cases[] = {
      {"random", random, Verdict::NoLayout, "random bytes"},
      {"text", bytes(text), Verdict::NoLayout, "text"},
      {"zeros", std::vector<std::uint8_t>(100000, 0), Verdict::NoLayout, "zeros"},
      {"one byte", std::vector<std::uint8_t>(3000, 0x80), Verdict::NoLayout, "one repeated byte"},
      {"short", std::vector<std::uint8_t>{1, 2, 3}, Verdict::NoLayout, "too short"},
      {"wav", withHead(std::string("RIFF\x24\x10\0\0WAVEfmt ", 16), 4096), Verdict::Container,
       "WAV"},
      {"aiff", withHead(std::string("FORM\0\0\x10\0AIFFCOMM", 16), 4096), Verdict::Container,
       "AIFF"},
      {"au", withHead(".snd", 4096), Verdict::Container, "AU"},
      {"flac", withHead("fLaC", 4096), Verdict::Container, "FLAC"},
      {"ogg", withHead("OggS", 4096), Verdict::Container, "Ogg"},
      {"mp3", withHead("ID3\x03", 4096), Verdict::Container, "MP3"},
      {"pcm", pcm, Verdict::Container, "PCM with a header block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = layoutguess::guessBytes(c.bytes);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.what, c.what);
    EXPECT_TRUE(r.candidates.empty());
  }
  // The detail is read back from the block: the rate, bits and channels are those given to
  // BuildHeaderBlock above.
  EXPECT_EQ(layoutguess::guessBytes(pcm).detail, "22050 Hz, 16 bits, 2 channels");
}

TEST(LayoutGuess, ReadsABoundedSampleOnFrameStartsWhateverTheSize) {
  // A file smaller than one step of 20160 bytes, one of 1 MiB and one of 1 TiB; only the sizes are
  // passed, so no such file has to exist.
  for (std::uint64_t size : {std::uint64_t{1000}, std::uint64_t{1} << 20, std::uint64_t{1} << 40}) {
    const auto plan = layoutguess::planPieces(size);
    std::size_t total = 0;
    for (const auto& p : plan) {
      total += p.size;
      // 20160 is a multiple of every frame size in the table above, so a piece starts on a whole
      // frame whichever layout is right: six channels of 24 bits take 18 bytes, 1120 frames; five
      // of 64 bits take 40 bytes, 504 frames.
      EXPECT_EQ(p.offset % 20160, 0u);
      EXPECT_LE(p.offset + p.size, size);
    }
    EXPECT_LE(total, layoutguess::kSampleBytes);
    EXPECT_EQ(plan.front().offset, 0u);
  }
  // The last piece must start beyond the middle of the file, so the bounded sample is not taken
  // from the beginning alone.
  EXPECT_GT(layoutguess::planPieces(std::uint64_t{1} << 40).back().offset, std::uint64_t{1} << 39);
}

}  // namespace
