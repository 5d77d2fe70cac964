/*
 * Runs a call on the target's UI thread, and gives up once the calling scheduler task is asked to
 * cancel.
 */
#include "ui/dialogs/dialog_hand_off.h"

#include "app/task_scheduler.h"
#include "ui/qt/qt_ui_thread.h"

namespace vantrel::ui {

void DialogHandOff::Run(std::function<void()> call) {
  // Outside a scheduler task this is null, and the call never gives up.
  auto* task = task_scheduler::Context::Current();
  RunOnUiThread(target_, call, [task] { return task && task->cancel_requested(); });
}

}  // namespace vantrel::ui
