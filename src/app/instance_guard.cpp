/*
 * Keeps one process-wide InstanceGuard. Configure sets the mutex name and wait budget, then
 * Acquire either keeps the platform guard for the process's lifetime or, when another instance
 * holds it, asks that one to raise its window. SetRaiseHandler only reaches a guard that Acquire
 * kept, so it has effect only after a successful Acquire. Release drops the guard, and Reset also
 * restores the default budget.
 */
#include "app/instance_guard.h"

#include <chrono>
#include <thread>

namespace vantrel {

InstanceGuard& InstanceGuard::Instance() {
  static InstanceGuard instance;
  return instance;
}

void InstanceGuard::Configure(std::string mutex_name, std::string window_class, std::string window_title,
                              uint32_t wait_budget_ms) {
  mutex_name_ = std::move(mutex_name);
  window_class_ = std::move(window_class);
  window_title_ = std::move(window_title);
  wait_budget_ms_ = wait_budget_ms;
  bring_forward_ = true;
}

bool InstanceGuard::Acquire(bool* failed) {
  if (failed) *failed = false;
  auto guard = std::make_unique<platform::SingleInstanceGuard>(mutex_name_);
  // A guard that cannot be created is reported through failed and never leads to a raise request.
  switch (guard->Acquire()) {
    case platform::SingleInstanceGuard::Outcome::kFirst:
      guard_ = std::move(guard);
      return true;
    case platform::SingleInstanceGuard::Outcome::kFailed:
      if (failed) *failed = true;
      return false;
    case platform::SingleInstanceGuard::Outcome::kAlreadyRunning:
      break;
  }
  if (!bring_forward_) return false;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(wait_budget_ms_);
  for (;;) {
    // Each request waits up to ten retry periods (1000 ms). The deadline is checked only after a
    // request, so even a zero budget makes one attempt.
    if (platform::SingleInstanceGuard::AskToRaise(mutex_name_, kRaiseRetryMs * 10) ==
        platform::RaiseAnswer::kRaised)
      break;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRaiseRetryMs));
  }
  return false;
}

bool InstanceGuard::Release() {
  guard_.reset();
  return true;
}

void InstanceGuard::Reset() {
  Release();
  mutex_name_.clear();
  window_class_.clear();
  window_title_.clear();
  bring_forward_ = true;
  wait_budget_ms_ = 120000;
}

void InstanceGuard::SetRaiseHandler(platform::SingleInstanceGuard::RaiseHandler handler) {
  if (guard_) guard_->SetRaiseHandler(std::move(handler));
}

}  // namespace vantrel
