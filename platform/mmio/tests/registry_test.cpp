// The registry: procedures registered in MMPMMMIO.INI in MMBASE are loaded by module name and
// asked in their order before the built-in ones; what cannot be used is left out, said once.
#include "mmio/registry.h"

#include <array>

#include "fixtures.h"

namespace mmiotest {
namespace {

// The registrations below write this one as "TST"; the code has a blank in the fourth place.
constexpr FOURCC kTest = mmioFOURCC('T', 'S', 'T', ' ');
constexpr FOURCC kTest2 = mmioFOURCC('T', 'S', 'T', '2');

// The text of one section of the registry file. Sections can be joined with +, as each ends with a
// newline, and the order value, not the place in the text, decides who is asked first.
std::string entry(const std::string& fourcc, const std::string& module, const std::string& proc,
                  int order) {
  return "[IOProc " + fourcc + "]\nModule=" + module + "\nEntry=" + proc +
         "\nKind=fileformat\nMedia=audio\nExt=TST\nOrder=" + std::to_string(order) + "\n";
}

// Asks for the audio formats with room for 80 and returns the n that were filled in. The check is
// an EXPECT because an ASSERT cannot stand in a function that returns a value.
std::vector<MMFORMATINFO> audioFormats() {
  MMFORMATINFO want{};
  want.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  std::array<MMFORMATINFO, 80> list{};
  LONG n = 0;
  EXPECT_EQ(mmioGetFormats(&want, 80, list.data(), &n, 0, 0), 0u);
  return {list.begin(), list.begin() + n};
}

bool listed(const std::vector<MMFORMATINFO>& list, FOURCC fcc) {
  for (const auto& f : list)
    if (f.fccIOProc == fcc) return true;
  return false;
}

TEST_F(FileServicesTest, ARegisteredModuleServesItsFiles) {
  writeRegistry(entry("TST", "MMIOTESTPROC", "TESTENTRY", 1));
  writeBytes(path("data.tst"), {'a', 'b', 'c'});
  MMIOINFO info{};
  // The open names no procedure, so info.fccIOProc afterwards tells which one claimed the file.
  HMMIO h = mmioOpen(path("data.tst").c_str(), &info, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE) << mmio::errorText(info.ulErrorRet);
  EXPECT_EQ(info.fccIOProc, kTest);
  EXPECT_EQ(readAll(h), (std::vector<unsigned char>{'a', 'b', 'c'}));
  EXPECT_EQ(mmioClose(h, 0), 0);

  auto list = audioFormats();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].fccIOProc, kTest) << "registered procedures come before the built-in ones";
  // The entry is put together from two sources: entry() writes no flags, so these must come from
  // the procedure, while the extension is the one written under Ext.
  EXPECT_EQ(list[0].ulFlags, MMIO_CANREADTRANSLATED) << "the procedure's own flags";
  EXPECT_EQ(std::string(list[0].szDefaultFormatExt), "TST") << "from the registration";
  EXPECT_TRUE(listed(list, mmioFOURCC('W', 'A', 'V', 'E')));
  char name[60];
  LONG len = sizeof name;
  ASSERT_EQ(mmioGetFormatName(&list[0], name, &len, 0, 0), 0u);
  EXPECT_EQ(std::string(name), "Test format");
}

TEST_F(FileServicesTest, RegistryOrderDecidesWhichClaimWins) {
  // Both sections lead to the same entry, so either could serve the file and just the order can
  // decide. TST2 stands second in the text but has order 1. Its module is written in lower case
  // with ".dll", and must still be found as MMIOTESTPROC.
  writeRegistry(entry("TST", "MMIOTESTPROC", "TESTENTRY", 2) + entry("TST2", "mmiotestproc.dll", "TESTENTRY", 1));
  writeBytes(path("data.tst"), {'x'});
  MMIOINFO info{};
  HMMIO h = mmioOpen(path("data.tst").c_str(), &info, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(info.fccIOProc, kTest2);
  mmioClose(h, 0);
  const auto list = audioFormats();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].fccIOProc, kTest2);
  EXPECT_EQ(list[1].fccIOProc, kTest);
}

TEST_F(FileServicesTest, UnusableRegistrationsAreLeftOutWithOneLineEach) {
  // Three sections that cannot be used stand around one that can: a module that does not exist, an
  // entry that the module lacks, and a section of kind storage. TST has to be listed in spite of
  // its neighbours.
  writeRegistry(entry("GONE", "NOSUCHMODULE", "MMIOENTRY", 1) +
                entry("NOEN", "MMIOTESTPROC", "NOSUCHENTRY", 2) + entry("TST", "MMIOTESTPROC", "TESTENTRY", 3) +
                "[IOProc DOS]\nModule=MMIOTESTPROC\nEntry=TESTENTRY\nKind=storage\n");
  ::testing::internal::CaptureStderr();
  const auto list = audioFormats();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"GONE\" left out: module NOSUCHMODULE not found"), std::string::npos) << said;
  EXPECT_NE(said.find("\"NOEN\" left out: module MMIOTESTPROC has no entry NOSUCHENTRY"), std::string::npos) << said;
  EXPECT_NE(said.find("\"DOS\" left out"), std::string::npos) << said;
  // One line for each of the three, and none for TST.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3);
  EXPECT_TRUE(listed(list, kTest));
  EXPECT_FALSE(listed(list, mmioFOURCC('G', 'O', 'N', 'E')));

  ::testing::internal::CaptureStderr();
  // The registry file has not changed since the first call, so the same complaints must not come
  // again.
  audioFormats();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "said once, not at every call";
}

