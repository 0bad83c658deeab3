// The storage procedures and the handle conventions every procedure relies on.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "fixtures.h"

namespace mmiotest {
namespace {

// Since 7 is odd, bytes less than 256 places apart differ, so a read from a slightly wrong
// position shows up. Byte 100, for example, is 703 % 256 = 191.
std::vector<char> pattern(std::size_t n) {
  std::vector<char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + 3);
  return v;
}

// The same byte file held by "DOS " or by "MEM ".
class Storage : public FileServicesTest, public ::testing::WithParamInterface<FOURCC> {
 protected:
  // A memory file has no name: the buffer in info identifies it. Each open passes the same
  // memory_, so what one handle wrote is there for the next, as it is with the file on disk.
  HMMIO openWith(ULONG flags) {
    MMIOINFO info{};
    info.fccIOProc = GetParam();
    if (GetParam() == FOURCC_MEM) {
      info.pchBuffer = memory_.data();
      info.cchBuffer = static_cast<LONG>(memory_.size());
      return mmioOpen(nullptr, &info, flags);
    }
    return mmioOpen(path("bytes.bin").c_str(), &info, flags);
  }
  // Exactly as long as the data written below, because a memory file cannot grow past its buffer.
  std::vector<char> memory_ = std::vector<char>(1000);
};

TEST_P(Storage, WrittenBytesReadBackFromEverySeekOrigin) {
  const auto data = pattern(1000);
  // The writer is closed before the reader opens, so the second handle starts from position 0 with
  // the bytes complete.
  HMMIO w = openWith(MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(w, NULLHANDLE);
  EXPECT_EQ(mmioWrite(w, data.data(), 1000), 1000);
  EXPECT_EQ(mmioClose(w, 0), 0);

  HMMIO h = openWith(MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  struct Step {
    LONG offset, origin, result;
  };
  // Each result depends on the steps before it. Seeking to 100 and reading one byte leaves 101,
  // and 50 more gives 151. Ten before the end of 1000 is 990, and the read makes it 991 for the
  // next step.
  constexpr std::array<Step, 9> steps{{
      {100, SEEK_SET_ORIGIN, 100},
      {50, SEEK_CUR_ORIGIN, 151},  // the byte read after each seek moved the position by 1
      {-10, SEEK_END_ORIGIN, 990},
      {0, SEEK_CUR_ORIGIN, 991},
      {-2000, SEEK_CUR_ORIGIN, MMIO_ERROR},
      {-1, SEEK_SET_ORIGIN, MMIO_ERROR},
      {0, 7, MMIO_ERROR},
      {0, SEEK_SET_ORIGIN, 0},
      {-1, SEEK_END_ORIGIN, 999},
  }};
  // The test's own count of the position: a good seek sets it, a failed one leaves it, and each
  // read adds 1. The three failing steps therefore read bytes 992, 993 and 994.
  LONG at = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.offset << " from " << s.origin);
    const LONG r = mmioSeek(h, s.offset, s.origin);
    EXPECT_EQ(r, s.result);
    if (r == MMIO_ERROR) {
      EXPECT_EQ(lastError(h), MMIOERR_SEEK_FAILED);
    } else {
      at = r;
    }
    char byte = 0;
    ASSERT_EQ(mmioRead(h, &byte, 1), 1) << "a failed seek leaves the position where it was";
    EXPECT_EQ(byte, data[static_cast<std::size_t>(at)]);
    ++at;
  }
  // The last step read byte 999, so the position is 1000. The end of the file is reported as 0
  // bytes, not as an error. memory_ is just a place to read into.
  EXPECT_EQ(mmioRead(h, memory_.data(), 10), 0) << "at the end";
  EXPECT_EQ(mmioClose(h, 0), 0);
}

// Without the name function gtest would number the two runs 0 and 1.
INSTANTIATE_TEST_SUITE_P(DosAndMem, Storage, ::testing::Values(FOURCC_DOS, FOURCC_MEM),
                         [](const auto& p) { return p.param == FOURCC_DOS ? "DOS" : "MEM"; });

TEST_F(FileServicesTest, MemoryFileIsTheCallersBufferAndNeverGrows) {
  std::array<char, 16> buffer{};
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = buffer.data();
  info.cchBuffer = buffer.size();
  // cchBuffer is the room available, not the size of the file: with MMIO_CREATE the 16 bytes count
  // as free space.
  HMMIO h = mmioOpen(nullptr, &info, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END_ORIGIN), 0) << "a created memory file starts empty";
  EXPECT_EQ(mmioWrite(h, "0123456789", 10), 10);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END_ORIGIN), 10);
  // The position is 10 of 16, so six bytes fit and "abcdef" is stored. The short count is the sign
  // of a full buffer; the call does not return MMIO_ERROR.
  EXPECT_EQ(mmioWrite(h, "abcdefghij", 10), 6) << "cut short at the end of the buffer";
  // The length is passed because the full buffer has no terminating zero.
  EXPECT_EQ(std::string(buffer.data(), 16), "0123456789abcdef");
  EXPECT_EQ(mmioSeek(h, 17, SEEK_SET_ORIGIN), MMIO_ERROR);
  EXPECT_EQ(mmioClose(h, 0), 0);

  MMIOINFO noBuffer{};
  noBuffer.fccIOProc = FOURCC_MEM;
  EXPECT_EQ(mmioOpen(nullptr, &noBuffer, MMIO_READ), NULLHANDLE);
  EXPECT_EQ(noBuffer.ulErrorRet, MMIOERR_INVALID_PARAMETER);
}

