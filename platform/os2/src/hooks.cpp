// What the layers above register with the control program: how to post to a window, and how to
// sound a tone.
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "os2/dos.h"
#include "threads.h"

namespace {

std::atomic<os2::WindowPoster> windowPoster{nullptr};
std::atomic<os2::BeepPlayer> beepPlayer{nullptr};

}  // namespace

namespace os2 {

void setWindowPoster(WindowPoster poster) { windowPoster = poster; }

bool postWindowMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  killPoint();
  const WindowPoster poster = windowPoster;
  return poster != nullptr && poster(hwnd, msg, mp1, mp2);
}

void setBeepPlayer(BeepPlayer player) { beepPlayer = player; }

}  // namespace os2

APIRET DosBeep(ULONG frequency, ULONG duration) {
  os2::killPoint();
  if (frequency < 37 || frequency > 32767) return ERROR_INVALID_PARAMETER;
  const auto start = std::chrono::steady_clock::now();
  const os2::BeepPlayer player = beepPlayer;
  if (player == nullptr || !player(frequency, duration)) {
    if (isatty(STDERR_FILENO)) {
      // The bell has no pitch or length of its own; the wait below gives the length.
      [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, "\a", 1);
    }
  }
  // The call lasts as long as the tone, whoever plays it, and not longer.
  const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (played.count() < duration) {
    const std::chrono::milliseconds rest(duration - static_cast<ULONG>(played.count()));
    if (os2::detail::killableWait([] { return false; }, static_cast<ULONG>(rest.count()), rest,
                                  rest) == os2::detail::WaitEnd::Killed) {
      os2::killPoint();
      return ERROR_INTERRUPT;
    }
  }
  return NO_ERROR;
}
