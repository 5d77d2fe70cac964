/*
 * Runs a diagnostic check on the dialog's own scheduler and shows its report as it grows. The
 * worker turns each result into a report line and appends it on the UI thread; a final hand-off
 * marks the run finished. Both hand-offs give up once the task is cancelled and do nothing if the
 * dialog is already gone. The copy button puts the same report text on the clipboard.
 */
#include "ui/dialogs/doctor_dlg.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <thread>

#include "ui/qt/layouts.h"
#include "ui/qt/qt_ui_thread.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {

std::string Shown(std::string_view text) { return WindowText(text).toStdString(); }

}  // namespace

DoctorDlg::DoctorDlg(DoctorRun run)
    : EasyDlgBase(kLayoutDoctor),
      run_(std::move(run)),
      scheduler_(std::make_unique<task_scheduler::Scheduler>(std::thread::hardware_concurrency())) {}

// The scheduler goes first: it stops the check and joins the worker before the dialog
// it reports to goes.
DoctorDlg::~DoctorDlg() { scheduler_.reset(); }

int DoctorDlg::OnInitDialog() {
  if (auto* copy = qobject_cast<QAbstractButton*>(dialog().Find("btn_copy")))
    QObject::connect(copy, &QAbstractButton::clicked, &dialog(), [this] { CopyReport(); });
  Show();
  QPointer<CommonDialog> target(&dialog());
  scheduler_->Submit([this, target](std::shared_ptr<task_scheduler::Context> context) -> int32_t {
    // One predicate serves the run itself and both hand-offs, so a single cancel request stops all
    // of them.
    const std::function<bool()> cancelled = [context] { return context->cancel_requested(); };
    DoctorOptions options;
    options.cancelled = cancelled;
    // Exceptions from the run are swallowed, so the finish step below always follows.
    try {
      run_(
          [&](const DoctorResult& result) {
            const present::DoctorLine line = present::DoctorLineFor(result);
            RunOnUiThread(
                target,
                [this, target, &line] {
                  if (!target) return;
                  lines_.push_back(line);
                  Show();
                },
                cancelled);
          },
          options);
    } catch (...) {
      // What was checked stays on screen; the verdict follows.
    }
    // Marks the report finished whether the run returned or threw.
    RunOnUiThread(
        target,
        [this, target] {
          if (!target) return;
          finished_ = true;
          Show();
        },
        cancelled);
    return 0;
  });
  return 0;
}

// The text is rebuilt from all lines and the finished flag each time, with each piece passed
// through WindowText.
std::string DoctorDlg::ShownText() const { return present::DoctorReportText(lines_, finished_, Shown); }

void DoctorDlg::Show() {
  auto* report = qobject_cast<QPlainTextEdit*>(dialog().Find("edit_report"));
  // Without a report widget nothing is shown, but lines are still collected.
  if (!report) return;
  report->setPlainText(QString::fromStdString(ShownText()));
}

void DoctorDlg::CopyReport() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(ShownText()));
}

}  // namespace vantrel::ui
