#pragma once
// Starting a child directly from an argument vector (no shell) in a new process
// group. The child keeps only its three standard descriptors: everything else is
// closed before the program runs.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vantrel::command_interaction {

inline constexpr int kInheritDescriptor = -1;  // the child shares this program's descriptor
inline constexpr int kNullDevice = -2;         // the child gets /dev/null

// Another user for the child, with its groups and a complete environment.
struct UserIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;  // "NAME=value"
};

struct SpawnRequest {
  std::string application;             // the program; empty: arguments[0], searched in PATH
  std::vector<std::string> arguments;  // argv; empty: the application alone
  int input = kNullDevice;
  int output = kNullDevice;
  int error = kNullDevice;
  std::optional<UserIdentity> user;  // none: this program's user and environment
};

// The desktop user this program works for while elevated (console_user.h), with its
// groups and login environment; none when not elevated.
std::optional<UserIdentity> ConsoleUserIdentity();

// The started process, or null with errno set when it could not start (the
// program was not found or could not be executed included).
ProcessHandle SpawnProcess(const SpawnRequest& request);

}  // namespace vantrel::command_interaction
