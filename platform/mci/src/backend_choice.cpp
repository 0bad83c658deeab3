// The process's back end: the null one, PulseAudio's own client library for playback, and
// RtAudio's APIs (recording on PulseAudio, ALSA) from the module MCIRTAUD, loaded by name when
// one of those first needs it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "backend.h"
#include "mci/mci.h"
#include "os2/dos.h"
#include "pulse_output.h"

namespace mci {
namespace {

// One of RtAudio's APIs from the module, or null when the module or the API is not there.
std::unique_ptr<Backend> rtAudioBackend(const char* api, bool probe) {
  using Entry = Backend* (*)(const char*, int);
  static const Entry entry = []() -> Entry {
    HMODULE module = NULLHANDLE;
    char failed[CCHMAXPATH] = {};
    void* p = nullptr;
    if (DosLoadModule(failed, sizeof failed, "MCIRTAUD", &module) != NO_ERROR ||
        DosQueryProcAddr(module, 0, "mciRtAudioBackend", &p) != NO_ERROR)
      return nullptr;
    return reinterpret_cast<Entry>(p);
  }();
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<Backend>(entry(api, probe ? 1 : 0));
}

// PulseAudio: playback as streams on the one connection made when the back end is chosen;
// recording through RtAudio's API, loaded at the first recording.
class PulseBackend : public Backend {
 public:
  explicit PulseBackend(std::unique_ptr<PulseConnection> output) : output_(std::move(output)) {}
  const char* name() const override { return "pulse"; }

  std::unique_ptr<Stream> openOutput(const StreamFormat& f, OutputFn fn) override {
    return output_->openOutput(f, std::move(fn));
  }
  std::unique_ptr<Stream> openInput(const StreamFormat& f, InputFn fn) override {
    std::call_once(inputLoaded_, [this] { input_ = rtAudioBackend("pulse", false); });
    return input_ ? input_->openInput(f, std::move(fn)) : nullptr;
  }

 private:
  std::unique_ptr<PulseConnection> output_;
  std::once_flag inputLoaded_;
  std::unique_ptr<Backend> input_;
};

struct Candidate {
  std::string_view key;
  const char* description;
};
constexpr Candidate kCandidates[] = {
    {"pulse", "PulseAudio"},
    {"alsa", "ALSA"},
};

std::atomic<bool> tellChoice{true};

void tell(const char* text) {
  if (tellChoice) std::fputs(text, stderr);
}

std::unique_ptr<Backend> choose() {
  const char* env = std::getenv("TELVA_AUDIO");
  const std::string_view wanted = env ? env : "";
  if (wanted == "null") {
    tell("telva: audio goes to the null back end (TELVA_AUDIO=null)\n");
    return makeNullBackend();
  }
  const bool named = wanted == "pulse" || wanted == "alsa";
  for (const auto& c : kCandidates) {
    if (named && wanted != c.key) continue;
    std::unique_ptr<Backend> chosen;
    if (c.key == "pulse") {
      if (auto output = PulseConnection::open())
        chosen = std::make_unique<PulseBackend>(std::move(output));
    } else {
      chosen = rtAudioBackend("alsa", true);
    }
    if (chosen) {
      tell(("telva: audio through " + std::string(c.description) + "\n").c_str());
      return chosen;
    }
  }
  tell("telva: no sound device found; audio goes to the null back end\n");
  return makeNullBackend();
}

}  // namespace

Backend& backend() {
  static std::once_flag once;
  static std::unique_ptr<Backend> chosen;
  std::call_once(once, [] { chosen = choose(); });
  return *chosen;
}

}  // namespace mci

void mciTellBackendChoice(BOOL on) { mci::tellChoice = on != FALSE; }
