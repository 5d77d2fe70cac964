#pragma once
// The timers of a dialog window, addressed by the dialog's own ids.
#include <functional>

namespace vantrel::present {

struct DialogTimers {
  std::function<void(int id, int period_ms)> start = [](int, int) {};
  std::function<void(int id)> stop = [](int) {};
};

}  // namespace vantrel::present
