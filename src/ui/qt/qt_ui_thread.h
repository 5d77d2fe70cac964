#pragma once
// The UI-thread hand-off for a Qt window: the call runs on the window's thread (through
// the UI mailbox) while the caller waits, or directly when the caller is already there.
#include <QObject>
#include <QPointer>

#include "present/ui_thread.h"

namespace vantrel::ui {

// Answers whether `call` ran: not when `target` is (or gets) destroyed before its turn,
// nor when `give_up`, asked while the call waits for its turn, answers true.
bool RunOnUiThread(QObject* target, const std::function<void()>& call,
                   const std::function<bool()>& give_up = nullptr);
// Queues `call` for `target`'s thread without waiting; dropped if `target` goes first.
void PostToUiThread(QObject* target, std::function<void()> call);

class QtUiThread : public UiThread {
 public:
  QtUiThread(QObject* target, HandOff kind) : target_(target), kind_(kind) {}
  void Run(std::function<void()> call) override { RunOnUiThread(target_, call); }
  HandOff kind() const { return kind_; }

 private:
  QPointer<QObject> target_;
  HandOff kind_;
};

}  // namespace vantrel::ui
