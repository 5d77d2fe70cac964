#pragma once
// The hand-off from worker threads to the UI thread: the callable runs on the UI
// thread and the caller goes on only after it has returned (a direct call when the
// caller already is the UI thread). Workers reach windows through nothing else.
// A worker must not hand off while the UI thread waits for that worker.
#include <functional>
#include <string>

namespace vantrel::ui {

// The window messages the hand-offs stand for: to the main window, to a dialog,
// and to a dialog with a text for the callable.
enum class HandOff { kMainWindow = 32774, kDialog = 32772, kDialogWithText = 32771 };

class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual void Run(std::function<void()> call) = 0;
  void RunWithText(std::string text, std::function<void(const std::string&)> call) {
    Run([&] { call(text); });
  }
};

// Runs every call at once on the calling thread (tests, and code already on the UI thread).
class DirectUiThread : public UiThread {
 public:
  void Run(std::function<void()> call) override { call(); }
};

}  // namespace vantrel::ui
