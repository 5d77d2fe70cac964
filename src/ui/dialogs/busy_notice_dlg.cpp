#include "ui/dialogs/busy_notice_dlg.h"

#include <QLabel>
#include <thread>

#include "ui/qt/compositing.h"
#include "ui/qt/layouts.h"
#include "ui/qt/qt_ui_thread.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {
constexpr int kToastRadius = 18;  // the skin "skin_toast_tip_333333"
}  // namespace

std::string NextBusyDots(const std::string& dots) {
  std::string next = dots + ".";
  return next.size() > 3 ? "." : next;
}

BusyNoticeDlg::BusyNoticeDlg(std::string_view layout, std::string text, MaintenanceBody body,
                             std::chrono::milliseconds finish_pause)
    : EasyDlgBase(layout),
      text_(std::move(text)),
      body_(std::move(body)),
      finish_pause_(finish_pause),
      scheduler_(std::make_unique<task_scheduler::Scheduler>(std::thread::hardware_concurrency())) {}

// The scheduler goes first: it joins the worker before the dialog it reports to.
BusyNoticeDlg::~BusyNoticeDlg() { scheduler_.reset(); }

int BusyNoticeDlg::OnInitDialog() {
  // It closes when its task reports completion, never earlier.
  dialog().SetClosable(false);
  dialog().SetTimer(kBusyTimerId, kBusyTimerPeriodMs);
  ShapeToCardWithoutCompositor(&dialog(), dialog().Find("wnd_toast"), kToastRadius);
  Tick();
  QPointer<CommonDialog> target(&dialog());
  scheduler_->Submit([this, target](std::shared_ptr<task_scheduler::Context> context) -> int32_t {
    int32_t result = 0;
    try {
      result = body_(*context);
    } catch (...) {
      result = -1;
    }
    // A dialog being destroyed waits for this worker: no hand-off to it then.
    if (!context->Sleep(finish_pause_)) return result;
    RunOnUiThread(target, [target] {
      if (target) target->done(kResultOk);
    });
    return result;
  });
  return 0;
}

void BusyNoticeDlg::OnTimer(int id) {
  if (id == kBusyTimerId) Tick();
}

void BusyNoticeDlg::Tick() {
  dots_ = NextBusyDots(dots_);
  controls().SetText("text_show_tip", ShownText());
  // The notice fits its text and stays centred in the window.
  if (QWidget* toast = dialog().Find("wnd_toast")) {
    // Measured with three dots, so the notice keeps its size while they cycle.
    auto* label = qobject_cast<QLabel*>(dialog().Find("text_show_tip"));
    int width = label->fontMetrics().horizontalAdvance(WindowText(text_ + "...")) + 40;
    toast->setGeometry((dialog().width() - width) / 2, toast->y(), width, toast->height());
  }
}

RepairTipDlg::RepairTipDlg(MaintenanceBody body, std::chrono::milliseconds finish_pause)
    : BusyNoticeDlg(kLayoutRepairTip, "正在修复程序", std::move(body), finish_pause) {}

CleanCacheDlg::CleanCacheDlg(MaintenanceBody body, std::chrono::milliseconds finish_pause)
    : BusyNoticeDlg(kLayoutCleanCache, "正在清理缓存", std::move(body), finish_pause) {}

}  // namespace vantrel::ui
