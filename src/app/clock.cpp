/*
 * Sleeps in slices of at most 50 ms, asking `cancelled` before each slice.
 */
#include "app/clock.h"

#include <algorithm>
#include <thread>

namespace vantrel {

bool SystemClock::Sleep(std::chrono::milliseconds pause, const CancelFn& cancelled) {
  constexpr std::chrono::milliseconds kCancelPoll{50};
  const auto end = std::chrono::steady_clock::now() + pause;
  // Cancellation is checked before the deadline, so it wins even once the time is up.
  while (!(cancelled && cancelled())) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
  }
  return false;
}

}  // namespace vantrel
