#pragma once
// Opening documents and programs the way the desktop does, and diagnostics.
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// Opens a URL in the user's browser (xdg-open on POSIX); false when it could not start.
bool OpenUrl(const std::string& url);
// Starts a program detached from this process (own session, no inherited
// descriptors, output discarded); false when it could not start. Elevated for a
// desktop user (console_user.h), it runs as that user, in that user's environment.
bool SpawnDetached(const std::vector<std::string>& argv);

// Lets `program` accept inbound connections (TCP and UDP) under the firewall rule
// `rule_name`, without waiting for it. Windows: netsh's advfirewall rule, elevated;
// POSIX: nothing (the programs the tool starts listen on loopback only).
void AllowThroughFirewall(const std::string& rule_name, const std::string& program);

// Diagnostic output (the debugger output on Windows, standard error on POSIX).
void DebugOutput(std::string_view text);

}  // namespace vantrel::platform
