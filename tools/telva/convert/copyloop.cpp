#include "convert/copyloop.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"

namespace telva {

namespace {

using End = CopyOutcome::End;

class BlockRing {
 public:
  // Reader side with a conversion: whole frames read into a buffer of its own and converted into
  // the block, which is as long as it would be without one (the first firstBlock bytes).
  void readConverted(HMMIO source, std::uint64_t count, std::size_t firstBlock,
                     const FrameConversion& c) {
    const std::size_t inFrame = c.inFrameBytes;
    const std::size_t outFrame = c.outFrameBytes;
    const std::size_t most = std::max<std::size_t>(kCopyBlockBytes / outFrame, 1);
    const std::size_t room = most * inFrame;
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, (room + 4095) / 4096 * 4096)),
        &std::free);
    if (!buffer) return finishReading(End::ReadError, ENOMEM);
    std::uint8_t* in = buffer.get();
    std::uint64_t done = 0;
    std::size_t carried = 0;  // the start of a frame that a short read cut
    while (done < count) {
      Block* block = freeBlock();
      if (block == nullptr) return;  // the writer gave up
      if (interrupted()) return finishReading(End::Interrupted, 0);
      const std::size_t frames = done == 0 ? std::max<std::size_t>(firstBlock / outFrame, 1) : most;
      const auto want =
          static_cast<LONG>(std::min<std::uint64_t>(frames * inFrame - carried, count - done));
      errno = 0;
      const LONG got = mmioRead(source, reinterpret_cast<PCHAR>(in + carried), want);
      if (got < 0 || got > want) return finishReading(End::ReadError, errno);
      if (got == 0) return finishReading(End::SourceEnded, 0);
      done += static_cast<std::uint64_t>(got);
      const std::size_t have = carried + static_cast<std::size_t>(got);
      const std::size_t whole = have / inFrame;
      carried = have - whole * inFrame;
      if (whole == 0) continue;
      c.convert(in, whole, reinterpret_cast<std::uint8_t*>(block->data.data()));
      std::memmove(in, in + whole * inFrame, carried);
      handOver(*block, static_cast<LONG>(whole * outFrame), done - carried);
    }
    finishReading(End::Done, 0);
  }

  // Reader side. The first block is firstBlock bytes long, the others kCopyBlockBytes.
  void read(HMMIO source, std::uint64_t count, std::size_t firstBlock) {
    std::uint64_t done = 0;
    while (done < count) {
      Block* block = freeBlock();
      if (block == nullptr) return;  // the writer gave up
      if (interrupted()) return finishReading(End::Interrupted, 0);
      const std::size_t size = done == 0 ? firstBlock : kCopyBlockBytes;
      const auto want = static_cast<LONG>(std::min<std::uint64_t>(size, count - done));
      errno = 0;
      const LONG got = mmioRead(source, block->data.data(), want);
      if (got < 0 || got > want) return finishReading(End::ReadError, errno);
      if (got == 0) return finishReading(End::SourceEnded, 0);
      done += static_cast<std::uint64_t>(got);
      handOver(*block, got, done);
    }
    finishReading(End::Done, 0);
  }

  // Writer side, on the calling thread.
  CopyOutcome write(HMMIO target, const std::function<void(std::uint64_t)>& progress) {
    CopyOutcome out;
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return filled_ > 0 || readerDone_; });
        if (filled_ == 0) {  // the reader finished and everything it read is written
          out.end = readEnd_;
          out.error = readErrno_;
          return out;
        }
        block = &(*blocks_)[writeAt_];
      }
      if (interrupted()) return stopWith(out, End::Interrupted, 0);
      errno = 0;
      const LONG put = mmioWrite(target, block->data.data(), block->size);
      if (put != block->size) return stopWith(out, End::WriteError, errno);
      out.copied += static_cast<std::uint64_t>(put);
      const std::uint64_t consumed = block->consumed;
      {
        std::lock_guard lock(m_);
        --filled_;
        writeAt_ = (writeAt_ + 1) % kCopyBlocks;
        cv_.notify_all();
      }
      if (progress) progress(consumed);
    }
  }

 private:
  // Page-aligned: the kernel copies into a buffer 16 bytes past an alignment (where a plain
  // vector of this size lands, malloc's header before it) at a third of the speed on the
  // development machine's processors; this, more than the block size, made 1 MiB blocks slow.
  struct alignas(4096) Block {
    std::array<char, kCopyBlockBytes> data;
    LONG size = 0;
    std::uint64_t consumed = 0;  // source bytes read up to the end of this block
  };

  // The next block for the reader, once the writer has emptied it; null when the writer stopped.
  Block* freeBlock() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return filled_ < kCopyBlocks || stop_; });
    return stop_ ? nullptr : &(*blocks_)[readAt_];
  }

  void handOver(Block& block, LONG size, std::uint64_t consumed) {
    std::lock_guard lock(m_);
    block.size = size;
    block.consumed = consumed;
    ++filled_;
    readAt_ = (readAt_ + 1) % kCopyBlocks;
    cv_.notify_all();
  }

  void finishReading(End end, int err) {
    std::lock_guard lock(m_);
    readerDone_ = true;
    readEnd_ = end;
    readErrno_ = err;
    cv_.notify_all();
  }

  CopyOutcome stopWith(CopyOutcome out, End end, int err) {
    std::lock_guard lock(m_);
    stop_ = true;
    cv_.notify_all();
    out.end = end;
    out.error = err;
    return out;
  }

  std::unique_ptr<std::array<Block, kCopyBlocks>> blocks_ =
      std::make_unique<std::array<Block, kCopyBlocks>>();
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t readAt_ = 0;
  std::size_t writeAt_ = 0;
  std::size_t filled_ = 0;
  bool stop_ = false;
  bool readerDone_ = false;
  End readEnd_ = End::Done;
  int readErrno_ = 0;
};

