#include "ui/dialogs/dialog_hand_off.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/task_scheduler.h"

namespace vantrel::ui {

namespace {

constexpr std::chrono::milliseconds kStopPoll{20};

struct PendingCall {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
  bool abandoned = false;
};

}  // namespace

void DialogHandOff::Run(std::function<void()> call) {
  QObject* target = target_;
  if (!target) return;
  if (QThread::currentThread() == target->thread()) {
    call();
    return;
  }
  auto pending = std::make_shared<PendingCall>();
  QMetaObject::invokeMethod(
      target,
      [pending, call] {
        std::lock_guard lock(pending->mutex);
        if (!pending->abandoned) call();
        pending->done = true;
        pending->condition.notify_all();
      },
      Qt::QueuedConnection);
  auto* task = task_scheduler::Context::Current();
  std::unique_lock lock(pending->mutex);
  while (!pending->done) {
    if (task && task->cancel_requested()) {
      pending->abandoned = true;
      return;
    }
    pending->condition.wait_for(lock, kStopPoll);
  }
}

}  // namespace vantrel::ui
