// CommandSession, and the parts of CommandInteractor every platform shares.
#include "platform/command_interaction.h"

#include "platform/text.h"

namespace vantrel::command_interaction {

// The process is copied under stateLock and waited on outside it, so CloseCommand can reset it
// meanwhile; a closed session answers true at once.
bool CommandSession::WaitForProcess(int timeout_ms) {
  std::shared_ptr<Process> running;
  {
    std::lock_guard lock(stateLock);
    running = process;
  }
  return !running || running->Wait(timeout_ms);
}

ProcessId CommandSession::process_id() const {
  std::lock_guard lock(stateLock);
  return process ? process->id() : 0;
}

uint32_t CommandSession::exitCode() const {
  std::lock_guard lock(stateLock);
  return exitCode_;
}

std::string CommandSession::TakeOutput(size_t max_bytes) {
  std::lock_guard lock(outputLock);
  std::string bytes = output.Take(max_bytes);
  // Once the output ended or the session closed, dataEvent stays set, so waiters never block on a
  // finished session.
  if (output.size() == 0 && !output_ended_.IsSet() && !closedEvent.IsSet()) dataEvent.Reset();
  return bytes;
}

size_t CommandSession::output_capacity() const {
  std::lock_guard lock(outputLock);
  return output.capacity();
}

CommandSession* CommandInteractor::RunCommand(const std::wstring& application,
                                              const std::vector<std::wstring>& arguments) {
  std::vector<std::string> narrow;
  for (const auto& argument : arguments) narrow.push_back(platform::WideToUtf8(argument));
  return RunCommand(platform::WideToUtf8(application), narrow);
}

void CommandInteractor::CloseCommand(CommandSession* session) {
  if (!session) return;
  std::lock_guard closing(session->sessionLock);
  // sessionLock makes a second caller wait for the first close to finish, then return here.
  if (session->closedEvent.IsSet()) return;
  session->dataEvent.Set();

  std::shared_ptr<Process> process;
  {
    std::lock_guard lock(session->stateLock);
    process = session->process;
  }
  if (process) {
    uint32_t code = 0;
    // An ended process keeps its code (0 when none is known); a running one is killed with its
    // group and waited for without limit.
    if (process->Wait(0)) {
      code = process->ExitCode().value_or(0);
    } else {
      process->KillGroup();
      process->Wait(-1);
    }
    std::lock_guard lock(session->stateLock);
    session->exitCode_ = code;
    session->process.reset();
  }
  CloseNativeHandle(session->inputWrite);

  // The I/O thread takes what is left in the pipe and closes its end.
  {
    std::lock_guard lock(sessionsLock);
    // Set under sessionsLock, which IoLoop holds while reading it.
    session->close_requested_ = true;
  }
  Wake();
  // Returns only after the I/O thread has drained and closed the pipe, so a closed session's
  // output is complete.
  session->output_ended_.Wait(-1);
  session->closedEvent.Set();
}

}  // namespace vantrel::command_interaction
