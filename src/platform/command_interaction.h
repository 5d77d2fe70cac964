#pragma once
// Running outside programs, hidden from the user, in three ways:
//  - CommandInteractor: short commands with private pipes as their standard input,
//    output and error; one I/O thread per interactor drains every command's output
//    into its session; closing a command or destroying the interactor ends whatever
//    still runs.
//  - RunInConsoleSession: a program without pipes, as the console user.
//  - WaitForProcessTree: waits for a process and everything it started, within a
//    budget, and then kills what is left.
// Commands are argument vectors run directly, never through a shell: every value
// from outside is one argument.
//
// POSIX: a command leads its own process group (the job of its tree); ending a
// command that still runs sends SIGKILL to that group. Children inherit none of
// this program's descriptors except the standard three they are given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_queue.h"
#include "platform/manual_reset_event.h"
#include "platform/process.h"

namespace vantrel::command_interaction {

// One command started by an interactor; it stays owned by the interactor, and
// valid, until the interactor is destroyed.
class CommandSession {
 public:
  // Waits until the command's process has ended or the session has been closed
  // (true), or timeout_ms has passed (false). -1 waits without limit.
  bool WaitForProcess(int timeout_ms);
  // The process id while the session is open; 0 after it was closed.
  ProcessId process_id() const;
  // The exit code recorded when the session was closed: the process's own code
  // when it had ended by itself, 0 when closing ended it. 0 until then.
  uint32_t exitCode() const;
  bool closed() const { return closedEvent.IsSet(); }
  // Removes and returns up to max_bytes of the output not taken yet (standard
  // output and standard error, raw bytes). Resets dataEvent when nothing is left
  // and the output goes on.
  std::string TakeOutput(size_t max_bytes = static_cast<size_t>(-1));
  // True once the command's output has reached its end (every writer closed it) or
  // the session was closed; everything read is in the queue then.
  bool output_ended() const { return output_ended_.IsSet(); }
  size_t output_capacity() const;

  ManualResetEvent dataEvent;    // set after every chunk of output, at its end and on close
  ManualResetEvent closedEvent;  // set when the session has been closed

 private:
  friend class CommandInteractor;

  std::mutex sessionLock;        // serialises closing
  mutable std::mutex stateLock;  // process and exitCode
  std::shared_ptr<Process> process;
  uint32_t exitCode_ = 0;
  mutable std::mutex outputLock;
  ByteQueue output;
  NativeHandle outputRead = kNoHandle;  // parent's read end; owned by the I/O thread once registered
  NativeHandle inputWrite = kNoHandle;  // parent's write end of the command's standard input
  bool close_requested_ = false;        // guarded by the interactor's sessions lock
  ManualResetEvent output_ended_;
};

// Base of the process-starting classes: holds whether commands start hidden.
class ProcessCreator {
 public:
  virtual ~ProcessCreator() = default;
  // True: commands get private pipes as their standard streams. Always set.
  bool hidden() const { return hidden_; }

 protected:
  ProcessCreator() = default;

 private:
  bool hidden_ = true;
};

class CommandInteractor : public ProcessCreator {
 public:
  // Starts the I/O thread.
  CommandInteractor();
  // Closes every session, stops and joins the I/O thread, frees the sessions.
  ~CommandInteractor() override;
  CommandInteractor(const CommandInteractor&) = delete;
  CommandInteractor& operator=(const CommandInteractor&) = delete;

  // Starts `arguments` (argv, arguments[0] being the program's name) with
  // `application` as the program file; an empty application runs arguments[0],
  // searched in PATH. Null when the pipes or the process could not be created.
  // Elevated for a desktop user (console_user.h), the command runs as that user.
  CommandSession* RunCommand(const std::wstring& application, const std::vector<std::wstring>& arguments);
  CommandSession* RunCommand(const std::string& application, const std::vector<std::string>& arguments);
  // Ends one command early: a process that still runs is killed with its group
  // (exit code 0), one that has ended keeps its own code; the pipes are closed.
  // Safe to call more than once; a null session is ignored.
  void CloseCommand(CommandSession* session);

 private:
  void IoLoop();
  void Wake();
  void ReadChunk(CommandSession& session);
  void EndReading(CommandSession& session, bool drain);

  NativeHandle wake_ = kNoHandle;  // wakes the I/O thread (an eventfd on POSIX)
  std::mutex sessionsLock;
  bool stopping = false;
  std::list<std::unique_ptr<CommandSession>> sessions;
  std::thread ioThread;
};

// Starts `arguments` hidden and without pipes. When this program runs as root on
// behalf of a desktop user (SUDO_UID or PKEXEC_UID), the command runs as that user,
// with its groups and its own environment (plus this tool's machine variables);
// otherwise as this program. Null when it could not start. The caller owns the handle.
ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments);
// The same with standard output and error appended to `log_file` (made when missing,
// belonging to the user the command runs as). POSIX: the log is opened as that user, and
// what lies at its path but is no regular file (a link included) is replaced, not followed.
ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments, const std::string& log_file);
ProcessHandle RunInConsoleSession(const std::vector<std::wstring>& arguments);

// Waits until `process` and every process of its group have ended, checking every
// poll_interval_ms, for at most budget_ms (negative: no limit), then kills whatever
// is left of the group and releases the handle. Returns at once for a null handle.
inline constexpr int kTreePollIntervalMs = 200;
void WaitForProcessTree(ProcessHandle process, int32_t budget_ms, int poll_interval_ms = kTreePollIntervalMs);
// The same, checking every 100 ms, and ending the tree as soon as `cancelled` answers
// true. False when the budget ran out or the wait was cancelled.
bool WaitForProcessTree(ProcessHandle process, int32_t budget_ms, const std::function<bool()>& cancelled);

}  // namespace vantrel::command_interaction
