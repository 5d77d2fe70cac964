#pragma once
// Shared helpers of the process tests.
#include <sys/types.h>

#include <set>
#include <string>

namespace vantrel::testing {

// The helper child program (test_child.cpp) in the build tree.
std::string ChildProgram();
// True while `pid` exists and has not ended (a zombie counts as ended).
bool ProcessRunning(pid_t pid);
// True while `pid` exists at all, zombies included.
bool ProcessExists(pid_t pid);
// Waits up to timeout_ms for `pid` to end; true when it has.
bool WaitUntilEnded(pid_t pid, int timeout_ms);
// The descriptors open in this process right now.
std::set<int> OpenDescriptors();

}  // namespace vantrel::testing
