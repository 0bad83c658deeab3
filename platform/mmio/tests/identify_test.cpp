// Identification: every file-format procedure is asked by name first, in order; when none claims
// the name, each is asked again with the file's content; what none claims is served as bytes.
#include <cstring>
#include <string_view>

#include "fixtures.h"

namespace mmiotest {
namespace {

constexpr FOURCC kByName = mmioFOURCC('N', 'A', 'M', 'E');
constexpr FOURCC kByContent = mmioFOURCC('C', 'O', 'N', 'T');
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

// A procedure that claims files ending in ".nam" by name, or (the other one) files starting
// with "RIFF" by content, and serves them with nothing but its FOURCC.
template <FOURCC Fcc>
LONG claimingProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  switch (msg) {
    case MMIOM_IDENTIFYFILE:
      // In the name pass p1 points to the file name. The content-claiming instance skips this
      // branch and declines.
      if (Fcc == kByName && p1 != 0)
        return std::string_view(reinterpret_cast<PCSZ>(p1)).ends_with(".nam") ? 0 : -1;
      // In the content pass p1 is zero and p2 carries a handle to read from. A file shorter than 4
      // bytes fails the length test and is declined.
      if (Fcc == kByContent && p1 == 0 && p2 != 0) {
        char head[4] = {};
        return mmioRead(static_cast<HMMIO>(p2), head, 4) == 4 && std::memcmp(head, "RIFF", 4) == 0 ? 0 : -1;
      }
      return -1;
    case MMIOM_GETFORMATINFO: {
      auto* fi = reinterpret_cast<PMMFORMATINFO>(p1);
      *fi = MMFORMATINFO{};
      fi->fccIOProc = Fcc;
      // Reporting a file format, not a storage system, marks this as a procedure that takes part
      // in identification.
      fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
      fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
      return 0;
    }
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
