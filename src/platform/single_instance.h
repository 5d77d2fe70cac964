#pragma once
// One running instance per user session and name. POSIX: an abstract Unix socket
// named after the guard and the session's runtime folder (the user when there is
// none); the first instance listens on it, a later one connects and asks it to
// raise its window.
#include <functional>
#include <memory>
#include <string>

namespace vantrel::platform {

enum class RaiseAnswer { kNoAnswer, kNoWindow, kRaised };

class SingleInstanceGuard {
 public:
  // Called on the guard's listener thread when another instance asks; answers
  // true when a window was found and raised.
  using RaiseHandler = std::function<bool()>;

  explicit SingleInstanceGuard(std::string name);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  enum class Outcome { kFirst, kAlreadyRunning, kFailed };
  Outcome Acquire();
  void Release();
  void SetRaiseHandler(RaiseHandler handler);

  // From a later instance: asks the running one to raise the window with the given
  // class and title.
  static RaiseAnswer AskToRaise(const std::string& name, int timeout_ms);

 private:
  struct State;
  std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace vantrel::platform