// A write of nothing makes the target procedure put its header down (the wave writer does so at
// its first write), so the file's size then says where the samples begin. The first read is cut
// short by that much, unless that would split a frame: the source translates every read from
// its first byte, so each must start on a frame.
bool firstBlockFor(HMMIO target, const CopyPlacement& placement, std::size_t& firstBlock,
                   int& error) {
  firstBlock = kCopyBlockBytes;
  if (placement.targetFile.empty() || placement.frameBytes == 0) return true;
  const char nothing = 0;
  errno = 0;
  if (mmioWrite(target, &nothing, 0) != 0) {
    error = errno;
    return false;
  }
  struct stat st {};
  if (::stat(placement.targetFile.c_str(), &st) != 0) return true;
  const std::size_t shortBy = static_cast<std::size_t>(st.st_size) % kCopyBlockBytes;
  if ((kCopyBlockBytes - shortBy) % placement.frameBytes == 0) {
    firstBlock = kCopyBlockBytes - shortBy;
  }
  return true;
}

// Room for the samples reserved in the target file before the copy, on a file system that
// allocates extents: ext4 then takes the writes into blocks it already has. Side by side on
// 512 MiB, telva went from 0.237 to 0.189 s (cp 0.247), a read-write loop from 0.183 to 0.140 s
// (a bare write loop 0.142). tmpfs would allocate its memory pages up front instead, serially,
// before the copy can start (the loop 0.303 against 0.337 s), so it is left out. Only the
// allocation changes, never the file's size or bytes; whatever was reserved past the end of what
// got written (a target that compresses) is given back afterwards, since a truncation to the
// file's own size frees the blocks past its end. A failure only costs the gain.
class Reservation {
 public:
  Reservation(const std::string& file, std::uint64_t bytes) {
    if (file.empty() || bytes == 0) return;
    fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    struct statfs fs {};
    struct stat st {};
    if (fd_ < 0 || ::fstatfs(fd_, &fs) != 0 || fs.f_type == TMPFS_MAGIC || ::fstat(fd_, &st) != 0) {
      release();
      return;
    }
    // A reservation that fails half-way is given back like any other.
    static_cast<void>(::fallocate(fd_, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes)));
  }
  ~Reservation() {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) static_cast<void>(::ftruncate(fd_, st.st_size));
    release();
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

}  // namespace

CopyOutcome copyBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                       const std::function<void(std::uint64_t)>& progress,
                       const CopyPlacement& placement, const FrameConversion* conversion) {
  CopyOutcome out;
  std::size_t firstBlock = kCopyBlockBytes;
  if (count > 0 && !firstBlockFor(target, placement, firstBlock, out.error)) {
    out.end = End::WriteError;
    return out;
  }
  const std::uint64_t written =
      conversion == nullptr ? count : count / conversion->inFrameBytes * conversion->outFrameBytes;
  const Reservation room(placement.targetFile, written);
  BlockRing ring;
  {
    std::jthread reader([&] {
      if (conversion != nullptr)
        ring.readConverted(source, count, firstBlock, *conversion);
      else
        ring.read(source, count, firstBlock);
    });
    out = ring.write(target, progress);
  }  // the reader has ended here: it stops at the next block once the writer gave up
  return out;
}

}  // namespace telva