TEST_F(FileServicesTest, StaleAndUnknownHandlesAreErrors) {
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  HMMIO h = mmioOpen(path("f").c_str(), &info, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, NULLHANDLE);
  ASSERT_EQ(mmioClose(h, 0), 0);
  char buf[4];
  // A closed handle, a number not handed out, the null handle and the value a delete request
  // returns. Nothing is opened after the close, so h cannot have been given to another file.
  for (HMMIO bad : {h, HMMIO{12345}, NULLHANDLE, MMIO_HANDLE_DELETED}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mmioRead(bad, buf, 4), MMIO_ERROR);
    EXPECT_EQ(mmioWrite(bad, buf, 4), MMIO_ERROR);
    EXPECT_EQ(mmioSeek(bad, 0, SEEK_SET_ORIGIN), MMIO_ERROR);
    // Calls whose result is a count or a position can only answer MMIO_ERROR; those that return a
    // code name the bad handle.
    EXPECT_EQ(mmioClose(bad, 0), MMIOERR_INVALID_HANDLE);
    EXPECT_EQ(mmioGetInfo(bad, &info, 0), MMIOERR_INVALID_HANDLE);
    EXPECT_EQ(mmioSendMessage(bad, MMIOM_READ, 0, 0), MMIO_ERROR);
    LONG n = 0;
    MMAUDIOHEADER hdr{};
    EXPECT_EQ(mmioGetHeader(bad, &hdr, sizeof hdr, &n, 0, 0), MMIOERR_INVALID_HANDLE);
  }
}

