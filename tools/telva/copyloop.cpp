/*
 * Copies a number of bytes from one multimedia handle to another, with a reader thread and the
 * calling thread sharing a ring of blocks. The reader fills a block and counts it as filled; the
 * writer waits for that count, writes the block out and gives it back. The counters and flags
 * change under one mutex, while reading and writing run outside it so that they can overlap.
 * Whichever side ends early leaves a flag and wakes the other.
 */
#include "copyloop.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "interrupt.h"

namespace telva {

namespace {

using End = CopyOutcome::End;

// A block belongs to the reader until filled_ counts it, then to the writer until filled_ drops
// again, so its data is used without the lock. filled_ stays between 0 and kCopyBlocks.
class BlockRing {
 public:
  BlockRing() {
    for (auto& b : blocks_) b.data.resize(kCopyBlockBytes);
  }

  // Reader side.
  void read(HMMIO source, std::uint64_t count) {
    std::uint64_t done = 0;
    while (done < count) {
      Block* block = nullptr;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return filled_ < kCopyBlocks || stop_; });
        if (stop_) return;
        block = &blocks_[readAt_];
      }
      if (interrupted()) return finishReading(End::Interrupted, 0);
      // The last request is cut to what remains: with full reads, 2.5 MiB is asked for as 1048576,
      // 1048576 and 524288 bytes.
      const auto want = static_cast<LONG>(std::min<std::uint64_t>(kCopyBlockBytes, count - done));
      errno = 0;
      const LONG got = mmioRead(source, block->data.data(), want);
      if (got < 0 || got > want) return finishReading(End::ReadError, errno);
      if (got == 0) return finishReading(End::SourceEnded, 0);
      done += static_cast<std::uint64_t>(got);
      std::lock_guard lock(m_);
      block->size = got;
      ++filled_;
      readAt_ = (readAt_ + 1) % kCopyBlocks;
      cv_.notify_all();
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
        block = &blocks_[writeAt_];
      }
      if (interrupted()) return stopWith(out, End::Interrupted, 0);
      errno = 0;
      const LONG put = mmioWrite(target, block->data.data(), block->size);
      if (put != block->size) return stopWith(out, End::WriteError, errno);
      out.copied += static_cast<std::uint64_t>(put);
      {
        std::lock_guard lock(m_);
        --filled_;
        writeAt_ = (writeAt_ + 1) % kCopyBlocks;
        cv_.notify_all();
      }
      if (progress) progress(out.copied);
    }
  }

 private:
  struct Block {
    std::vector<char> data;
    LONG size = 0;
  };

  void finishReading(End end, int err) {
    std::lock_guard lock(m_);
    readerDone_ = true;
    readEnd_ = end;
    readErrno_ = err;
    cv_.notify_all();
  }

  // Ends the writer's side. Without the wake-up a reader waiting on a full ring would never
  // return, and the join in copyBlocks would hang.
  CopyOutcome stopWith(CopyOutcome out, End end, int err) {
    std::lock_guard lock(m_);
    stop_ = true;
    cv_.notify_all();
    out.end = end;
    out.error = err;
    return out;
  }

  std::array<Block, kCopyBlocks> blocks_;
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

}  // namespace

CopyOutcome copyBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                       const std::function<void(std::uint64_t)>& progress) {
  BlockRing ring;
  CopyOutcome out;
  {
    std::jthread reader([&] { ring.read(source, count); });
    out = ring.write(target, progress);
  }  // the reader has ended here: it stops at the next block once the writer gave up
  return out;
}

}  // namespace telva
