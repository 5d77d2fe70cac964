/*
 * Runs the call directly when the caller is already on the target's thread. Otherwise it goes
 * through the shared UI mailbox: Deliver when the caller waits for the call, Post when the call is
 * only queued.
 */
#include "ui/qt/qt_ui_thread.h"

#include <QThread>

#include "ui/qt/ui_mailbox.h"

namespace vantrel::ui {

bool RunOnUiThread(QObject* target, const std::function<void()>& call, const std::function<bool()>& give_up) {
  if (!target) return false;
  if (QThread::currentThread() == target->thread()) {
    call();
    return true;
  }
  return UiMailbox::Instance().Deliver(target, call, give_up);
}

void PostToUiThread(QObject* target, std::function<void()> call) {
  if (target) UiMailbox::Instance().Post(target, std::move(call));
}

}  // namespace vantrel::ui
