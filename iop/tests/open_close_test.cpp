#include <unistd.h>

#include "iop_fixture.h"

namespace {

using IopOpenClose = IopFiles;

// A 16-bit block whose bits field may disagree with its lead word.
HeaderBlockBytes block16Saying(ULONG bits, ULONG flags = 0) {
  HeaderBlockBytes b = BuildHeaderBlock(16, 22050, 1, flags, 0, 0, 0);
  b[8] = static_cast<BYTE>(bits);
  return b;
}

TEST_F(IopOpenClose, SettingsGiveTheFormatOfAHeaderlessFile) {
  struct Case {
    const char* key;
    const char* stored;
    ULONG rate;
    USHORT bits, channels;
  } const cases[] = {
      {nullptr, nullptr, 44100, 16, 2},  // no keys at all
      {"FREQUENCY", "1999", 44100, 16, 2},
      {"FREQUENCY", "2000", 2000, 16, 2},
      {"FREQUENCY", "129000", 129000, 16, 2},
      {"FREQUENCY", "129001", 44100, 16, 2},
      {"FREQUENCY", "  22050Hz", 22050, 16, 2},
      {"BITS", "3", 44100, 16, 2},
      {"BITS", "33", 44100, 16, 2},
      {"BITS", "8", 44100, 8, 2},
      {"BITS", "65544", 44100, 8, 2},  // taken as a 16-bit value
      {"CHANNELS", "0", 44100, 16, 2},
      {"CHANNELS", "33", 44100, 16, 2},
      {"CHANNELS", "32", 44100, 16, 32},
      {"CHANNELS", "nothing", 44100, 16, 2},
  };
  writeFile("plain.pcm", patterned(0, 64));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? std::string(c.key) + "=" + c.stored : "no keys");
    world().clearSettings();
    if (c.key != nullptr) set(c.key, c.stored);
    Handle h = open("plain.pcm");
    ASSERT_TRUE(h);
    EXPECT_EQ(servedBy(h), kTelv);
    const MMAUDIOHEADER hdr = header(h);
    EXPECT_EQ(hdr.ulSamplesPerSec, c.rate);
    EXPECT_EQ(hdr.usBitsPerSample, c.bits);
    EXPECT_EQ(hdr.usChannels, c.channels);
  }
}

// What a header block at the start of a file does to its format and to what reads see.
TEST_F(IopOpenClose, HeaderBlockOnReading) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, long>> settings;
    HeaderBlockBytes block;
    std::size_t size;
    ULONG rate;
    USHORT bits, channels;
    bool hidden;  // reads start after the block
  } const cases[] = {
      {"16-bit block", {}, BuildHeaderBlock(16, 22050, 1, 0, 0, 0, 0), 100, 22050, 16, 1, true},
      {"8-bit block", {}, BuildHeaderBlock(8, 11025, 1, 0, 0, 0, 0), 100, 11025, 8, 1, true},
      {"formats and loops not asked for", {{"READ_ANALIZEP", 0}}, BuildHeaderBlock(16, 22050, 1, 0, 0, 0, 0),
       100, 44100, 16, 2, false},
      {"READ_HEADER off masks the others", {{"READ_HEADER", 0}, {"LOOPENABLE", 1}},
       BuildHeaderBlock(16, 22050, 1, 0, 0, 0, 0), 100, 44100, 16, 2, false},
      {"loops alone still look", {{"READ_ANALIZEP", 0}, {"LOOPENABLE", 1}},
       BuildHeaderBlock(16, 22050, 1, 0, 0, 0, 0), 100, 44100, 16, 2, true},
      {"16-bit lead saying 8 bits", {}, block16Saying(8), 100, 44100, 16, 2, false},
      {"8-bit block, 8 bits from the settings", {{"READ_ANALIZEP", 0}, {"LOOPENABLE", 1}, {"BITS", 8}},
       BuildHeaderBlock(8, 11025, 1, 0, 0, 0, 0), 100, 44100, 8, 2, true},
      {"8-bit block, 16 bits from the settings", {{"READ_ANALIZEP", 0}, {"LOOPENABLE", 1}},
       BuildHeaderBlock(8, 11025, 1, 0, 0, 0, 0), 100, 44100, 16, 2, false},
      {"six channels", {}, BuildHeaderBlock(16, 22050, 6, 0, 0, 0, 0), 100, 22050, 16, 2, true},
      {"rate out of range", {}, BuildHeaderBlock(16, 1000, 1, 0, 0, 0, 0), 100, 44100, 16, 1, true},
      {"shorter than a block", {}, BuildHeaderBlock(16, 22050, 1, 0, 0, 0, 0), 20, 44100, 16, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world().clearSettings();
    for (const auto& [key, value] : c.settings) set(key, value);
    Bytes file = withBlock(c.block, std::max<std::size_t>(c.size, 32));
    file.resize(c.size);
    writeFile("block.pcm", file);
    Handle h = open("block.pcm");
    ASSERT_TRUE(h);
    const MMAUDIOHEADER hdr = header(h);
    EXPECT_EQ(hdr.ulSamplesPerSec, c.rate);
    EXPECT_EQ(hdr.usBitsPerSample, c.bits);
    EXPECT_EQ(hdr.usChannels, c.channels);
    const Bytes want(file.begin() + (c.hidden ? 32 : 0), file.end());
    EXPECT_EQ(readToEnd(h), want);
  }
}

