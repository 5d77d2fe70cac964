#include "ui/qt/ui_mailbox.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace vantrel::ui {

namespace {

// How often a waiting caller looks whether its target is gone or it should give up.
constexpr std::chrono::milliseconds kWaitPoll{20};

UiMailbox* mailbox = nullptr;

}  // namespace

// Made by the application's constructor, on its thread, before any worker can hand off:
// a mailbox made by a worker would reach the UI thread through Qt's queue only.
// It is kept to the end of the process: letters may still come while windows close.
void MakeUiMailbox() {
  if (!mailbox) mailbox = new UiMailbox;
}
Q_COREAPP_STARTUP_FUNCTION(MakeUiMailbox)

UiMailbox& UiMailbox::Instance() {
  Q_ASSERT(mailbox);
  return *mailbox;
}

bool UiMailbox::Deliver(QObject* target, const std::function<void()>& call,
                        const std::function<bool()>& give_up) {
  auto letter = std::make_shared<Letter>();
  letter->target = target;
  letter->borrowed = &call;
  Enqueue(letter);

  std::unique_lock lock(mutex_);
  while (letter->state != Letter::State::kDone) {
    finished_.wait_for(lock, kWaitPoll);
    if (letter->state != Letter::State::kQueued) continue;
    // The target's destruction drops its letters, as Qt drops the events of a
    // destroyed object; the answer of give_up is taken without the lock.
    bool gone = letter->target.isNull();
    if (!gone && give_up) {
      lock.unlock();
      gone = give_up();
      lock.lock();
    }
    if (gone && Withdraw(letter)) return false;
  }
  return letter->ran;
}

void UiMailbox::Post(QObject* target, std::function<void()> call) {
  auto letter = std::make_shared<Letter>();
  letter->target = target;
  letter->owned = std::move(call);
  letter->borrowed = &letter->owned;
  Enqueue(std::move(letter));
}

void UiMailbox::Enqueue(std::shared_ptr<Letter> letter) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(letter));
    wake = !std::exchange(drain_posted_, true);
  }
  // Called by name: the queued call then carries nothing written on this thread.
  if (wake) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

bool UiMailbox::Withdraw(const std::shared_ptr<Letter>& letter) {
  auto found = std::find(queue_.begin(), queue_.end(), letter);
  if (found == queue_.end()) return false;
  queue_.erase(found);
  letter->state = Letter::State::kDone;
  return true;
}

void UiMailbox::Drain() {
  std::unique_lock lock(mutex_);
  // A letter that arrives while one runs (a call may open a modal loop) posts anew.
  drain_posted_ = false;
  while (!queue_.empty()) {
    std::shared_ptr<Letter> letter = std::move(queue_.front());
    queue_.pop_front();
    if (letter->target) {
      letter->state = Letter::State::kRunning;
      lock.unlock();
      (*letter->borrowed)();
      lock.lock();
      letter->ran = true;
    }
    letter->state = Letter::State::kDone;
    finished_.notify_all();
  }
}

}  // namespace vantrel::ui
