#pragma once
// The console a command-line program runs in: whether its output is a terminal, and
// interrupts (Ctrl-C, and the system's request to end) turned into a flag.
namespace vantrel::platform {

bool StdoutIsTerminal();

// From now on the first interrupt sets the flag instead of ending the process; a
// second one ends the process at once with exit code 130.
void InstallInterruptFlag();
bool Interrupted();

}  // namespace vantrel::platform
