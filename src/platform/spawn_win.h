#pragma once
// Windows only: starting a child directly from an argument vector (no shell), hidden
// (no console window), in a job object of its own that stands for its process tree.
// The child inherits only the standard handles it is given.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace vantrel::command_interaction {

struct SpawnRequest {
  std::string application;             // the program; empty: arguments[0], searched in PATH
  std::vector<std::string> arguments;  // argv; empty: the application alone
  HANDLE input = nullptr;              // nullptr: the NUL device
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  HANDLE user_token = nullptr;  // another user (CreateProcessAsUserW); nullptr: this one
  void* environment = nullptr;  // a Unicode environment block; nullptr: this program's
};

// The started process, or null with the Windows error in GetLastError.
ProcessHandle SpawnProcess(const SpawnRequest& request);

// The job object of a process started here while its Process object lives; nullptr for
// any other process.
HANDLE JobOfProcess(ProcessId id);

}  // namespace vantrel::command_interaction
