// Ctrl-C, a hang-up or a termination request during a long job: the job notices at its next
// step, removes what it had half written and ends with Exit::Interrupted.
#pragma once

namespace telva {

// Catches SIGINT, SIGTERM and SIGHUP for as long as it lives; a write past the file-size limit
// then fails with an error instead of killing the process (SIGXFSZ ignored), so that the
// partial target can still be removed.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

bool interrupted();
// Forgets a signal that the job has answered (a recording stopped by Ctrl-C is still saved; a
// second Ctrl-C then interrupts the saving).
void clearInterrupt();
// The signal that interrupted, for the message; 0 when none.
int interruptSignal();

}  // namespace telva
