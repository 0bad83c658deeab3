// The loop region beside the samples: the header block's file byte positions as frames of the
// data, in both directions.
#include "iop_fixture.h"

namespace {

using IopLoop = IopFiles;

LONG setLoop(const Handle& h, const MMLOOPREGION* loop) {
  return mmioSendMessage(h.get(), MMIOM_SETLOOP, reinterpret_cast<LONG_PTR>(loop),
                         sizeof(MMLOOPREGION));
}
LONG getLoop(const Handle& h, MMLOOPREGION* loop) {
  return mmioSendMessage(h.get(), MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(loop),
                         sizeof(MMLOOPREGION));
}
ULONG lastError(const Handle& h) {
  MMIOINFO info{};
  mmioGetInfo(h.get(), &info, 0);
  return info.ulErrorRet;
}

// 16-bit stereo by the settings' defaults: 4 bytes a frame, behind the 32-byte block.
TEST_F(IopLoop, AGivenLoopIsRecordedInTheBlockAndReadBackInFrames) {
  set("WRITE_LOOP_TIMES", 2);  // the settings' loop gives way to the one given
  set("WRITE_LOOP_STARTPOS", 100);
  set("WRITE_LOOP_ENDPOS", 200);
  struct Case {
    MMLOOPREGION given;
    bool recorded;
    ULONG count, start, end;  // in the block
  } const cases[] = {
      {{10, 200, 3}, true, 3, 72, 832},
      {{0, 250, 0}, true, 255, 32, 1032},  // endless; the end of the data, not corrected
      {{0, 0, 0}, false, 0, 0, 0},         // none given: none recorded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Handle w = open("loop.pcm", MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(w);
    ASSERT_EQ(setLoop(w, c.recorded ? &c.given : nullptr), 0);
    const Bytes samples = patterned(0, 1000);
    ASSERT_EQ(mmioWrite(w.get(), reinterpret_cast<const char*>(samples.data()), 1000), 1000);
    ASSERT_EQ(w.close(), 0);
    const Bytes file = fileBytes("loop.pcm");
    HeaderBlockBytes first{};
    std::copy(file.begin(), file.begin() + 32, first.begin());
    const HeaderBlockFields f = ParseHeaderBlock(first).fields;
    EXPECT_EQ(f.ulFlags, c.recorded ? 3u : 1u);
    EXPECT_EQ(f.ulLoopCount, c.count);
    EXPECT_EQ(f.ulLoopStart, c.start);
    EXPECT_EQ(f.ulLoopEnd, c.end);

    Handle r = open("loop.pcm");
    MMLOOPREGION got{9, 9, 9};
    EXPECT_EQ(getLoop(r, &got), c.recorded ? 1 : 0);
    if (c.recorded) {
      EXPECT_EQ(got.ulStart, c.given.ulStart);
      EXPECT_EQ(got.ulEnd, c.given.ulEnd);
      EXPECT_EQ(got.ulCount, c.given.ulCount);
    }
  }
}

// What the reads replay, in frames: positions inside a frame fall to its start, a start inside
// the block is the first frame, and a block the open did not look at gives none.
TEST_F(IopLoop, TheBlocksLoopAsFrames) {
  struct Case {
    const char* name;
    ULONG flags, count, start, end;
    bool lookAtBlock;
    LONG result;
    MMLOOPREGION want;
  } const cases[] = {
      {"aligned", 3, 5, 72, 832, true, 1, {10, 200, 5}},
      {"inside frames", 3, 5, 74, 835, true, 1, {10, 200, 5}},
      {"start in the block", 3, 255, 8, 132, true, 1, {0, 25, 0}},
      {"flag clear", 1, 5, 72, 832, true, 0, {}},
      {"start not below end", 3, 5, 832, 832, true, 0, {}},
      {"block not looked at", 3, 5, 72, 832, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("READ_ANALIZEP", c.lookAtBlock ? 1 : 0);
    writeFile("in.pcm",
              withBlock(BuildHeaderBlock(16, 22050, 2, c.flags, c.count, c.start, c.end), 2000));
    Handle r = open("in.pcm");
    MMLOOPREGION got{9, 9, 9};
    EXPECT_EQ(getLoop(r, &got), c.result);
    EXPECT_EQ(got.ulStart, c.want.ulStart);
    EXPECT_EQ(got.ulEnd, c.want.ulEnd);
    EXPECT_EQ(got.ulCount, c.want.ulCount);
  }
}

TEST_F(IopLoop, WhatSetLoopRefuses) {
  const MMLOOPREGION good{1, 2, 1};
  const MMLOOPREGION tooMany{1, 2, 255};  // the block holds 1 to 254 and endless
  const MMLOOPREGION backwards{5, 2, 1};
  Handle w = open("a.pcm", MMIO_CREATE | MMIO_WRITE);
  EXPECT_EQ(setLoop(w, &tooMany), -1);
  EXPECT_EQ(lastError(w), MMIOERR_INVALID_PARAMETER);
  EXPECT_EQ(setLoop(w, &backwards), -1);
  w.close();
  set("WRITE_HEADER", 0);  // no block to record it in
  Handle plain = open("b.pcm", MMIO_CREATE | MMIO_WRITE);
  EXPECT_EQ(setLoop(plain, &good), -1);
  EXPECT_EQ(lastError(plain), MMIOERR_NOT_SUPPORTED);
  plain.close();
  Handle r = open("a.pcm");
  EXPECT_EQ(setLoop(r, &good), -1);
  EXPECT_EQ(lastError(r), MMIOERR_NOT_SUPPORTED);
  EXPECT_EQ(mmioSendMessage(r.get(), MMIOM_GETLOOP, 0, sizeof(MMLOOPREGION)), -1);
}

}  // namespace