TEST_F(FileServicesTest, OpenFailuresSayWhy) {
  MMIOINFO info{};
  EXPECT_EQ(mmioOpen(path("missing.wav").c_str(), &info, MMIO_READ), NULLHANDLE);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_FILE_NOT_FOUND);

  MMIOINFO named{};
  // A procedure asked for by name is not replaced by a search. "x" is not created here either, yet
  // the missing procedure is what gets reported.
  named.fccIOProc = mmioFOURCC('N', 'O', 'N', 'E');
  EXPECT_EQ(mmioOpen(path("x").c_str(), &named, MMIO_READ), NULLHANDLE);
  EXPECT_EQ(named.ulErrorRet, MMIOERR_NO_SUCH_PROC);

  // A damaged file, an unreadable one and one too large are told apart so a caller can word them.
  writeBytes(path("short.wav"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  info = MMIOINFO{};
  // The RIFF size of 4 covers just the word "WAVE", so the file ends before any format or data
  // chunk.
  EXPECT_EQ(openTranslated(path("short.wav"), &info), NULLHANDLE);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_BAD_FORMAT);
  EXPECT_STREQ(mmio::errorText(MMIOERR_TOO_LARGE), "the file is larger than 2 GiB");
  writeBytes(path("locked.wav"), {'R', 'I', 'F', 'F'});
  ASSERT_EQ(::chmod(path("locked.wav").c_str(), 0), 0);
  // A user such as root can read the file despite mode 0. The check stands last because skipping
  // leaves the test, and the cases above have run by then.
  if (::access(path("locked.wav").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
  info = MMIOINFO{};
  EXPECT_EQ(openTranslated(path("locked.wav"), &info), NULLHANDLE);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_ACCESS_DENIED);
}

TEST_F(FileServicesTest, DeleteRequestRemovesTheFileAndLeavesNothingOpen) {
  writeBytes(path("gone.raw"), {1, 2, 3});
  MMIOINFO info{};
  // The open itself does the deleting. Success returns a value of its own, distinct from the
  // NULLHANDLE of a failure, but it is not a handle and cannot be closed.
  const HMMIO r = mmioOpen(path("gone.raw").c_str(), &info, MMIO_DELETE);
  EXPECT_EQ(r, MMIO_HANDLE_DELETED);
  EXPECT_FALSE(std::filesystem::exists(path("gone.raw")));
  EXPECT_EQ(mmioClose(r, 0), MMIOERR_INVALID_HANDLE);
  MMIOINFO again{};
  EXPECT_EQ(mmioOpen(path("gone.raw").c_str(), &again, MMIO_DELETE), NULLHANDLE);
  EXPECT_EQ(again.ulErrorRet, MMIOERR_FILE_NOT_FOUND);
}

TEST_F(FileServicesTest, SetInfoChangesOnlyWhatACallerOwns) {
  writeBytes(path("b"), {1, 2, 3, 4});
  MMIOINFO open{};
  open.fccIOProc = FOURCC_DOS;
  HMMIO h = mmioOpen(path("b").c_str(), &open, MMIO_READ);
  ASSERT_NE(h, NULLHANDLE);
  // Fails on purpose, to leave an error for mmioGetInfo to report and mmioSetInfo to clear. The
  // position stays 0.
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET_ORIGIN), MMIO_ERROR);
  MMIOINFO info{};
  ASSERT_EQ(mmioGetInfo(h, &info, 0), 0);
  EXPECT_EQ(info.ulErrorRet, MMIOERR_SEEK_FAILED);
  EXPECT_EQ(info.hmmio, h);
  EXPECT_EQ(info.fccIOProc, FOURCC_DOS);
  info.ulErrorRet = 0;
  // Of the fields changed here only the error may take effect. Had the offset of 3 been accepted,
  // the read below would give 4 instead of 1.
  info.fccIOProc = mmioFOURCC('X', 'X', 'X', 'X');
  info.pIOProc = nullptr;
  info.lDiskOffset = 3;
  ASSERT_EQ(mmioSetInfo(h, &info, 0), 0);
  EXPECT_EQ(lastError(h), 0u);
  char c = 0;
  EXPECT_EQ(mmioRead(h, &c, 1), 1) << "the procedure and its position stay the file's";
  EXPECT_EQ(c, 1);
  EXPECT_EQ(mmioClose(h, 0), 0);
}

TEST_F(FileServicesTest, StorageSystemOfANameOrABuffer) {
  writeBytes(path("here"), {0});
  char buffer[8];
  MMIOINFO mem{};
  mem.pchBuffer = buffer;
  mem.cchBuffer = 8;
  FOURCC fcc = 0;
  EXPECT_EQ(mmioIdentifyStorageSystem(path("here").c_str(), nullptr, &fcc), 0u);
  EXPECT_EQ(fcc, FOURCC_DOS);
  EXPECT_EQ(mmioIdentifyStorageSystem(path("absent").c_str(), nullptr, &fcc), MMIOERR_FILE_NOT_FOUND);
  EXPECT_EQ(mmioIdentifyStorageSystem(nullptr, &mem, &fcc), 0u);
  EXPECT_EQ(fcc, FOURCC_MEM);

  char rest[260];
  EXPECT_EQ(mmioDetermineSSIOProc(path("new.wav").c_str(), nullptr, &fcc, rest), 0u)
      << "a file to be created need not exist";
  EXPECT_EQ(fcc, FOURCC_DOS);
  EXPECT_EQ(std::string(rest), path("new.wav"));
  // 300 characters do not fit the 260 of rest, and the call takes no length for it, so a longer
  // name has to be refused. With a null rest nothing is copied and the same name passes.
  const std::string tooLong(300, 'a');
  EXPECT_EQ(mmioDetermineSSIOProc(tooLong.c_str(), nullptr, &fcc, rest), MMIOERR_INVALID_PARAMETER);
  EXPECT_EQ(mmioDetermineSSIOProc(tooLong.c_str(), nullptr, &fcc, nullptr), 0u);
}

}  // namespace
}  // namespace mmiotest
