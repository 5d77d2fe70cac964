#pragma once
// Time as the flows see it: pauses that end early on cancellation. The system clock
// sleeps for real; tests record the pauses and answer at once.
#include <chrono>
#include <functional>

namespace vantrel {

// Answers true once the work it was handed to is to stop.
using CancelFn = std::function<bool()>;

class Clock {
 public:
  virtual ~Clock() = default;
  // Pauses for `pause`, asking `cancelled` (when set) at least every 50 ms; false when
  // the pause ended by cancellation.
  virtual bool Sleep(std::chrono::milliseconds pause, const CancelFn& cancelled) = 0;
};

class SystemClock final : public Clock {
 public:
  bool Sleep(std::chrono::milliseconds pause, const CancelFn& cancelled) override;
};

}  // namespace vantrel
