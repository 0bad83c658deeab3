// Audio back ends: where the device's streams of 16-bit frames go to and come from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mci {

struct StreamFormat {
  unsigned channels = 2;
  unsigned samplesPerSec = 44100;
};

// An output callback fills `frames` frames; dataFrames of them are sound, the rest silence.
// more == false ends the stream after this buffer.
struct OutputChunk {
  unsigned dataFrames = 0;
  bool more = true;
};
using OutputFn = std::function<OutputChunk(std::int16_t* out, unsigned frames)>;
// An input callback takes `frames` recorded frames; false ends the stream.
using InputFn = std::function<bool(const std::int16_t* in, unsigned frames)>;

// Callbacks run on the back end's own thread and must never take the device layer's lock.
class Stream {
 public:
  Stream();
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool start() = 0;
  // Ends the stream at once: what the back end still holds of it is dropped. Returns once no
  // callback runs any more; harmless on a stopped stream.
  virtual void stop() = 0;
  // Ends a stream whose data has all been handed over: what the back end holds plays out
  // first. Back ends that hold nothing (latency 0) just stop.
  virtual void drain() { stop(); }
  // Frames handed over but not yet heard.
  virtual unsigned latencyFrames() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  // Null when the stream cannot be opened.
  virtual std::unique_ptr<Stream> openOutput(const StreamFormat& f, OutputFn fn) = 0;
  virtual std::unique_ptr<Stream> openInput(const StreamFormat& f, InputFn fn) = 0;
};

// The process's back end, chosen on first use (TELVA_AUDIO, then RtAudio's PulseAudio and ALSA
// APIs, then the null back end).
Backend& backend();

// The null back end: paced by the clock. Played frames go to the WAV file named by
// TELVA_NULL_OUT (looked up at each stream open; frames of successive streams with one format
// are appended); recording reads the WAV file named by TELVA_NULL_IN, then silence.
std::unique_ptr<Backend> makeNullBackend();

// Streams open at present, over all back ends.
int liveStreams();

}  // namespace mci
