#pragma once
// A child process started by this program, and the handle its owner holds.
// POSIX: every child leads a process group of its own, which stands for the job of
// the process and everything it starts; killing the process kills that group.
// The owner of a handle reaps the child; a handle dropped while the child still
// runs leaves the child running and reaps it in the background when it ends.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel::command_interaction {

// A process id of the system (a pid on POSIX, a process id on Windows).
using ProcessId = std::int64_t;
// A handle of the system kept as a number: a descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

class Process {
 public:
  Process(ProcessId id, NativeHandle wait_handle) : id_(id), wait_handle_(wait_handle) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The process id, which is also the id of its process group.
  ProcessId id() const { return id_; }
  // True once the process has ended (it is reaped then); false when timeout_ms
  // passed first. -1 waits without limit, 0 only looks. Safe from several threads.
  bool Wait(int timeout_ms);
  // The exit code once the process has ended: its status, or 128 + the signal that
  // ended it.
  std::optional<uint32_t> ExitCode() const;
  // SIGKILL to the process's group.
  void KillGroup();

 private:
  bool Reap();
  const ProcessId id_;
  const NativeHandle wait_handle_;  // what Wait blocks on; kNoHandle: Wait polls
  mutable std::mutex mutex_;
  std::optional<uint32_t> exit_code_;
};

using ProcessHandle = std::unique_ptr<Process>;

// Closes a handle of the system (unless it is kNoHandle) and sets it to kNoHandle.
void CloseNativeHandle(NativeHandle& handle);

}  // namespace vantrel::command_interaction
