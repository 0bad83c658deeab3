/*
 * Checks how files are recognised by name or by lead bytes, what the format, name and header
 * queries report, and how the module answers single messages. The IopIdentify tests go through the
 * file services, so a file, its settings and the registered procedure all come from the fixture's
 * temporary world. The IopEntry tests also load the library themselves and call its entry
 * directly, which lets them pass null or empty arguments and exact buffer sizes. Settings persist
 * between opens, so a test that varies them clears them before each case.
 */
#include <dlfcn.h>

#include <cstring>

#include "iop_fixture.h"
#include "testsupport/locale_guard.h"

namespace {

using IopIdentify = IopFiles;

TEST_F(IopIdentify, FilesAreOursByExtensionOrByTheirLeadWord) {
  const Bytes plain = patterned(0, 64);
  const Bytes lead16 = withBlock(BuildHeaderBlock(16, 44100, 2, 0, 0, 0, 0), 64);
  Bytes lead8Saying16 = lead16;
  // Just the four lead bytes change, so the bits field further on in the block still says 16.
  lead8Saying16[0] = 0x7F, lead8Saying16[1] = 0x80, lead8Saying16[2] = 0x7F, lead8Saying16[3] = 0x80;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> settings;
    // A reference, so the byte vectors above must outlive the table.
    const Bytes& content;
    bool ours;
  } const cases[] = {
      {"TEST.pcm", {}, plain, true},
      {"TEST.RAW", {}, plain, true},
      {"GAME.S32", {}, plain, true},
      {"game.s32", {}, plain, true},
      {"GAME.S32", {{"READ_ADDEXT", "0"}}, plain, false},
      {"GAME.XYZ", {{"EXT", "XYZ"}}, plain, true},
      {"GAME.S32", {{"EXT", "s32"}}, plain, false},
      {"GAME.S32", {{"EXT", ".S32"}}, plain, false},
      {"NOEXT", {}, plain, false},
      {"PCM", {}, plain, false},
      {"dir.pcm/FILE", {}, plain, false},
      // Not by name, but by the lead word of an opened file; the bits field is not looked at.
      {"GAME.S32", {{"READ_ADDEXT", "0"}}, lead8Saying16, true},
      {"NOEXT", {}, lead16, true},
      {"NOEXT", {{"READ_HEADER", "0"}}, lead16, false},
  };
  // One row puts its file in a folder whose own name ends in .pcm: a dot in the path must not
  // count as the file's extension.
  std::filesystem::create_directories(world().file("dir.pcm"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, READ_ADDEXT=0 from one row would still be in force for the next.
    world().clearSettings();
    for (const auto& [key, value] : c.settings) set(key, value);
    writeFile(c.name, c.content);
    Handle h = open(c.name);
    // An open that fails and an open served by another procedure both count as not ours.
    EXPECT_EQ(h && servedBy(h) == kTelv, c.ours);
    h.close();
    std::filesystem::remove(world().file(c.name));
  }
}

TEST_F(IopIdentify, FormatInformation) {
  MMFORMATINFO want{};
  want.fccIOProc = kTelv;
  MMFORMATINFO info{};
  LONG n = 0;
  ASSERT_EQ(mmioGetFormats(&want, 1, &info, &n, 0, 0), 0u);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(info.ulStructLen, 40u);
  EXPECT_EQ(info.fccIOProc, kTelv);
  EXPECT_EQ(info.ulIOProcType, MMIO_IOPROC_FILEFORMAT);
  EXPECT_EQ(info.ulMediaType, MMIO_MEDIATYPE_AUDIO);
  EXPECT_EQ(info.ulFlags, 0xFFu);
  EXPECT_STREQ(info.szDefaultFormatExt, "PCM");
  EXPECT_EQ(info.ulCodePage, 437u);
  EXPECT_EQ(info.ulLanguage, 9u);
  // Two more than the 31 characters of the name, just as the Japanese name below gives 18 for 16
  // bytes.
  EXPECT_EQ(info.lNameLength, 33);

  char name[64] = {};
  LONG len = 0;
  ASSERT_EQ(mmioGetFormatName(&info, name, &len, 0, 0), 0u);
  EXPECT_STREQ(name, "Pulse Code Modulation [PCM,RAW]");
  EXPECT_EQ(len, 31);
}

TEST_F(IopIdentify, AudioHeaderReportsTheWholeFile) {
  // 44100 samples of 2 channels at 2 bytes make 176400 bytes a second; with the 32-byte block in
  // front the file has 176432. The length in bytes includes the block, and the duration still
  // comes to 1000 ms.
  writeFile("sec.pcm", withBlock(BuildHeaderBlock(16, 44100, 2, 0, 0, 0, 0), 176432));
  Handle h = open("sec.pcm");
  ASSERT_TRUE(h);
  // Positions count from the first byte after the block, so 1000 here is byte 1032 of the file,
  // where the read below must resume.
  ASSERT_EQ(mmioSeek(h.get(), 1000, SEEK_SET_ORIGIN), 1000);
  MMAUDIOHEADER hdr{};
  LONG got = 0;
  ASSERT_EQ(mmioGetHeader(h.get(), &hdr, sizeof hdr, &got, 0, 0), 0u);
  EXPECT_EQ(got, 40);
  EXPECT_EQ(hdr.ulHeaderLength, 40u);
  EXPECT_EQ(hdr.ulMediaType, MMIO_MEDIATYPE_AUDIO);
  EXPECT_EQ(hdr.usFormatTag, 1);
  EXPECT_EQ(hdr.usChannels, 2);
  EXPECT_EQ(hdr.ulSamplesPerSec, 44100u);
  EXPECT_EQ(hdr.usBitsPerSample, 16);
  EXPECT_EQ(hdr.usBlockAlign, 4);
  EXPECT_EQ(hdr.ulAvgBytesPerSec, 176400u);
  EXPECT_EQ(hdr.ulAudioLengthInBytes, 176432u);
  EXPECT_EQ(hdr.ulAudioLengthInMS, 1000u);
  // The position is where it was.
  EXPECT_EQ(read(h, 4), patterned(1032, 1036));
  EXPECT_EQ(mmioSendMessage(h.get(), MMIOM_QUERYHEADERLENGTH, 0, 0), 40);
}

TEST_F(IopIdentify, SetHeaderChangesTheFormatAndRewritesTheBlock) {
  Handle h = open("set.pcm", MMIO_CREATE | MMIO_WRITE);
  ASSERT_TRUE(h);
  EXPECT_EQ(mmioWrite(h.get(), "\x10\x20\x30\x40", 4), 4);
  MMAUDIOHEADER hdr = header(h);
  hdr.usBitsPerSample = 8;
  hdr.usChannels = 1;
  hdr.ulSamplesPerSec = 22050;
  LONG put = 0;
  ASSERT_EQ(mmioSetHeader(h.get(), &hdr, sizeof hdr, &put, 0, 0), 0u);
  EXPECT_EQ(put, 40);
  EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_ORIGIN), 4);  // at the end of the file
  EXPECT_EQ(header(h).usBitsPerSample, 8);
  // Writing on after the format change shows that rewriting the block left the position behind the
  // first four bytes, which themselves stay as written.
  EXPECT_EQ(mmioWrite(h.get(), "\x50", 1), 1);
  h.close();
  EXPECT_EQ(fileBytes("set.pcm"),
            concat({bytesOf(BuildHeaderBlock(8, 22050, 1, 1, 0, 0, 0)), {0x10, 0x20, 0x30, 0x40, 0x50}}));
}