TEST_F(IopOpenClose, WritingGivesANewFileABlockThatCloseCompletes) {
  set("FREQUENCY", 22050);
  set("CHANNELS", 1);
  Handle h = open("new.pcm", MMIO_CREATE | MMIO_WRITE);
  ASSERT_TRUE(h);
  EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_ORIGIN), 0);  // the first data byte
  const Bytes samples = patterned(32, 1000);
  EXPECT_EQ(mmioWrite(h.get(), reinterpret_cast<const char*>(samples.data()), 968), 968);
  EXPECT_EQ(h.close(), 0);
  const Bytes file = fileBytes("new.pcm");
  ASSERT_EQ(file.size(), 1000u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), bytesOf(BuildHeaderBlock(16, 22050, 1, 1, 0, 0, 0)));
  EXPECT_EQ(Bytes(file.begin() + 32, file.end()), samples);
}

TEST_F(IopOpenClose, CloseRecordsTheLoopRegion) {
  struct Case {
    long times, start, end;
    HeaderBlockBytes want;
  } const cases[] = {
      {2, 100, 5000, BuildHeaderBlock(16, 44100, 2, 3, 2, 100, 992)},  // end beyond the file
      {2, 100, 500, BuildHeaderBlock(16, 44100, 2, 3, 2, 100, 500)},
      {0, 100, 5000, BuildHeaderBlock(16, 44100, 2, 1, 0, 100, 5000)},
      {300, 0, 1000, BuildHeaderBlock(16, 44100, 2, 3, 300 & 0xFF, 0, 992)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times);
    set("WRITE_LOOP_TIMES", c.times);
    set("WRITE_LOOP_STARTPOS", c.start);
    set("WRITE_LOOP_ENDPOS", c.end);
    Handle h = open("loop.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(h);
    const Bytes samples(968, 0x11);
    mmioWrite(h.get(), reinterpret_cast<const char*>(samples.data()), 968);
    h.close();
    const Bytes file = fileBytes("loop.pcm");
    ASSERT_EQ(file.size(), 1000u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), bytesOf(c.want));
  }
}

