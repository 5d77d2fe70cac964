// CommandSession: what every platform shares (the process, the exit code, the output).
#include "platform/command_interaction.h"

namespace vantrel::command_interaction {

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
  if (output.size() == 0 && !output_ended_.IsSet() && !closedEvent.IsSet()) dataEvent.Reset();
  return bytes;
}

size_t CommandSession::output_capacity() const {
  std::lock_guard lock(outputLock);
  return output.capacity();
}

}  // namespace vantrel::command_interaction
