#pragma once
// The busy notices: a dark rounded notice with a text whose trailing dots cycle one,
// two, three, one... on timer 68 (500 ms) while a maintenance body runs on the
// dialog's own scheduler. When the body has returned (or thrown) the worker waits a
// further pause and then ends the dialog with 1 through the dialog hand-off.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/task_scheduler.h"
#include "ui/dialogs/easy_dlg_base.h"

namespace vantrel::ui {

using MaintenanceBody = std::function<int(task_scheduler::Context&)>;

inline constexpr int kBusyTimerId = 68;
inline constexpr int kBusyTimerPeriodMs = 500;
inline constexpr std::chrono::milliseconds kBusyFinishPause{3000};

// The dots after one more tick: one more ".", back to one after three.
std::string NextBusyDots(const std::string& dots);

class BusyNoticeDlg : public EasyDlgBase {
 public:
  BusyNoticeDlg(std::string_view layout, std::string text, MaintenanceBody body,
                std::chrono::milliseconds finish_pause);
  ~BusyNoticeDlg() override;

  int OnInitDialog() override;
  void OnClose() override {}
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }
  void OnTimer(int id) override;

  // The text now shown, for example "正在清理缓存..".
  std::string ShownText() const { return text_ + dots_; }

 private:
  void Tick();

  std::string text_;
  std::string dots_;
  MaintenanceBody body_;
  std::chrono::milliseconds finish_pause_;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
};

class RepairTipDlg : public BusyNoticeDlg {
 public:
  explicit RepairTipDlg(MaintenanceBody body, std::chrono::milliseconds finish_pause = kBusyFinishPause);
};

class CleanCacheDlg : public BusyNoticeDlg {
 public:
  explicit CleanCacheDlg(MaintenanceBody body, std::chrono::milliseconds finish_pause = kBusyFinishPause);
};

// "正在测量模型源" while both model sources are read (a few seconds); it ends at once.
class SourceTestDlg : public BusyNoticeDlg {
 public:
  explicit SourceTestDlg(MaintenanceBody body);
};

}  // namespace vantrel::ui
