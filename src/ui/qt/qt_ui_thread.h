#pragma once
// The UI-thread hand-off for a Qt window: a blocking queued call on the window's
// thread, or a direct call when already there.
#include <QObject>
#include <QPointer>

#include "present/ui_thread.h"

namespace vantrel::ui {

void RunOnUiThread(QObject* target, const std::function<void()>& call);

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
