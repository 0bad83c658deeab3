#include "iop_fixture.h"

namespace {

class IopData : public IopFiles {
 protected:
  // A 4000-byte file whose block records a loop region; byte i of the file is pattern(i) from 32 on.
  // Flags bit 0 keeps translation out of the way.
  void makeLoopFile(ULONG count, ULONG start, ULONG end, std::size_t size = 4000) {
    writeFile("loop.pcm", withBlock(BuildHeaderBlock(16, 44100, 2, 3, count, start, end), size));
    set("LOOPENABLE", 1);
  }
  // Puts the child at a file position of a file with a block.
  static void seekFile(const Handle& h, LONG filePos) {
    ASSERT_EQ(mmioSeek(h.get(), filePos - 32, SEEK_SET_ORIGIN), filePos - 32);
  }
};

TEST_F(IopData, LoopRegionRepeatsWithinOneRead) {
  makeLoopFile(2, 1000, 2000);
  Handle h = open("loop.pcm");
  ASSERT_TRUE(h);
  seekFile(h, 1500);
  LONG got = 0;
  EXPECT_EQ(read(h, 2000, &got), concat({patterned(1500, 2000), patterned(1000, 2000), patterned(1000, 1500)}));
  EXPECT_EQ(got, 2000);
  // Both jumps are used up: the next read that reaches the loop end goes on past it.
  EXPECT_EQ(read(h, 1000), patterned(1500, 2500));
  // A seek starts the count again, so the region repeats in full.
  seekFile(h, 1900);
  EXPECT_EQ(read(h, 300), concat({patterned(1900, 2000), patterned(1000, 1200)}));
  EXPECT_EQ(read(h, 2000), concat({patterned(1200, 2000), patterned(1000, 2000), patterned(2000, 2200)}));
}

TEST_F(IopData, LoopWithoutEndNeverPassesTheLoopEnd) {
  makeLoopFile(255, 1000, 2000);
  Handle h = open("loop.pcm");
  ASSERT_TRUE(h);
  seekFile(h, 1500);
  const Bytes region = patterned(1000, 2000);
  for (int i = 0; i < 5; ++i) {
    const Bytes b = read(h, 3333);
    ASSERT_EQ(b.size(), 3333u);
    for (BYTE x : b) ASSERT_NE(std::find(region.begin(), region.end(), x), region.end());
  }
  EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_ORIGIN) + 32 < 2000, true);
}

TEST_F(IopData, ReadsRunStraightThroughWithoutAUsableRegion) {
  struct Case {
    const char* name;
    ULONG count, start, end;
    bool loopEnable;
    LONG from, n;
  } const cases[] = {
      {"loop mode off", 2, 1000, 2000, false, 1500, 1000},
      {"loop count 0", 0, 1000, 2000, true, 1500, 1000},
      {"start not below end", 2, 2000, 2000, true, 1500, 1000},
      {"start above end", 2, 2500, 2000, true, 1500, 1000},
      {"past the end already", 2, 1000, 2000, true, 2000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeLoopFile(c.count, c.start, c.end);
    set("LOOPENABLE", c.loopEnable ? 1 : 0);
    Handle h = open("loop.pcm");
    ASSERT_TRUE(h);
    seekFile(h, c.from);
    EXPECT_EQ(read(h, c.n), patterned(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.from + c.n)));
  }
}

// Reads that stop below the loop end do not jump; the next read that reaches it does.
TEST_F(IopData, ReadsBelowTheLoopEndDoNotJump) {
  struct Case {
    LONG from, n;
    Bytes next;  // what a following read of 2 bytes gives
  } const cases[] = {
      {1500, 499, concat({patterned(1999, 2000), patterned(1000, 1001)})},  // reaches the end: jumps
      {1998, 0, patterned(1998, 2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + c.n);
    makeLoopFile(2, 1000, 2000);
    Handle h = open("loop.pcm");
    ASSERT_TRUE(h);
    seekFile(h, c.from);
    EXPECT_EQ(read(h, c.n), patterned(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.from + c.n)));
    EXPECT_EQ(read(h, 2), c.next);
  }
}