TEST_F(IopOpenClose, WritingWithoutHeaderAndOtherSampleSizes) {
  const Bytes samples = patterned(0, 300);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, long>> settings;
    USHORT headerBits;  // set with the audio header after the open (0: none)
    Bytes lead;         // what stands in front of the samples
  } const cases[] = {
      {"no header wanted", {{"WRITE_HEADER", 0}}, 0, {}},
      // No block can record 24 or 32 bits: the file is samples from its first byte, never 32
      // zero bytes that would shift every 24-bit frame after them.
      {"24-bit data", {{"BITS", 24}}, 0, {}},
      {"32-bit data", {{"BITS", 32}}, 0, {}},
      {"24 bits set by the writer", {}, 24, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world().clearSettings();
    for (const auto& [key, value] : c.settings) set(key, value);
    Handle w = open("out.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(w);
    if (c.headerBits != 0) {
      MMAUDIOHEADER h{};
      ASSERT_EQ(mmioGetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
      h.usBitsPerSample = c.headerBits;
      ASSERT_EQ(mmioSetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
    }
    mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()), 300);
    w.close();
    EXPECT_EQ(fileBytes("out.pcm"), concat({c.lead, samples}));
    Handle r = open("out.pcm");  // read back: nothing is recognised, nothing hidden
    ASSERT_TRUE(r);
    EXPECT_EQ(readToEnd(r), concat({c.lead, samples}));
  }
}

// The header a writer sets before it writes decides the block, not the width in the settings: 8 or
// 16-bit data written under 24 or 32-bit settings must carry the block that tells a reader so,
// or it reads back as samples of the settings' width.
TEST_F(IopOpenClose, TheWidthSetBeforeWritingDecidesTheBlock) {
  struct Case {
    long settingsBits;
    USHORT headerBits;
    bool block;
  } const cases[] = {{24, 16, true}, {32, 8, true}, {24, 32, false}, {8, 16, true}};
  const Bytes samples = patterned(0, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settingsBits << " bits in the settings, " << c.headerBits << " set");
    world().clearSettings();
    set("BITS", c.settingsBits);
    Handle w = open("wide.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(w);
    MMAUDIOHEADER h{};
    ASSERT_EQ(mmioGetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
    h.usBitsPerSample = c.headerBits;
    h.ulSamplesPerSec = 22050;
    h.usChannels = 1;
    ASSERT_EQ(mmioSetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
    EXPECT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()), 100), 100);
    EXPECT_EQ(w.close(), 0);
    const Bytes block = c.block ? bytesOf(BuildHeaderBlock(c.headerBits, 22050, 1, 1, 0, 0, 0)) : Bytes{};
    EXPECT_EQ(fileBytes("wide.pcm"), concat({block, samples}));
    if (!c.block) continue;
    Handle r = open("wide.pcm");
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r).usBitsPerSample, c.headerBits);
    EXPECT_EQ(header(r).ulSamplesPerSec, 22050u);
    EXPECT_EQ(readToEnd(r), samples);
  }
}

// A writer that sets a width no block can record before it writes gets exactly its samples, however
// few: nothing of a block from the open may stay behind them. Widths a block records keep theirs.
TEST_F(IopOpenClose, ShortFilesHoldOnlyWhatWasWritten) {
  struct Case {
    long settingsBits;  // the width of the open's block
    USHORT headerBits;  // set by the writer before it writes
    std::size_t bytes;  // sample bytes written
    bool block;         // whether a block stands in front of them
  } const cases[] = {
      {16, 24, 12, false}, {8, 24, 12, false}, {16, 32, 0, false}, {8, 24, 0, false},
      {16, 24, 31, false}, {16, 16, 0, true},  {8, 16, 6, true},   {16, 8, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settingsBits << " bits in the settings, " << c.headerBits
                                    << " set, " << c.bytes << " bytes");
    world().clearSettings();
    set("BITS", c.settingsBits);
    Handle w = open("short.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(w);
    // Asking where the file stands and ends sees the block the open gives the file.
    EXPECT_EQ(mmioSeek(w.get(), 0, SEEK_CUR_ORIGIN), 0);
    EXPECT_EQ(mmioSeek(w.get(), 0, SEEK_END_ORIGIN), 0);
    MMAUDIOHEADER h{};
    ASSERT_EQ(mmioGetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
    EXPECT_EQ(h.ulAudioLengthInBytes, 32u);
    h.usBitsPerSample = c.headerBits;
    ASSERT_EQ(mmioSetHeader(w.get(), &h, sizeof h, nullptr, 0, 0), 0u);
    const Bytes samples = patterned(0, c.bytes);
    if (c.bytes != 0) {
      EXPECT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()),
                          static_cast<LONG>(c.bytes)),
                static_cast<LONG>(c.bytes));
    }
    EXPECT_EQ(w.close(), 0);
    const Bytes block =
        c.block ? bytesOf(BuildHeaderBlock(c.headerBits, 44100, 2, 1, 0, 0, 0)) : Bytes{};
    EXPECT_EQ(fileBytes("short.pcm"), concat({block, samples}));
  }
}

