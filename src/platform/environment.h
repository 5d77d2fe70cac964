#pragma once
// Machine environment variables: what later programs started by the tool (and,
// on POSIX, the user's session through systemd's environment.d) see.
// POSIX: "<roaming config>/environment.d/vantrel.conf", one KEY=VALUE line each,
// rewritten atomically with other lines kept, plus setenv in this process.
#include <optional>
#include <string>

namespace vantrel::platform {

// A name of letters, digits and '_' that does not start with a digit.
bool IsValidVariableName(const std::string& name);

bool SetMachineVariable(const std::string& name, const std::string& value);
std::optional<std::string> ReadMachineVariable(const std::string& name);
std::string MachineEnvironmentFile();
std::string GetProcessVariable(const std::string& name);  // empty when unset
// Sets a variable of this process only (inherited by programs started afterwards).
bool SetProcessVariable(const std::string& name, const std::string& value);
bool UnsetProcessVariable(const std::string& name);

}  // namespace vantrel::platform
