#pragma once
// The single-instance guard: the first instance keeps the guard for its lifetime;
// a later one asks it to show and raise its main window and then ends.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/single_instance.h"

namespace vantrel {

class InstanceGuard {
 public:
  static InstanceGuard& Instance();

  void Configure(std::string mutex_name, std::string window_class, std::string window_title,
                 uint32_t wait_budget_ms);
  // True when this process is the only instance. When another instance runs, asks
  // it to raise its window (retrying every 100 ms within the wait budget) and
  // answers false; `failed` tells apart a guard that could not be created.
  bool Acquire(bool* failed = nullptr);
  bool Release();
  void Reset();
  // The main window registers how it raises itself when a later instance asks.
  void SetRaiseHandler(platform::SingleInstanceGuard::RaiseHandler handler);

  const std::string& mutex_name() const { return mutex_name_; }
  uint32_t wait_budget_ms() const { return wait_budget_ms_; }

 private:
  std::string mutex_name_;
  std::string window_class_;
  std::string window_title_;
  std::unique_ptr<platform::SingleInstanceGuard> guard_;
  bool bring_forward_ = true;
  uint32_t wait_budget_ms_ = 120000;
};

inline constexpr const char* kMutexName = "MUTEX_QWEQWE";
inline constexpr const char* kMainWindowClass = "MainClsKorvid";
inline constexpr const char* kMainWindowTitle = "Vantrel";
inline constexpr uint32_t kRaiseWaitBudgetMs = 3000;
inline constexpr int kRaiseRetryMs = 100;

}  // namespace vantrel