TEST_F(IopOpenClose, ReadWriteKeepsTheFileUntilSomethingIsWritten) {
  const Bytes blocked = withBlock(BuildHeaderBlock(16, 22050, 1, 0, 2, 40, 80), 200);
  const Bytes plain = patterned(0, 200);
  {
    SCOPED_TRACE("block, no write");
    writeFile("rw.pcm", blocked);
    Handle h = open("rw.pcm", MMIO_READWRITE);
    ASSERT_TRUE(h);
    EXPECT_EQ(read(h, 8), Bytes(blocked.begin() + 32, blocked.begin() + 40));
    h.close();
    EXPECT_EQ(fileBytes("rw.pcm"), blocked);
  }
  {
    SCOPED_TRACE("block hidden even when not read, rewritten after a write");
    set("READ_HEADER", 0);
    writeFile("rw.pcm", blocked);
    Handle h = open("rw.pcm", MMIO_READWRITE);
    ASSERT_TRUE(h);
    EXPECT_EQ(mmioWrite(h.get(), "\x01\x02", 2), 2);
    h.close();
    Bytes want = blocked;
    const HeaderBlockBytes b = BuildHeaderBlock(16, 44100, 2, 1, 0, 0, 0);
    std::copy(b.begin(), b.end(), want.begin());
    want[32] = 1;
    want[33] = 2;
    EXPECT_EQ(fileBytes("rw.pcm"), want);
  }
  {
    // Without a lead word the first 32 bytes are samples: writing must neither hide nor
    // overwrite them.
    SCOPED_TRACE("no lead word");
    world().clearSettings();
    writeFile("rw.pcm", plain);
    Handle h = open("rw.pcm", MMIO_READWRITE);
    ASSERT_TRUE(h);
    EXPECT_EQ(read(h, 4), Bytes(plain.begin(), plain.begin() + 4));
    EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_END_ORIGIN), 200);
    EXPECT_EQ(mmioWrite(h.get(), "\x05", 1), 1);
    h.close();
    EXPECT_EQ(fileBytes("rw.pcm"), concat({plain, {5}}));
  }
}

TEST_F(IopOpenClose, ReadTranslationFollowsTheSettingsUnlessTheBlockSaysOwnForm) {
  const Bytes data{0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, long>> settings;
    Bytes file, want;
  } const cases[] = {
      {"16-bit swap", {{"ECV_SWAP", 1}}, data, {0x7F, 0x00, 0xFF, 0x80, 0x34, 0x12}},
      {"8-bit invert", {{"BITS", 8}, {"ECV_INVERT", 1}}, data, {0x80, 0xFF, 0x00, 0x7F, 0x92, 0xB4}},
      {"8-bit, all four", {{"BITS", 8}, {"ECV_INVERT", 1}, {"ECV_INVERT2", 1}, {"ECV_IGNORE2ND", 1}, {"ECV_SWAP", 1}},
       data, {0x80, 0x80, 0x80, 0x80, 0x92, 0x92}},
      {"own form", {{"ECV_SWAP", 1}}, concat({bytesOf(BuildHeaderBlock(16, 44100, 2, 1, 0, 0, 0)), data}),
       data},
      // Not accepted (bits disagree), yet its flags still switch translation off.
      {"own form, block not accepted", {{"ECV_SWAP", 1}}, concat({bytesOf(block16Saying(8, 1)), data}),
       concat({bytesOf(block16Saying(8, 1)), data})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world().clearSettings();
    for (const auto& [key, value] : c.settings) set(key, value);
    writeFile("tr.pcm", c.file);
    Handle h = open("tr.pcm");
    ASSERT_TRUE(h);
    EXPECT_EQ(readToEnd(h), c.want);
  }
}

// The translation is chosen at the open; a set-header that changes the width chooses it again.
TEST_F(IopOpenClose, ASetHeaderToAnotherWidthChangesTheTranslationOfLaterReads) {
  set("ECV_INVERT", 1);
  set("ECV_SWAP", 1);
  writeFile("width.pcm", {0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34});
  Handle h = open("width.pcm");
  ASSERT_TRUE(h);
  EXPECT_EQ(read(h, 2), (Bytes{0x7F, 0x00}));  // 16-bit: swapped
  MMAUDIOHEADER hdr = header(h);
  hdr.usBitsPerSample = 8;
  ASSERT_EQ(mmioSetHeader(h.get(), &hdr, sizeof hdr, nullptr, 0, 0), 0u);
  EXPECT_EQ(read(h, 2), (Bytes{0x00, 0x7F}));  // 8-bit: top bit inverted
  hdr.usBitsPerSample = 24;
  ASSERT_EQ(mmioSetHeader(h.get(), &hdr, sizeof hdr, nullptr, 0, 0), 0u);
  EXPECT_EQ(read(h, 2), (Bytes{0x12, 0x34}));  // no translation at all
}

TEST_F(IopOpenClose, WrittenFileReadsBackSampleForSample) {
  // Even with every translation on: the block marks the data as our own form.
  for (long bits : {8L, 16L}) {
    SCOPED_TRACE(bits);
    world().clearSettings();
    set("BITS", bits);
    Bytes samples(70001);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<BYTE>(i * 2654435761u >> 24);
    Handle w = open("round.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(w);
    for (std::size_t at = 0; at < samples.size(); at += 4099) {
      const LONG n = static_cast<LONG>(std::min<std::size_t>(4099, samples.size() - at));
      ASSERT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data() + at), n), n);
    }
    ASSERT_EQ(w.close(), 0);
    for (const char* key : {"ECV_SWAP", "ECV_INVERT", "ECV_INVERT2", "ECV_IGNORE2ND"}) set(key, 1);
    Handle r = open("round.pcm");
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r).usBitsPerSample, bits);
    EXPECT_EQ(readToEnd(r, 777), samples);
  }
}

