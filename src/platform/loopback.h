#pragma once
// Ports on the loopback address (127.0.0.1).
namespace vantrel::platform {

// True when something accepts connections on the port.
bool LoopbackPortInUse(int port);
// A port that nothing listens on now (chosen by the system); 0 when none could be had.
int FreeLoopbackPort();

}  // namespace vantrel::platform
