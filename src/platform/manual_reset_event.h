#pragma once
// A manual-reset event: once set it stays set, and every wait returns at once,
// until it is reset.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantrel::command_interaction {

class ManualResetEvent {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // True when the event is set within timeout_ms; -1 waits without limit.
  bool Wait(int timeout_ms) const {
    std::unique_lock lock(mutex_);
    if (timeout_ms < 0) {
      changed_.wait(lock, [this] { return set_; });
      return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace vantrel::command_interaction
