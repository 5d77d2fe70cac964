#pragma once
// The calls that worker threads hand to the UI thread. A worker puts a letter in the
// mailbox under a std::mutex and the UI thread takes it out under the same mutex, so the
// hand-off orders every write on either side the way the C++ memory model (and
// ThreadSanitizer) sees it; Qt's event queue only wakes the UI thread (a queued call
// that carries nothing). Letters run in the order they came, each once; a letter whose
// target is destroyed before its turn is dropped, and its caller goes on.
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel::ui {

class UiMailbox : public QObject {
  Q_OBJECT

 public:
  // The mailbox of the application's thread (made with the application).
  static UiMailbox& Instance();

  // Runs `call` on the UI thread and waits until it has returned. Answers false when it
  // did not run: `target` was destroyed first, or `give_up` (asked every 20 ms while the
  // letter waits for its turn, never once it runs) answered true.
  bool Deliver(QObject* target, const std::function<void()>& call, const std::function<bool()>& give_up);
  // Queues `call` for the UI thread and returns at once.
  void Post(QObject* target, std::function<void()> call);

 private:
  struct Letter {
    enum class State { kQueued, kRunning, kDone };
    QPointer<QObject> target;
    std::function<void()> owned;            // a posted call
    const std::function<void()>* borrowed;  // a delivered call, alive while its caller waits
    State state = State::kQueued;
    bool ran = false;
  };

  UiMailbox() = default;
  friend void MakeUiMailbox();
  void Enqueue(std::shared_ptr<Letter> letter);
  // Takes a letter that is still queued out of the queue (under the lock).
  bool Withdraw(const std::shared_ptr<Letter>& letter);
  Q_INVOKABLE void Drain();

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Letter>> queue_;
  bool drain_posted_ = false;
};

}  // namespace vantrel::ui
