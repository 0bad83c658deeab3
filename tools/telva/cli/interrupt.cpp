#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace telva {

namespace {

// Set by the handler, read by the copy loop's reader thread as well as the main thread: a
// volatile sig_atomic_t is safe only within the one thread the signal interrupts. A lock-free
// atomic is safe in a handler and between threads alike.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int sig) { g_signal = sig; }

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction g_saved[sizeof kCaught / sizeof kCaught[0]];
struct sigaction g_savedXfsz;

}  // namespace

InterruptGuard::InterruptGuard() {
  g_signal = 0;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read or write blocked in the kernel returns, and the loop sees the flag.
  sa.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i], &sa, &g_saved[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &g_savedXfsz);
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i], &g_saved[i], nullptr);
  sigaction(SIGXFSZ, &g_savedXfsz, nullptr);
}

bool interrupted() { return g_signal != 0; }
int interruptSignal() { return g_signal; }
void clearInterrupt() { g_signal = 0; }

}  // namespace telva