TEST_F(FileServicesTest, ADamagedRegistryLeavesTheBuiltInProceduresWorking) {
  ASSERT_TRUE(writeWithLibsndfile(path("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, ramp(10, 1)));
  // An unclosed section head, a key with control characters, a line of equals signs and an empty
  // section name. The 300 bytes after them take on all 256 values, zero and newline among them,
  // since 53 is odd.
  std::string junk = "[IOProc TST\nModule\x01\x02=\n=====\n[]\n";
  for (int i = 0; i < 300; ++i) junk += static_cast<char>(i * 53 % 256);
  writeRegistry(junk);
  ::testing::internal::CaptureStderr();
  MMIOINFO info{};
  HMMIO h = openTranslated(path("t.wav"), &info);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(info.fccIOProc, mmioFOURCC('W', 'A', 'V', 'E'));
  // Ten mono frames of 16 bits are 20 bytes.
  EXPECT_EQ(readAll(h).size(), 20u);
  mmioClose(h, 0);

  // No scope is open here, so the next call must notice the rewritten file without a restart.
  writeRegistry(entry("TST", "MMIOTESTPROC", "TESTENTRY", 1));  // mended while running
  EXPECT_TRUE(listed(audioFormats(), kTest));
}

// Under a registry scope the opens serve from the first look; the next scope sees a change that
// was registered meanwhile.
TEST_F(FileServicesTest, ARegistryScopeLooksOnceAndTheNextScopeSeesAChange) {
  writeBytes(path("data.tst"), {'x'});
  // Opens the file afresh at each call and returns the code of the procedure that served it, or 0
  // when the open failed. Either way the result differs from kTest as long as the registration is
  // not seen.
  const auto servedBy = [&] {
    MMIOINFO info{};
    const HMMIO h = mmioOpen(path("data.tst").c_str(), &info, MMIO_READ);
    if (h == NULLHANDLE) return FOURCC{0};
    mmioClose(h, 0);
    return info.fccIOProc;
  };
  {
    const mmio::RegistryScope outer;
    EXPECT_NE(servedBy(), kTest);
    // Written after the outer scope's first look, so nothing inside that scope may show it.
    writeRegistry(entry("TST", "MMIOTESTPROC", "TESTENTRY", 1));
    {
      const mmio::RegistryScope inner;
      EXPECT_NE(servedBy(), kTest) << "a nested scope serves from the outer one's look";
    }
    // The end of the inner scope must not bring a new look: the outer one is still open.
    EXPECT_NE(servedBy(), kTest);
    EXPECT_FALSE(listed(audioFormats(), kTest));
    // What this process installs is seen at once, scope or not.
    constexpr FOURCC kMine = mmioFOURCC('M', 'I', 'N', 'E');
    // This procedure answers each message with an error; it is there to be installed and found,
    // not to serve files.
    const PMMIOPROC mine = [](PVOID, USHORT, LONG_PTR, LONG_PTR) -> LONG { return MMIO_ERROR; };
    ASSERT_EQ(mmioInstallIOProc(kMine, mine, MMIO_INSTALLPROC), mine);
    EXPECT_EQ(mmioInstallIOProc(kMine, nullptr, MMIO_FINDPROC), mine);
    // Installed procedures belong to the process, so this one is taken out again before the
    // formats are listed below.
    mmioInstallIOProc(kMine, nullptr, MMIO_REMOVEPROC);
    EXPECT_EQ(mmioInstallIOProc(kMine, nullptr, MMIO_FINDPROC), nullptr);
  }
  EXPECT_EQ(servedBy(), kTest) << "the next open after the scope looks again";
  EXPECT_TRUE(listed(audioFormats(), kTest));
}

}  // namespace
}  // namespace mmiotest

namespace mmiotest {
namespace {

// Where the programs look for the multimedia base: MMBASE, the user's own base where it exists,
// the system base where it exists, else the user's own (where a registration would go).
TEST(MultimediaBase, LookupOrder) {
  testsupport::ScratchDir dir{std::filesystem::temp_directory_path(), "mmbase-order"};
  const std::filesystem::path data = dir.file("data");
  // The user's base lies under XDG_DATA_HOME, which the guard below points into the scratch
  // directory. The lookup thus never depends on the home directory of whoever runs the test.
  const std::string own = (data / "telva/mmbase").string();
  const std::string system = dir.file("system/mmbase").string();
  struct Case {
    const char* what;
    bool ownExists;
    bool systemExists;
    std::string expected;
  };
  const Case cases[] = {
      {"the user's own base where it exists", true, true, own},
      {"the system base when the user has none", false, true, system},
      {"neither: the user's own, where a registration would go", false, false, own},
      {"the user's own, without a system base", true, false, own},
  };
  testsupport::EnvGuard env("XDG_DATA_HOME", data.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Each case starts with neither base. Otherwise the directories of the first case, which
    // creates both, would still be there for the second, which needs the user's own to be missing.
    std::filesystem::remove_all(data, ec);
    std::filesystem::remove_all(dir.file("system"), ec);
    if (c.ownExists) std::filesystem::create_directories(own);
    if (c.systemExists) std::filesystem::create_directories(system);
    EXPECT_EQ(mmio::registry::defaultMmbaseDirectory(system), c.expected);
    env.set("MMBASE", "/elsewhere");
    EXPECT_EQ(mmio::registry::mmbaseDirectory(), "/elsewhere") << "MMBASE wins over both";
    env.set("MMBASE", "");
    // Called without a directory, the function does not look in the scratch one, so the expected
    // value is computed rather than written out.
    EXPECT_EQ(mmio::registry::mmbaseDirectory(), mmio::registry::defaultMmbaseDirectory())
        << "empty is unset";
    // The next round begins without the variable, as the first one did after its own setup.
    env.unset("MMBASE");
  }
  EXPECT_EQ(mmio::registry::userMmbaseDirectory(), own) << "whether it exists or not";
}

}  // namespace
}  // namespace mmiotest
