// Identification: every file-format procedure is asked by name first, in order; when none claims
// the name, each is asked again with the file's content; what none claims is served as bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"

namespace mmiotest {
namespace {

constexpr FOURCC kByName = mmioFOURCC('N', 'A', 'M', 'E');
constexpr FOURCC kByContent = mmioFOURCC('C', 'O', 'N', 'T');
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

// The format answer of the test procedures: an audio file-format procedure named fcc.
LONG audioFormatInfo(LONG_PTR p1, FOURCC fcc) {
  auto* fi = reinterpret_cast<PMMFORMATINFO>(p1);
  *fi = MMFORMATINFO{};
  fi->fccIOProc = fcc;
  fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
  fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
  return 0;
}

// A procedure that claims files ending in ".nam" by name, or (the other one) files starting
// with "RIFF" by content, and serves them with nothing but its FOURCC.
template <FOURCC Fcc>
LONG claimingProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  switch (msg) {
    case MMIOM_IDENTIFYFILE:
      if (Fcc == kByName && p1 != 0)
        return std::string_view(reinterpret_cast<PCSZ>(p1)).ends_with(".nam") ? 0 : -1;
      if (Fcc == kByContent && p1 == 0 && p2 != 0) {
        char head[4] = {};
        return mmioRead(static_cast<HMMIO>(p2), head, 4) == 4 && std::memcmp(head, "RIFF", 4) == 0 ? 0 : -1;
      }
      return -1;
    case MMIOM_GETFORMATINFO:
      return audioFormatInfo(p1, Fcc);
    case MMIOM_OPEN:
    case MMIOM_CLOSE:
      return pinfo != nullptr ? 0 : -1;
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

class Identify : public FileServicesTest {
 protected:
  void SetUp() override {
    FileServicesTest::SetUp();
    ASSERT_TRUE(writeWithLibsndfile(path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, ramp(100, 1)));
    std::filesystem::copy_file(path("tone.wav"), path("tone.nam"));
    writeBytes(path("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
  }
  void TearDown() override {
    // Done whether or not the test installed them, so a test that stops early leaves nothing
    // behind to claim the next test's files.
    mmioInstallIOProc(kByName, nullptr, MMIO_REMOVEPROC);
    mmioInstallIOProc(kByContent, nullptr, MMIO_REMOVEPROC);
    FileServicesTest::TearDown();
  }
  FOURCC servedBy(const std::string& name, ULONG flags = MMIO_READ) {
    MMIOINFO info{};
    HMMIO h = mmioOpen(path(name).c_str(), &info, flags);
    // Zero stands for a failed open and differs from every FOURCC expected below.
    if (h == NULLHANDLE) return 0;
    MMIOINFO now{};
    mmioGetInfo(h, &now, 0);
    EXPECT_EQ(info.fccIOProc, now.fccIOProc) << "the caller's record tells who serves the file";
    mmioClose(h, 0);
    return now.fccIOProc;
  }
};

TEST_F(Identify, ByNameBeforeByContentAndInstalledBeforeBuiltIn) {
  EXPECT_EQ(servedBy("tone.wav"), kWave) << "the built-in procedure knows a wave file by content";
  mmioInstallIOProc(kByName, &claimingProc<kByName>, MMIO_INSTALLPROC);
  mmioInstallIOProc(kByContent, &claimingProc<kByContent>, MMIO_INSTALLPROC);
  EXPECT_EQ(servedBy("tone.nam"), kByName) << "a name claim wins over every content claim";
  EXPECT_EQ(servedBy("tone.wav"), kByContent) << "procedures installed by the process are asked first";
  mmioInstallIOProc(kByContent, nullptr, MMIO_REMOVEPROC);
  EXPECT_EQ(servedBy("tone.wav"), kWave);
}

TEST_F(Identify, WhatNoProcedureClaimsIsServedAsBytes) {
  EXPECT_EQ(servedBy("notes.txt"), FOURCC_DOS);
  // The same wave file falls back to bytes once identification is switched off, so its content is
  // not consulted.
  EXPECT_EQ(servedBy("tone.wav", MMIO_READ | MMIO_NOIDENTIFY), FOURCC_DOS);
  EXPECT_EQ(servedBy("fresh.wav", MMIO_CREATE | MMIO_WRITE), FOURCC_DOS)
      << "a file being created has no content to identify";

  HMMIO h = openTranslated(path("notes.txt"));
  ASSERT_NE(h, NULLHANDLE);
  MMFORMATINFO fi{};
  // The message goes to whichever procedure serves the handle, so the answer describes the byte
  // storage and not an audio format.
  EXPECT_EQ(mmioSendMessage(h, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&fi), 0), 0);
  EXPECT_EQ(fi.ulMediaType, MMIO_MEDIATYPE_NONE) << "the analyzer tells the user it is no audio";
  EXPECT_EQ(fi.ulIOProcType, MMIO_IOPROC_STORAGESYSTEM);
  EXPECT_EQ(readAll(h), (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'}));
  mmioClose(h, 0);
}

TEST_F(Identify, AMemoryFileIsIdentifiedByContent) {
  auto bytes = fileBytes(path("tone.wav"));
  MMIOINFO info{};
  info.fccChildIOProc = FOURCC_MEM;
  // The buffer stands in for the file, and the vector owning it stays in scope until after the
  // close.
  info.pchBuffer = reinterpret_cast<PCHAR>(bytes.data());
  info.cchBuffer = static_cast<LONG>(bytes.size());
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  // There is no file name, so content is all that identification has to go on.
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(info.fccIOProc, kWave);
  // Identification reads from the same bytes first, yet the caller's stream still starts at the
  // first sample.
  EXPECT_EQ(readAll(h), littleEndian(ramp(100, 1)));
  mmioClose(h, 0);
}

// The start of a file is read once for every procedure asked and for the open of the one that
// serves it; what a procedure reads, anywhere and after any seek, must still be the file's own.
constexpr FOURCC kDeep = mmioFOURCC('D', 'E', 'E', 'P');
std::vector<unsigned char> gFile;    // what the file holds
std::vector<unsigned char> gServed;  // what the serving procedure's own storage open read
bool gOwnOpenWasFresh = false;  // a storage open of the name while asked got a handle of its own
std::string gName;

bool readsAsTheFile(HMMIO h, LONG at, LONG bytes) {
  std::vector<unsigned char> got(static_cast<std::size_t>(bytes));
  if (mmioSeek(h, at, SEEK_SET) != at) return false;
  const LONG n = mmioRead(h, reinterpret_cast<PCHAR>(got.data()), bytes);
  const auto want =
      static_cast<LONG>(std::min<std::size_t>(gFile.size() - static_cast<std::size_t>(at), bytes));
  return n == want && std::equal(got.begin(), got.begin() + n, gFile.begin() + at);
}

HMMIO openOwnStorage(PCSZ name) {
  MMIOINFO child{};
  child.fccIOProc = FOURCC_DOS;
  return mmioOpen(name, &child, MMIO_READ | MMIO_NOIDENTIFY);
}

LONG deepProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  auto* info = static_cast<PMMIOINFO>(pinfo);
  switch (msg) {
    case MMIOM_IDENTIFYFILE: {
      if (p1 != 0) {
        gName = reinterpret_cast<PCSZ>(p1);
        return -1;
      }
      const auto h = static_cast<HMMIO>(p2);
      // Its own open of the file while it is asked must not take the handle it is asked with.
      const HMMIO own = openOwnStorage(gName.c_str());
      gOwnOpenWasFresh = own != NULLHANDLE && own != h;
      if (own != NULLHANDLE) mmioClose(own, 0);
      const auto size = static_cast<LONG>(gFile.size());
      if (mmioSeek(h, 0, SEEK_END) != size) return -1;
      for (LONG at : {LONG{0}, LONG{4090}, size - 3, size / 2})
        if (at >= 0 && at < size && !readsAsTheFile(h, at, 8)) return -1;
      return 0;
    }
    case MMIOM_GETFORMATINFO:
      return audioFormatInfo(p1, kDeep);
    case MMIOM_OPEN: {
      const HMMIO child = openOwnStorage(reinterpret_cast<PCSZ>(p1));
      if (child == NULLHANDLE || mmioSeek(child, 0, SEEK_CUR) != 0) return -1;
      gServed = readAll(child, 5);
      info->aulInfo[0] = static_cast<ULONG>(child);
      return 0;
    }
    case MMIOM_CLOSE:
      return mmioClose(static_cast<HMMIO>(info->aulInfo[0]), 0) == 0 ? 0 : -1;
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

TEST_F(Identify, WhatAProcedureReadsWhileAskedAndWhenServingIsTheFilesOwn) {
  mmioInstallIOProc(kDeep, &deepProc, MMIO_INSTALLPROC);
  // Shorter than the start that is read once, as long, and longer.
  for (std::size_t size :
       {std::size_t{10}, std::size_t{4096}, std::size_t{4100}, std::size_t{9000}}) {
    SCOPED_TRACE(size);
    gFile.resize(size);
    for (std::size_t i = 0; i < size; ++i) gFile[i] = static_cast<unsigned char>(i * 7 % 251);
    writeBytes(path("deep.bin"), gFile);
    gServed.clear();
    gOwnOpenWasFresh = false;
    MMIOINFO info{};
    const HMMIO h = mmioOpen(path("deep.bin").c_str(), &info, MMIO_READ);
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(info.fccIOProc, kDeep);
    EXPECT_TRUE(gOwnOpenWasFresh);
    EXPECT_EQ(gServed, gFile)
        << "the serving procedure's storage reads the whole file from its start";
    // The caller sees the same start without opening the file again.
    std::vector<char> start(5000);
    const LONG got = mmio::fileStart(h, start.data(), static_cast<LONG>(start.size()));
    ASSERT_EQ(got, static_cast<LONG>(std::min<std::size_t>(size, 4096)));
    EXPECT_TRUE(
        std::equal(start.begin(), start.begin() + got, gFile.begin(),
                   [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    EXPECT_EQ(mmioClose(h, 0), 0);
  }
  // A procedure named at the open identified nothing: there is no start to give.
  MMIOINFO named{};
  named.fccIOProc = kDeep;
  const HMMIO h = mmioOpen(path("deep.bin").c_str(), &named, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  char byte = 0;
  EXPECT_EQ(mmio::fileStart(h, &byte, 1), MMIO_ERROR);
  EXPECT_EQ(mmioClose(h, 0), 0);
  mmioInstallIOProc(kDeep, nullptr, MMIO_REMOVEPROC);
}

TEST_F(Identify, InstalledProcedureCanBeFoundAndRemoved) {
  // Finding an absent procedure gives null, while install, find and remove each return the
  // procedure concerned. The sequence therefore shows each change taking effect.
  EXPECT_EQ(mmioInstallIOProc(kByName, nullptr, MMIO_FINDPROC), nullptr);
  EXPECT_EQ(mmioInstallIOProc(kByName, &claimingProc<kByName>, MMIO_INSTALLPROC), &claimingProc<kByName>);
  EXPECT_EQ(mmioInstallIOProc(kByName, nullptr, MMIO_FINDPROC), &claimingProc<kByName>);
  EXPECT_EQ(mmioInstallIOProc(kByName, nullptr, MMIO_REMOVEPROC), &claimingProc<kByName>);
  EXPECT_EQ(mmioInstallIOProc(kByName, nullptr, MMIO_FINDPROC), nullptr);
  EXPECT_NE(mmioInstallIOProc(kWave, nullptr, MMIO_FINDPROC), nullptr) << "built-in ones are found too";
}

}  // namespace
}  // namespace mmiotest
