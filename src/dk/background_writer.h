#pragma once
// One thread that runs the slow disk work (fdatasync, resume records, the final
// rename) in order, off the transfer thread, as the desktop user an elevated program
// works for (the files lie in that user's folders).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/console_user.h"

namespace dk {

class BackgroundWriter {
 public:
  BackgroundWriter() : thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
  }  // the jthread joins after every posted job has run

  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void Run(std::stop_token) {
    vantrel::platform::ConsoleUserFileAccess as_user;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::jthread thread_;  // last: starts after the members above exist
};

}  // namespace dk