// A loop end beyond the end of the file: the read comes back short with the bytes that are there,
// in one run, and reading ends there.
TEST_F(IopData, LoopEndBeyondTheFileEndsTheReadShort) {
  for (ULONG count : {2u, 255u}) {
    SCOPED_TRACE(count);
    makeLoopFile(count, 1000, 5000, 3000);
    Handle h = open("loop.pcm");
    ASSERT_TRUE(h);
    seekFile(h, 2500);
    LONG got = 0;
    EXPECT_EQ(read(h, 4000, &got), patterned(2500, 3000));
    EXPECT_EQ(got, 500);
    EXPECT_EQ(read(h, 4000, &got), Bytes{});
    EXPECT_EQ(got, 0);
  }
}

TEST_F(IopData, TranslationAppliesToEveryStretchOfALoopedRead) {
  // Flags 2: loop recorded, but not our own form, so the swap applies. Pairs count from each
  // stretch: the jump from 1501 lands on 1000 and starts a new pair there.
  writeFile("loop.pcm", withBlock(BuildHeaderBlock(16, 44100, 2, 2, 1, 1000, 1503), 2000));
  set("LOOPENABLE", 1);
  set("ECV_SWAP", 1);
  Handle h = open("loop.pcm");
  ASSERT_TRUE(h);
  seekFile(h, 1500);
  const Bytes b = read(h, 7);
  EXPECT_EQ(b, (Bytes{pattern(1501), pattern(1500), pattern(1502), pattern(1001), pattern(1000),
                      pattern(1003), pattern(1002)}));
}

TEST_F(IopData, SeekCountsInDataPositions) {
  constexpr LONG kSize = 1000;  // file bytes, block included
  const Bytes blocked = withBlock(BuildHeaderBlock(16, 44100, 2, 0, 0, 0, 0), kSize);
  const Bytes plain = patterned(0, kSize);
  struct Case {
    const char* name;
    bool block;
    LONG before;  // data position to start from
    LONG offset, origin;
    LONG result;
    LONG nextFileByte;  // file position that the next read starts at
  } const cases[] = {
      {"set", true, 0, 100, SEEK_SET_ORIGIN, 100, 132},
      {"set, no block", false, 0, 100, SEEK_SET_ORIGIN, 100, 100},
      {"set into the block", true, 50, -10, SEEK_SET_ORIGIN, 0, 32},
      {"set before the file", true, 50, -100, SEEK_SET_ORIGIN, -1, 32},
      {"current", true, 100, 50, SEEK_CUR_ORIGIN, 150, 182},
      {"current back into the block", true, 100, -120, SEEK_CUR_ORIGIN, 0, 32},
      {"current, no block", false, 100, -30, SEEK_CUR_ORIGIN, 70, 70},
      {"end: the data length", true, 100, 0, SEEK_END_ORIGIN, kSize - 32, kSize},
      {"end, back", true, 0, -10, SEEK_END_ORIGIN, kSize - 42, kSize - 10},
      {"end, into the block", true, 100, -kSize + 5, SEEK_END_ORIGIN, 0, 32},
      {"end, no block", false, 0, 0, SEEK_END_ORIGIN, kSize, kSize},
      {"unknown origin", true, 50, 0, 3, -1, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("seek.pcm", c.block ? blocked : plain);
    Handle h = open("seek.pcm");
    ASSERT_TRUE(h);
    ASSERT_EQ(mmioSeek(h.get(), c.before, SEEK_SET_ORIGIN), c.before);
    EXPECT_EQ(mmioSeek(h.get(), c.offset, c.origin), c.result);
    const auto& file = c.block ? blocked : plain;
    const Bytes next = read(h, 4);
    EXPECT_EQ(next, Bytes(file.begin() + std::min<LONG>(c.nextFileByte, kSize),
                          file.begin() + std::min<LONG>(c.nextFileByte + 4, kSize)));
  }
}

TEST_F(IopData, WriteIsUntranslatedAndHidesTheBlock) {
  set("ECV_SWAP", 1);
  writeFile("w.pcm", withBlock(BuildHeaderBlock(16, 44100, 2, 0, 0, 0, 0), 100));
  Handle h = open("w.pcm", MMIO_READWRITE);
  ASSERT_TRUE(h);
  ASSERT_EQ(mmioSeek(h.get(), 10, SEEK_SET_ORIGIN), 10);
  EXPECT_EQ(mmioWrite(h.get(), "\x01\x02\x03\x04", 4), 4);
  h.close();
  const Bytes file = fileBytes("w.pcm");
  EXPECT_EQ(Bytes(file.begin() + 42, file.begin() + 46), (Bytes{1, 2, 3, 4}));
}

}  // namespace
