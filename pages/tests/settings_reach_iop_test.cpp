// What the page saves is what the I/O procedure reads at the next open: the page and the
// procedure meet only in the profile, so this drives the page and then opens files through the
// file services, with "TELV" registered in a private multimedia base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "iop_env.h"
#include "mmio/mmio.h"
#include "os2/dos.h"
#include "pm/win.h"
#include "res/DIALOG.h"
#include "shared/headerblock.h"
#include "tests/pages_fixture.h"

namespace {

struct Reported {
  ULONG rate;
  USHORT bits;
  USHORT channels;
  bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
  *os << "{" << r.rate << " Hz, " << r.bits << " bits, " << r.channels << " ch}";
}

class SettingsReachIop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = iopenv::testWorld();
  }
  static void TearDownTestSuite() { world_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(world_->registered()) << "mmregister could not register TELV";
    world_->clearSettings();
    useLanguage(locale_, Language::English);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    char failed[256] = "";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "TELVASET", &hmod), NO_ERROR) << failed;
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "MMSETUPPAGEDLGPROC", reinterpret_cast<void**>(&setupProc)), NO_ERROR);
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  static std::string path(const char* name) { return world_->file(name).string(); }

  // The audio header of a file as an application opening it now sees it.
  static Reported reported(const char* name) {
    const HMMIO h = mmioOpen(path(name).c_str(), nullptr, MMIO_READ);
    EXPECT_NE(h, NULLHANDLE) << name;
    if (h == NULLHANDLE) return {};
    MMAUDIOHEADER hdr{};
    LONG got = 0;
    mmioGetHeader(h, &hdr, sizeof hdr, &got, 0, 0);
    mmioClose(h, 0);
    return {hdr.ulSamplesPerSec, hdr.usBitsPerSample, hdr.usChannels};
  }

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
  HMODULE hmod = NULLHANDLE;
  PFNWP setupProc = nullptr;
  testsupport::LocaleGuard locale_;

  static inline std::unique_ptr<iopenv::World> world_;
};

TEST_F(SettingsReachIop, RateAndGetFormatsSavedOnThePageReachTheNextOpen) {
  constexpr std::size_t kSamples = 4000;
  iopenv::writeFileBytes(world_->file("PLAIN.PCM"), std::vector<unsigned char>(kSamples, 0x80));
  const HeaderBlockBytes block = BuildHeaderBlock(16, 11025, 2, 0, 0, 0, 0);
  std::vector<unsigned char> withBlock(block.begin(), block.end());
  withBlock.resize(kHeaderBlockSize + kSamples, 0);
  iopenv::writeFileBytes(world_->file("BLOCK.PCM"), withBlock);

  // With nothing stored the procedure takes a block's format, and the page shows it so: opening
  // and closing the page, which stores what it shows, leaves files read as they were.
  EXPECT_EQ(reported("BLOCK.PCM"), (Reported{11025, 16, 2}));
  {
    const PageView untouched{WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, setupProc, hmod, IDD_SETUP, nullptr)};
    ASSERT_NE(untouched.hwnd, NULLHANDLE);
    EXPECT_TRUE(untouched.checked(IDC_GET_FORMATS));
    WinDestroyWindow(untouched.hwnd);
  }
  EXPECT_EQ(reported("BLOCK.PCM"), (Reported{11025, 16, 2}));

  const PageView page{WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, setupProc, hmod, IDD_SETUP, nullptr)};
  ASSERT_NE(page.hwnd, NULLHANDLE);
  page.setText(IDC_FREQUENCY, "22050");
  page.setText(IDC_BITS, "8");
  page.setText(IDC_CHANNELS, "1");
  page.setCheck(IDC_GET_FORMATS, false);
  // Nothing reaches the procedure before it is saved.
  EXPECT_EQ(reported("PLAIN.PCM"), (Reported{44100, 16, 2}));
  page.command(IDC_SAVE);

  // Without "Get Formats" every file is read with the page's format, one with a block too.
  EXPECT_EQ(reported("PLAIN.PCM"), (Reported{22050, 8, 1}));
  EXPECT_EQ(reported("BLOCK.PCM"), (Reported{22050, 8, 1}));

  // With it, a file that carries a block reports the block's format.
  page.setCheck(IDC_GET_FORMATS, true);
  page.command(IDC_SAVE);
  EXPECT_EQ(reported("BLOCK.PCM"), (Reported{11025, 16, 2}));
  EXPECT_EQ(reported("PLAIN.PCM"), (Reported{22050, 8, 1}));

  // Closing the page stores what it shows; the next open follows.
  page.setText(IDC_FREQUENCY, "8000");
  WinDestroyWindow(page.hwnd);
  EXPECT_EQ(reported("PLAIN.PCM"), (Reported{8000, 8, 1}));
}

}  // namespace