TEST_F(IopOpenClose, DeleteRequestRemovesTheFile) {
  writeFile("gone.pcm", patterned(0, 10));
  MMIOINFO info{};
  info.fccIOProc = kTelv;
  EXPECT_NE(mmioOpen(path("gone.pcm").c_str(), &info, MMIO_DELETE), NULLHANDLE);
  EXPECT_FALSE(std::filesystem::exists(world().file("gone.pcm")));
}

TEST_F(IopOpenClose, FileThatCannotBeOpenedIsAnOpenFailure) {
  for (ULONG flags : {MMIO_READ, MMIO_READWRITE, MMIO_DELETE}) {
    SCOPED_TRACE(flags);
    MMIOINFO info{};
    info.fccIOProc = kTelv;
    EXPECT_EQ(mmioOpen(path("missing.pcm").c_str(), &info, flags), NULLHANDLE);
    EXPECT_EQ(info.ulErrorRet, MMIOERR_OPEN_FAILED);
  }
}

// Every position of the procedure is 32-bit. A larger file is refused at the open, and a write
// that would pass 2 GiB is refused whole; the file is sparse, so nothing is written at length.
TEST_F(IopOpenClose, FilesPastTwoGiBAreRefusedAndSaySo) {
  constexpr LONG kLongMax = 0x7FFFFFFF;
  writeFile("big.pcm", patterned(0, 64));
  ASSERT_EQ(::truncate(path("big.pcm").c_str(), std::int64_t{3} << 30), 0);
  MMIOINFO info{};
  EXPECT_EQ(mmioOpen(path("big.pcm").c_str(), &info, MMIO_READ), NULLHANDLE);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_TOO_LARGE);

  set("WRITE_HEADER", 0);
  Handle w = open("grow.pcm", MMIO_CREATE | MMIO_WRITE);
  ASSERT_TRUE(w);
  ASSERT_EQ(mmioSeek(w.get(), kLongMax - 10, SEEK_SET_ORIGIN), kLongMax - 10);
  const Bytes samples = patterned(0, 100);
  EXPECT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()), 100), MMIO_ERROR);
  MMIOINFO state{};
  ASSERT_EQ(mmioGetInfo(w.get(), &state, 0), 0);
  EXPECT_EQ(state.ulErrorRet, MMIOERR_TOO_LARGE);
  EXPECT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()), 10), 10) << "up to the last position";
  w.close();
  EXPECT_EQ(std::filesystem::file_size(path("grow.pcm")), static_cast<std::uintmax_t>(kLongMax));
}

}  // namespace
