// Deletion results as the recording worker acts on them, and the figures of the file system
// holding a path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "files.h"
#include "os2/dos.h"
#include "testsupport/scratch_dir.h"

namespace {

// Runs DosDelete and DosQueryPathFSInfo on real paths and compares return codes and figures with
// what the callers rely on. Before each fixture test, SetUp puts a one-byte file and an empty
// subdirectory into a scratch directory, so a test may delete or lock things without affecting the
// next. The allocation query is held against statvfs on the same directory, while the unit
// arithmetic behind it is tested apart with made-up block counts and needs no fixture.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/file") << "x";
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  }
  // Must stay declared before dir_, whose initialiser reads its path: members are initialised in
  // declaration order.
  testsupport::ScratchDir scratch_{{}, "os2files"};
  std::string dir_ = scratch_.path().string();
};

TEST_F(Files, DeleteGivesTheNumbersTheCallersActOn) {
  struct Case {
    const char* path;  // under the fixture's directory
    APIRET rc;
  };
  // The rows run in order and share one directory: the first deletes the file, which is why the
  // second, with the same path, finds nothing.
  const Case cases[] = {
      {"/file", NO_ERROR},
      {"/file", ERROR_FILE_NOT_FOUND},        // gone now
      {"/missing.wav", ERROR_FILE_NOT_FOUND},
      {"/nodir/TEMPTELV.WAV", ERROR_PATH_NOT_FOUND},
      {"/nodir/deeper/x", ERROR_PATH_NOT_FOUND},
      {"/sub", ERROR_ACCESS_DENIED},          // a directory
  };
  for (const Case& c : cases) EXPECT_EQ(DosDelete((dir_ + c.path).c_str()), c.rc) << c.path;

  // The table above used up the fixture's file, so it is made anew to stand where a directory
  // would be needed.
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_EQ(DosDelete((dir_ + "/file/x").c_str()), ERROR_PATH_NOT_FOUND);  // a file on the way
  EXPECT_EQ(DosDelete("/proc/version"), ERROR_ACCESS_DENIED);  // nobody may, the superuser neither
  EXPECT_EQ(DosDelete(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, DeleteInADirectoryWithoutWriteRightIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may delete anywhere";
  ASSERT_EQ(mkdir((dir_ + "/locked").c_str(), 0700), 0);
  std::ofstream(dir_ + "/locked/inner") << "x";
  // Taken away only after the inner file exists. Mode 0500 keeps read and search rights, so the
  // lookup succeeds and the missing write right alone causes the refusal.
  ASSERT_EQ(chmod((dir_ + "/locked").c_str(), 0500), 0);
  EXPECT_EQ(DosDelete((dir_ + "/locked/inner").c_str()), ERROR_ACCESS_DENIED);
}

TEST_F(Files, AllocationFiguresAreThoseOfTheFileSystemHoldingThePath) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
  // A file about to be created is answered for the directory it would be created in.
  for (const std::string& path : {dir_, dir_ + "/file", dir_ + "/TEMPTELV.WAV", dir_ + "/no/x"}) {
    unsigned char buffer[160] = {};
    ASSERT_EQ(DosQueryPathFSInfo(path.c_str(), FSIL_ALLOC, buffer, sizeof buffer), NO_ERROR)
        << path;
    FSALLOCATE a{};
    std::memcpy(&a, buffer, sizeof a);
    const double unit = double(a.cSectorUnit) * a.cbSector;
    EXPECT_GT(unit, 0) << path;
    // One unit of tolerance covers the remainder lost when blocks are gathered into larger units.
    EXPECT_NEAR(unit * a.cUnit, double(vfs.f_frsize) * double(vfs.f_blocks), unit) << path;
    EXPECT_LE(a.cUnitAvail, a.cUnit) << path;
  }
}

TEST(FsAllocation, UnitsGrowUntilTheCountsFit) {
  struct Case {
    std::uint64_t blockBytes, blocks, free;
    ULONG sectorsPerUnit, units, unitsFree;
    USHORT sector;
  };
  // In the 32 TiB row, 2^33 blocks do not fit a 32-bit count. Doubling the unit from 8 to 16
  // sectors gives 2^32, still one too many; 32 sectors (16384 bytes) give 2^31 units, and the 2^32
  // free blocks become 2^30.
  const Case cases[] = {
      {4096, 1000, 10, 8, 1000, 10, 512},
      {512, 0xFFFFFFFF, 0, 1, 0xFFFFFFFF, 0, 512},
      {4096, 1ull << 33, 1ull << 32, 32, 1u << 31, 1u << 30, 512},  // 32 TiB
      {1000, 10, 5, 1, 10, 5, 1000},                                // not whole sectors
      {1u << 20, 7, 7, 2048, 7, 7, 512},
  };
  for (const Case& c : cases) {
    const FSALLOCATE a = os2::detail::allocationFigures(c.blockBytes, c.blocks, c.free);
    EXPECT_EQ(a.cSectorUnit, c.sectorsPerUnit) << c.blockBytes << "/" << c.blocks;
    EXPECT_EQ(a.cUnit, c.units) << c.blockBytes << "/" << c.blocks;
    EXPECT_EQ(a.cUnitAvail, c.unitsFree) << c.blockBytes << "/" << c.blocks;
    EXPECT_EQ(a.cbSector, c.sector) << c.blockBytes << "/" << c.blocks;
  }
}

TEST_F(Files, VolumeLabelIsATextOfAtMostElevenBytes) {
  unsigned char buffer[17];
  // The non-zero fill makes sure that the terminator strlen finds below was written by the call.
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(DosQueryPathFSInfo((dir_ + "/TEMPTELV.WAV").c_str(), FSIL_VOLSER, buffer, 17),
            NO_ERROR);
  FSINFO info{};
  std::memcpy(&info, buffer, 17);
  EXPECT_GT(info.vol.cch, 0);
  EXPECT_LE(info.vol.cch, 11);
  EXPECT_EQ(std::strlen(info.vol.szVolLabel), info.vol.cch);

  unsigned char root[20] = {};
  ASSERT_EQ(DosQueryPathFSInfo("/", FSIL_VOLSER, root, sizeof root), NO_ERROR);
  std::memcpy(&info, root, 17);
  EXPECT_STREQ(info.vol.szVolLabel, "LINUX");
}

TEST_F(Files, QueryRefusesShortBuffersAndOtherLevels) {
  unsigned char buffer[160] = {};
  // 17 bytes are enough for the label level but not for this one: the length needed depends on the
  // level.
  EXPECT_EQ(DosQueryPathFSInfo(dir_.c_str(), FSIL_ALLOC, buffer, 17), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathFSInfo(dir_.c_str(), FSIL_VOLSER, buffer, 16), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathFSInfo(dir_.c_str(), 3, buffer, sizeof buffer), ERROR_INVALID_LEVEL);
  EXPECT_EQ(DosQueryPathFSInfo(nullptr, FSIL_ALLOC, buffer, sizeof buffer),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathFSInfo(dir_.c_str(), FSIL_ALLOC, nullptr, 160), ERROR_INVALID_PARAMETER);
}

}  // namespace
