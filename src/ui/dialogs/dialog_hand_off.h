#pragma once
// The hand-off of a dialog's worker tasks to the dialog's UI thread. It waits until the
// UI thread has run the call, like a blocking queued call, but gives up as soon as the
// calling task is asked to stop: a dialog that is closing joins its workers, and a
// worker blocked on that very UI thread would otherwise hold the close forever. A
// call given up before it started never runs.
#include <QPointer>

#include "present/ui_thread.h"

namespace vantrel::ui {

class DialogHandOff : public UiThread {
 public:
  explicit DialogHandOff(QObject* target) : target_(target) {}
  void Run(std::function<void()> call) override;

 private:
  QPointer<QObject> target_;
};

}  // namespace vantrel::ui