// Cases about the messages themselves, sent to the module's entry as the file services would.
class IopEntry : public IopFiles {
 protected:
  void SetUp() override {
    IopFiles::SetUp();
    // LIBPATH must be set to the library's directory before these tests run.
    const std::string lib = std::string(std::getenv("LIBPATH")) + "/libtelvaiop.so";
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
    module_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<PMMIOPROC>(dlsym(module_, "MMIOENTRY"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, so the module may not be loaded.
    if (module_ != nullptr) dlclose(module_);
  }
  LONG send(PMMIOINFO info, USHORT msg, LONG_PTR p1 = 0, LONG_PTR p2 = 0) { return entry_(info, msg, p1, p2); }
  void* module_ = nullptr;
  PMMIOPROC entry_ = nullptr;
};

TEST_F(IopEntry, OnlyTheEntryIsExported) {
  // A C++ function is exported under its mangled name, so BuildHeaderBlock is looked up in both
  // spellings.
  for (const char* name : {"BuildHeaderBlock", "_Z16BuildHeaderBlockjjjjjjj", "ioOpen", "TranslateSamples"})
    EXPECT_EQ(dlsym(module_, name), nullptr) << name;
}

TEST_F(IopEntry, MessagesWithoutAFile) {
  // A zeroed info stands for a caller without an open file, as distinct from no info at all. The
  // failure value depends on the message: 0 for writing and the header messages, -1 for the
  // others. The header length is 40 even without a file.
  MMIOINFO noInstance{};
  struct Case {
    USHORT msg;
    PMMIOINFO info;
    LONG result;
  } const cases[] = {
      {MMIOM_OPEN, nullptr, -1},          {MMIOM_CLOSE, nullptr, -1},
      {MMIOM_CLOSE, &noInstance, -1},     {MMIOM_READ, nullptr, -1},
      {MMIOM_READ, &noInstance, -1},      {MMIOM_WRITE, nullptr, 0},
      {MMIOM_WRITE, &noInstance, 0},      {MMIOM_SEEK, &noInstance, -1},
      {MMIOM_GETHEADER, &noInstance, 0},  {MMIOM_SETHEADER, &noInstance, 0},
      {MMIOM_QUERYHEADERLENGTH, nullptr, 0}, {MMIOM_QUERYHEADERLENGTH, &noInstance, 40},
      {MMIOM_IDENTIFYFILE, nullptr, -1},  {MMIOM_GETFORMATINFO, nullptr, -1},
      {MMIOM_GETFORMATNAME, nullptr, -1}, {0x0E0E, nullptr, -1},
      {0x0E02, nullptr, -1},
  };
  char buf[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    // Reads and writes get a real buffer and a length of 4, so the missing file is what they are
    // refused for.
    const LONG_PTR p1 = c.msg == MMIOM_READ || c.msg == MMIOM_WRITE ? reinterpret_cast<LONG_PTR>(buf) : 0;
    EXPECT_EQ(send(c.info, c.msg, p1, c.msg == MMIOM_READ || c.msg == MMIOM_WRITE ? 4 : 0), c.result);
  }
}

TEST_F(IopEntry, UnsupportedMessageIsToldInErrorRet) {
  MMIOINFO noInstance{};
  // With an info to hold it, the specific code is both returned and stored; with a null info the
  // same message gives just -1.
  EXPECT_EQ(send(&noInstance, 0x0E0E), MMIOERR_UNSUPPORTED_MESSAGE);
  EXPECT_EQ(static_cast<LONG>(noInstance.ulErrorRet), MMIOERR_UNSUPPORTED_MESSAGE);

  writeFile("open.pcm", patterned(0, 10));
  Handle h = open("open.pcm");
  ASSERT_TRUE(h);
  EXPECT_EQ(mmioSendMessage(h.get(), 0x0E0E, 0, 0), MMIOERR_UNSUPPORTED_MESSAGE);
  MMIOINFO info{};
  // The code must also reach the info that the file services keep for an open handle.
  ASSERT_EQ(mmioGetInfo(h.get(), &info, 0), 0);
  EXPECT_EQ(static_cast<LONG>(info.ulErrorRet), MMIOERR_UNSUPPORTED_MESSAGE);
}

// The size counts the terminating zero, the result does not: 31 characters need 32 bytes, so a
// size of 31 falls back to "PCM", which in turn needs 4.
TEST_F(IopEntry, FormatNameFitsTheBuffer) {
  struct Case {
    LONG size;
    const char* name;
    LONG result;
  } const cases[] = {
      {64, "Pulse Code Modulation [PCM,RAW]", 31},
      {32, "Pulse Code Modulation [PCM,RAW]", 31},
      {31, "PCM", 3},
      {10, "PCM", 3},
      {4, "PCM", 3},
      {3, "", -1},  // too small for anything: nothing is written
      {0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Zeroed and larger than any size in the table, so an empty string afterwards means nothing
    // was written.
    char buf[80] = {};
    EXPECT_EQ(send(nullptr, MMIOM_GETFORMATNAME, reinterpret_cast<LONG_PTR>(buf), c.size), c.result);
    EXPECT_STREQ(buf, c.name);
  }
}

TEST_F(IopEntry, JapaneseNameUnderAJapaneseCodePage) {
  char buf[80] = {};
  MMFORMATINFO info{};
  char small[17] = {};
  LONG n = 0;
  LONG nSmall = 0;
  {
    // The messages are sent while the guard is alive and the results are checked after its scope
    // has ended.
    const testsupport::LocaleGuard prepared("C.UTF-8", "850,932");
    n = send(nullptr, MMIOM_GETFORMATNAME, reinterpret_cast<LONG_PTR>(buf), sizeof buf);
    send(nullptr, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&info), 0);
    // The full name takes 16 bytes and a terminating zero, one more than the 16 offered, so the
    // short name comes back.
    nSmall = send(nullptr, MMIOM_GETFORMATNAME, reinterpret_cast<LONG_PTR>(small), 16);
  }
  EXPECT_EQ(n, 16);
  EXPECT_STREQ(buf, "\x83\x70\x83\x8B\x83\x58\x83\x52\x81\x5B\x83\x68\x95\xCF\x92\xB2");
  EXPECT_EQ(info.lNameLength, 18);
  EXPECT_EQ(nSmall, 3);
  EXPECT_STREQ(small, "PCM");
}

TEST_F(IopEntry, HeaderBuffersMustHoldAWholeHeader) {
  writeFile("h.pcm", patterned(0, 100));
  Handle h = open("h.pcm");
  ASSERT_TRUE(h);
  MMAUDIOHEADER hdr{};
  // One byte less than the 40 of a whole header: the answer is 0, not a partial copy.
  EXPECT_EQ(mmioSendMessage(h.get(), MMIOM_GETHEADER, reinterpret_cast<LONG_PTR>(&hdr), 39), 0);
  EXPECT_EQ(mmioSendMessage(h.get(), MMIOM_GETHEADER, 0, 40), 0);
  EXPECT_EQ(mmioSendMessage(h.get(), MMIOM_SETHEADER, 0, 40), 0);
  // The exact size is enough, and the refused calls before it have left the handle usable.
  EXPECT_EQ(mmioSendMessage(h.get(), MMIOM_GETHEADER, reinterpret_cast<LONG_PTR>(&hdr), 40), 40);
}

}  // namespace
