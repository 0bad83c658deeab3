#include "pulse_output.h"

#include <errno.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace mci {

namespace {

// What the server is asked to hold ahead (the position subtracts it) and the frames handed over
// at a time, as RtAudio's 1024-frame buffers did.
constexpr unsigned kTargetFrames = 4096;
constexpr unsigned kChunkFrames = 1024;

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// The loop's lock, unless this is the loop's own thread (a callback), which holds it already.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop)
      : loop_(loop), held_(!pa_threaded_mainloop_in_thread(loop)) {
    if (held_) pa_threaded_mainloop_lock(loop_);
  }
  ~Locked() {
    if (held_) pa_threaded_mainloop_unlock(loop_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  // False on the loop's own thread, where nothing may wait for the loop.
  bool mayWait() const { return held_; }

 private:
  pa_threaded_mainloop* loop_;
  bool held_;
};

}  // namespace

struct PulseConnection::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::atomic<int> streams{0};

  ~Impl() {
    if (loop == nullptr) return;
    // A stream still alive would be served by the loop after its end: the loop is left running.
    if (streams.load() != 0) return;
    pa_threaded_mainloop_lock(loop);
    dropContext();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  void dropContext() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // With the loop's lock held.
  bool connect() {
    dropContext();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), program_invocation_short_name);
    if (context == nullptr) return false;
    pa_context_set_state_callback(
        context, [](pa_context*, void* l) { signalLoop(static_cast<pa_threaded_mainloop*>(l)); },
        loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    for (;;) {
      const pa_context_state_t st = pa_context_get_state(context);
      if (st == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(st)) return false;
      pa_threaded_mainloop_wait(loop);
    }
  }

  bool ready() const {
    return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY;
  }

  // With the loop's lock held, on a ready connection. The server names its default sink only
  // while it has one; a stream opened and closed to find out cost two more round trips, most of
  // a millisecond before the first playback.
  bool hasDefaultSink() {
    struct Answer {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool sink = false;
    } answer{loop};
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* a) {
          auto* got = static_cast<Answer*>(a);
          got->sink = info != nullptr && info->default_sink_name != nullptr &&
                      info->default_sink_name[0] != '\0';
          got->done = true;
          signalLoop(got->loop);
        },
        &answer);
    if (op == nullptr) return false;
    while (!answer.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING && ready())
      pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
    return answer.done && answer.sink;
  }
};

namespace {

class PulseOutput : public Stream {
 public:
  PulseOutput(PulseConnection::Impl& c, const StreamFormat& f, OutputFn fn)
      : c_(c),
        channels_(f.channels),
        frameBytes_(f.channels * sizeof(std::int16_t)),
        fn_(std::move(fn)) {
    ++c_.streams;
    pa_sample_spec spec{PA_SAMPLE_S16LE, f.samplesPerSec, static_cast<std::uint8_t>(f.channels)};
    if (f.channels == 0 || f.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) return;
    stream_ = pa_stream_new(c_.context, "playback", &spec, nullptr);
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, &PulseOutput::onState, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::onWritable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kTargetFrames * frameBytes_;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = kChunkFrames * frameBytes_;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
      detach();
      return;
    }
    pa_stream_state_t st;
    while ((st = pa_stream_get_state(stream_)) == PA_STREAM_CREATING)
      pa_threaded_mainloop_wait(c_.loop);
    if (st != PA_STREAM_READY) {
      detach();
      return;
    }
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_);
    latency_ = got != nullptr ? got->tlength / frameBytes_ : kTargetFrames;
  }

  ~PulseOutput() override {
    stop();
    --c_.streams;
  }

  bool isOpen() const { return stream_ != nullptr; }

  // The first data goes out at once, under the loop's lock as all later data does: handing it
  // to the loop's thread first cost a wake-up before the server had anything to play.
  bool start() override {
    Locked lock(c_.loop);
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
    started_ = true;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable != static_cast<std::size_t>(-1)) fill(writable);
    return true;
  }

  // Disconnecting drops what the server holds: the sound ends at once.
  void stop() override {
    Locked lock(c_.loop);
    detach();
  }

  void drain() override {
    Locked lock(c_.loop);
    if (stream_ != nullptr && lock.mayWait() && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      ended_ = true;
      pa_operation* op = pa_stream_drain(
          stream_,
          [](pa_stream*, int, void* l) { signalLoop(static_cast<pa_threaded_mainloop*>(l)); },
          c_.loop);
      while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
             PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        pa_threaded_mainloop_wait(c_.loop);
      if (op != nullptr) pa_operation_unref(op);
    }
    detach();
  }

  unsigned latencyFrames() const override { return latency_; }

 private:
  static void onState(pa_stream* s, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) out->runOut();
    signalLoop(out->c_.loop);
  }

  static void onWritable(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseOutput*>(self)->fill(bytes);
  }

  // With the loop's lock held: on the loop's thread, or from start() for the first data.
  void fill(std::size_t bytes) {
    while (started_ && !ended_ && stream_ != nullptr && bytes >= frameBytes_) {
      const auto frames =
          static_cast<unsigned>(std::min<std::size_t>(bytes / frameBytes_, kChunkFrames));
      buffer_.assign(static_cast<std::size_t>(frames) * channels_, 0);
      const OutputChunk chunk = fn_(buffer_.data(), frames);
      const std::size_t n = static_cast<std::size_t>(frames) * frameBytes_;
      bytes -= n;
      if (!chunk.more) ended_ = true;
      if (pa_stream_write(stream_, buffer_.data(), n, nullptr, 0, PA_SEEK_RELATIVE) < 0) runOut();
    }
  }

  // The server has gone (or refused data) in the middle of a run: nobody will ask for the rest,
  // so the run is taken to its end at once, as RtAudio's stream did, and it finishes instead of
  // playing forever. On the loop's thread.
  void runOut() {
    while (started_ && !ended_) {
      buffer_.assign(static_cast<std::size_t>(kChunkFrames) * channels_, 0);
      if (!fn_(buffer_.data(), kChunkFrames).more) ended_ = true;
    }
  }

  void detach() {
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  PulseConnection::Impl& c_;
  unsigned channels_;
  unsigned frameBytes_;
  OutputFn fn_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  bool ended_ = false;
  unsigned latency_ = kTargetFrames;
  std::vector<std::int16_t> buffer_;
};

}  // namespace

PulseConnection::PulseConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseConnection::~PulseConnection() = default;

std::unique_ptr<PulseConnection> PulseConnection::open() {
  auto impl = std::make_unique<Impl>();
  impl->loop = pa_threaded_mainloop_new();
  if (impl->loop == nullptr) return nullptr;
  if (pa_threaded_mainloop_start(impl->loop) < 0) {
    pa_threaded_mainloop_free(impl->loop);
    impl->loop = nullptr;
    return nullptr;
  }
  bool usable = false;
  {
    Locked lock(impl->loop);
    // The server serves when it has a sink to play on.
    usable = impl->connect() && impl->hasDefaultSink();
  }
  if (!usable) return nullptr;
  return std::unique_ptr<PulseConnection>(new PulseConnection(std::move(impl)));
}

std::unique_ptr<Stream> PulseConnection::openOutput(const StreamFormat& f, OutputFn fn) {
  Locked lock(impl_->loop);
  if (!impl_->ready() && !impl_->connect()) return nullptr;
  auto s = std::make_unique<PulseOutput>(*impl_, f, std::move(fn));
  if (!s->isOpen()) return nullptr;
  return s;
}

}  // namespace mci
