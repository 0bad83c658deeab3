// Waiting inside the control program: every wait belongs to the calling thread and ends at once
// when the thread is killed.
#pragma once

#include <chrono>
#include <functional>

#include "os2/types.h"

namespace os2::detail {

enum class WaitEnd { Ready, TimedOut, Killed };

// Checks ready() now and then at every step (steps double from firstStep up to maxStep) until
// it holds, timeoutMs has passed (SEM_INDEFINITE_WAIT: never) or the thread is killed. A kill
// or a wakeThread() ends the current step at once. A thread already killed never blocks here.
WaitEnd killableWait(const std::function<bool()>& ready, ULONG timeoutMs,
                     std::chrono::milliseconds firstStep, std::chrono::milliseconds maxStep);

}  // namespace os2::detail
