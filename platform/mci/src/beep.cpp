// DosBeep's tone, played on the audio back end when it is a real one.
#include "backend.h"
#include "os2/dos.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace mci {
namespace {

constexpr unsigned kBeepRate = 44100;

bool playTone(ULONG frequency, ULONG duration) {
  Backend& b = backend();
  // The null back end keeps its output for what the device plays; the bell is left to DosBeep.
  if (std::string_view(b.name()) == "null") return false;
  const std::uint64_t total = static_cast<std::uint64_t>(duration) * kBeepRate / 1000;
  std::uint64_t done = 0;
  auto stream = b.openOutput(StreamFormat{1, kBeepRate}, [&done, total, frequency](std::int16_t* out, unsigned n) {
    unsigned k = 0;
    for (; k < n && done < total; ++k, ++done) {
      const double t = static_cast<double>(done) / kBeepRate;
      out[k] = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * frequency * t));
    }
    return OutputChunk{k, done < total};
  });
  if (!stream || !stream->start()) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(duration));
  stream->stop();
  return true;
}

[[maybe_unused]] const bool gRegistered = (os2::setBeepPlayer(&playTone), true);

}  // namespace
}  // namespace mci
