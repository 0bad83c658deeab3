// RtAudio's streams, as a module of the device layer loaded by name (MCIRTAUD) only when
// recording or ALSA needs it: RtAudio brings JACK, libpulse-simple, ALSA and Berkeley DB with it,
// about 0.8 ms of every start of a playing program that never uses them.
#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "backend.h"

namespace mci {
namespace {

// ALSA prints its complaints about missing cards straight to stderr; the layer says in one line
// of its own what it uses instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void ignoreRtError(RtAudioError::Type, const std::string&) {}

constexpr unsigned kBufferFrames = 1024;

class RtStream : public Stream {
 public:
  RtStream(RtAudio::Api api, const StreamFormat& f, OutputFn out, InputFn in)
      : audio_(api), channels_(f.channels), out_(std::move(out)), in_(std::move(in)) {
    audio_.showWarnings(false);
    RtAudio::StreamParameters p;
    p.nChannels = f.channels;
    unsigned frames = kBufferFrames;
    try {
      if (audio_.getDeviceCount() == 0) return;
      p.deviceId = out_ ? audio_.getDefaultOutputDevice() : audio_.getDefaultInputDevice();
      audio_.openStream(out_ ? &p : nullptr, out_ ? nullptr : &p, RTAUDIO_SINT16, f.samplesPerSec,
                        &frames, &RtStream::callback, this, nullptr, &ignoreRtError);
    } catch (const RtAudioError&) {
      return;
    }
    bufferFrames_ = frames;
  }

  ~RtStream() override {
    stop();
    try {
      if (audio_.isStreamOpen()) audio_.closeStream();
    } catch (const RtAudioError&) {
    }
  }

  bool isOpen() { return audio_.isStreamOpen(); }

  bool start() override {
    try {
      audio_.startStream();
    } catch (const RtAudioError&) {
      return false;
    }
    return audio_.isStreamRunning();
  }

  // RtAudio's stop plays out what the server holds (up to a quarter of a second with
  // PulseAudio); a run that is stopped must be silent at once, so it is aborted instead.
  void stop() override {
    try {
      if (audio_.isStreamRunning()) audio_.abortStream();
    } catch (const RtAudioError&) {
    }
  }

  // When the callback ends the stream, RtAudio drains it on its own thread, and closing the
  // stream waits for that; otherwise it is drained here.
  void drain() override {
    try {
      if (audio_.isStreamRunning()) audio_.stopStream();
    } catch (const RtAudioError&) {
    }
  }

  unsigned latencyFrames() const override {
    long l = 0;
    try {
      l = const_cast<RtAudio&>(audio_).getStreamLatency();
    } catch (const RtAudioError&) {
    }
    return static_cast<unsigned>(l > 0 ? l : 0) + bufferFrames_;
  }

 private:
  static int callback(void* output, void* input, unsigned frames, double, RtAudioStreamStatus,
                      void* self) {
    auto* s = static_cast<RtStream*>(self);
    if (s->out_) {
      auto* o = static_cast<std::int16_t*>(output);
      std::memset(o, 0, static_cast<std::size_t>(frames) * s->channels_ * sizeof(std::int16_t));
      return s->out_(o, frames).more ? 0 : 1;
    }
    return s->in_(static_cast<const std::int16_t*>(input), frames) ? 0 : 1;
  }

  RtAudio audio_;
  unsigned channels_;
  unsigned bufferFrames_ = kBufferFrames;
  OutputFn out_;
  InputFn in_;
};

class RtBackend : public Backend {
 public:
  RtBackend(RtAudio::Api api, const char* name) : api_(api), name_(name) {}
  const char* name() const override { return name_; }

  std::unique_ptr<Stream> openOutput(const StreamFormat& f, OutputFn fn) override {
    auto s = std::make_unique<RtStream>(api_, f, std::move(fn), nullptr);
    if (!s->isOpen()) return nullptr;
    return s;
  }
  std::unique_ptr<Stream> openInput(const StreamFormat& f, InputFn fn) override {
    auto s = std::make_unique<RtStream>(api_, f, nullptr, std::move(fn));
    if (!s->isOpen()) return nullptr;
    return s;
  }

 private:
  RtAudio::Api api_;
  const char* name_;
};

// An API serves when a short output stream opens on its default device.
bool usable(RtAudio::Api api) {
  RtStream probe(api, StreamFormat{}, [](std::int16_t*, unsigned) { return OutputChunk{0, false}; },
                 nullptr);
  return probe.isOpen();
}

}  // namespace
}  // namespace mci

// The back end of one of RtAudio's APIs ("pulse", "alsa"); null for another name, or when
// `probe` asks for a working output stream and none opens. The caller owns it.
extern "C" __attribute__((visibility("default"))) mci::Backend* mciRtAudioBackend(const char* api,
                                                                                  int probe) {
  snd_lib_error_set_handler(&mci::quietAlsa);
  const std::string_view key = api != nullptr ? api : "";
  RtAudio::Api which = RtAudio::UNSPECIFIED;
  if (key == "pulse") which = RtAudio::LINUX_PULSE;
  if (key == "alsa") which = RtAudio::LINUX_ALSA;
  if (which == RtAudio::UNSPECIFIED) return nullptr;
  if (probe != 0 && !mci::usable(which)) return nullptr;
  return new mci::RtBackend(which, which == RtAudio::LINUX_PULSE ? "pulse" : "alsa");
}
