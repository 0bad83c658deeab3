#include "backend.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace mci {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(20);

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The file that collects what the null back end plays. Successive streams of one format on one
// path are appended; the header is brought up to date at the end of each stream.
class NullOutputFile {
 public:
  ~NullOutputFile() { close(); }

  void begin(const std::string& path, const StreamFormat& f) {
    std::lock_guard lock(m_);
    if (file_ && path == path_ && f.channels == format_.channels &&
        f.samplesPerSec == format_.samplesPerSec)
      return;
    closeLocked();
    if (path.empty()) return;
    SF_INFO info{};
    info.channels = static_cast<int>(f.channels);
    info.samplerate = static_cast<int>(f.samplesPerSec);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    path_ = path;
    format_ = f;
  }

  void write(const std::int16_t* frames, unsigned n) {
    std::lock_guard lock(m_);
    if (file_ && n > 0) sf_writef_short(file_, frames, n);
  }

  void flush() {
    std::lock_guard lock(m_);
    if (file_) sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }

  void close() {
    std::lock_guard lock(m_);
    closeLocked();
  }

 private:
  void closeLocked() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    path_.clear();
  }

  std::mutex m_;
  SNDFILE* file_ = nullptr;
  std::string path_;
  StreamFormat format_;
};


// A thread that wakes every tick and moves the frames that the clock says are due.
class PacedStream : public Stream {
 public:
  PacedStream(const StreamFormat& f) : format_(f) {}
  ~PacedStream() override { stop(); }

  bool start() override {
    stop();
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() override {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  unsigned latencyFrames() const override { return 0; }

 protected:
  // Moves `frames` frames; false ends the stream.
  virtual bool step(unsigned frames) = 0;
  const StreamFormat format_;

 private:
  void run() {
    const auto t0 = Clock::now();
    std::uint64_t done = 0;
    auto next = t0;
    std::unique_lock lock(m_);
    while (!stopping_) {
      next += kTick;
      if (cv_.wait_until(lock, next, [this] { return stopping_; })) break;
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
      const std::uint64_t due =
          static_cast<std::uint64_t>(elapsed.count()) * format_.samplesPerSec / 1000000;
      if (due <= done) continue;
      // A stalled machine does not make the stream rush to catch up by more than a second.
      const auto frames = static_cast<unsigned>(std::min<std::uint64_t>(due - done, format_.samplesPerSec));
      done = due;
      lock.unlock();
      const bool more = step(frames);
      lock.lock();
      if (!more) break;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

class NullOutput : public PacedStream {
 public:
  NullOutput(const StreamFormat& f, OutputFn fn, NullOutputFile& file)
      : PacedStream(f), fn_(std::move(fn)), file_(file) {
    file_.begin(envOr("TELVA_NULL_OUT"), f);
  }
  ~NullOutput() override { stop(); }

  void stop() override {
    PacedStream::stop();
    file_.flush();
  }

 protected:
  bool step(unsigned frames) override {
    buffer_.assign(static_cast<std::size_t>(frames) * format_.channels, 0);
    const OutputChunk c = fn_(buffer_.data(), frames);
    file_.write(buffer_.data(), std::min(c.dataFrames, frames));
    return c.more;
  }

 private:
  OutputFn fn_;
  NullOutputFile& file_;
  std::vector<std::int16_t> buffer_;
};

class NullInput : public PacedStream {
 public:
  NullInput(const StreamFormat& f, InputFn fn) : PacedStream(f), fn_(std::move(fn)) {}
  ~NullInput() override {
    stop();
    if (file_) sf_close(file_);
  }

  // Takes the file TELVA_NULL_IN names, if any. A name that does not give sound at the
  // recording's rate is refused, said in one line: recording a missing file as silence, or a
  // 48000 Hz file into a 44100 Hz take (8% slow, deeper), would be a wrong result given as a
  // good one. Silence is what an unset TELVA_NULL_IN records.
  bool open() {
    const std::string path = envOr("TELVA_NULL_IN");
    if (path.empty()) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return refuse(path, std::strerror(errno));
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) return refuse(path, sf_strerror(nullptr));
    if (static_cast<unsigned>(info.samplerate) != format_.samplesPerSec) {
      return refuse(path, "its sound is at " + std::to_string(info.samplerate) +
                              " Hz and the recording at " + std::to_string(format_.samplesPerSec) +
                              " Hz; record at its rate or resample it first (sox IN -r " +
                              std::to_string(format_.samplesPerSec) + " OUT)");
    }
    fileChannels_ = static_cast<unsigned>(info.channels);
    return true;
  }

 protected:
  bool step(unsigned frames) override {
    const unsigned ch = format_.channels;
    buffer_.assign(static_cast<std::size_t>(frames) * ch, 0);
    if (file_) {
      raw_.assign(static_cast<std::size_t>(frames) * fileChannels_, 0);
      const sf_count_t got = sf_readf_short(file_, raw_.data(), frames);
      // The file's channels are laid onto the stream's: one to all, or each to its own.
      for (sf_count_t i = 0; i < got; ++i) {
        for (unsigned c = 0; c < ch; ++c) {
          const unsigned from = fileChannels_ == 1 ? 0 : c;
          buffer_[static_cast<std::size_t>(i) * ch + c] =
              from < fileChannels_ ? raw_[static_cast<std::size_t>(i) * fileChannels_ + from] : 0;
        }
      }
    }
    return fn_(buffer_.data(), frames);
  }

 private:
  bool refuse(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "telva: audio input TELVA_NULL_IN=%s: %s\n", path.c_str(), why.c_str());
    return false;
  }

  InputFn fn_;
  SNDFILE* file_ = nullptr;
  unsigned fileChannels_ = 0;
  std::vector<std::int16_t> buffer_;
  std::vector<std::int16_t> raw_;
};

class NullBackend : public Backend {
 public:
  const char* name() const override { return "null"; }
  std::unique_ptr<Stream> openOutput(const StreamFormat& f, OutputFn fn) override {
    return std::make_unique<NullOutput>(f, std::move(fn), out_);
  }
  std::unique_ptr<Stream> openInput(const StreamFormat& f, InputFn fn) override {
    auto in = std::make_unique<NullInput>(f, std::move(fn));
    if (!in->open()) return nullptr;
    return in;
  }

 private:
  NullOutputFile out_;  // outlives every stream: the device table goes before the back end
};

}  // namespace

std::unique_ptr<Backend> makeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace mci
