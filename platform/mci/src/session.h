// One run of playing or recording: the stream, what it has moved so far, and the notice that is
// owed for it. Counters are atomics: the back end's thread writes them, commands read them.
#pragma once

#include "backend.h"
#include "command.h"
#include "element.h"
#include "format.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace mci {

// What the amplifier-mixer of a device does to the sound; shared by the device and its runs.
struct Mixer {
  std::atomic<int> volume{100};  // playback, percent
  std::atomic<int> gain{50};     // recording; 50 leaves the level as it comes
  std::atomic<bool> left{true};
  std::atomic<bool> right{true};
  std::atomic<bool> monitor{false};
  struct Connector {
    std::atomic<bool> muted{false};
    std::atomic<int> balance{0};  // -100 left .. 0 centre .. 100 right
    std::atomic<int> gain{50};
    std::atomic<int> volume{100};
  };
  std::array<Connector, kConnectorTypes.size()> connectors;
  std::atomic<int> input{kLineIn};  // the connector a recording takes its sound from
};

class Session {
 public:
  enum class Kind { Play, Record };

  // [startByte, endByte) of the element, both on frame boundaries.
  Session(Kind kind, std::shared_ptr<Element> element, const AudioFormat& format,
          std::uint64_t startByte, std::uint64_t endByte, std::shared_ptr<Mixer> mixer,
          USHORT deviceId);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ULONG start(Backend& b);
  Kind kind() const { return kind_; }

  // The notice to post when this run ends; a notice already owed is posted as superseded.
  void owe(HWND hwnd, USHORT userParm);
  // Ends the run: no callback runs and no stream is open afterwards; the owed notice, if any,
  // is posted with `code`.
  void halt(USHORT code);
  // Ends the run owing nothing (the process is going away; nobody is left to tell).
  void drop();

  bool finished() const { return finished_.load(); }
  bool halted() const { return halted_.load(); }
  // Byte position of the sound heard (playing) or stored (recording) so far.
  std::uint64_t position() const;
  // An error that ended the run early (a read or write failure), 0 otherwise.
  ULONG failure() const { return failure_.load(); }

 private:
  OutputChunk onOutput(std::int16_t* out, unsigned frames);
  bool onInput(const std::int16_t* in, unsigned frames);
  void finish(USHORT code);

  const Kind kind_;
  const std::shared_ptr<Element> element_;
  const AudioFormat format_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  const std::shared_ptr<Mixer> mixer_;
  const USHORT deviceId_;

  std::atomic<std::uint64_t> frames_{0};   // frames of data moved by the callback
  std::atomic<unsigned> latency_{0};
  std::uint64_t silence_ = 0;              // callback thread only
  bool exhausted_ = false;                 // callback thread only
  std::atomic<bool> finished_{false};
  std::atomic<bool> halted_{false};
  std::atomic<ULONG> failure_{0};

  std::mutex notifyMutex_;
  HWND notifyWindow_ = 0;
  USHORT notifyUser_ = 0;
  bool owed_ = false;

  std::vector<unsigned char> bytes_;   // callback thread only
  std::vector<std::int16_t> samples_;  // callback thread only

  std::mutex streamMutex_;
  std::unique_ptr<Stream> stream_;  // last: goes first, so no callback outlives the rest
};

void postNotify(HWND hwnd, USHORT code, USHORT userParm, USHORT deviceId);

}  // namespace mci
