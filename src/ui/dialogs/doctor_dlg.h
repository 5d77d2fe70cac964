#pragma once
// 诊断报告: the health check run on the dialog's own scheduler, its lines appearing as
// each check ends, in a read-only text a person can select; "复制报告" puts the whole
// report on the clipboard. Closing the dialog stops the check and joins its worker.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/task_scheduler.h"
#include "flows/doctor.h"
#include "present/doctor_report.h"
#include "ui/dialogs/easy_dlg_base.h"

namespace vantrel::ui {

// The check the dialog runs: RunDoctor, or a stand-in in tests.
using DoctorRun = std::function<void(const DoctorReport& report, const DoctorOptions& options)>;

class DoctorDlg : public EasyDlgBase {
 public:
  explicit DoctorDlg(DoctorRun run);
  ~DoctorDlg() override;

  int OnInitDialog() override;
  void OnClose() override {}
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }
  // "复制报告": the report, as shown, onto the clipboard.
  void CopyReport();

  // The report as shown (in the window's language).
  std::string ShownText() const;
  bool finished() const { return finished_; }

 private:
  void Show();

  DoctorRun run_;
  std::vector<present::DoctorLine> lines_;  // UI thread only
  bool finished_ = false;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;  // last: joins its worker first
};

}  // namespace vantrel::ui
