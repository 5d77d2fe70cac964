#pragma once
// A loopback TCP port that takes connections (the kernel's backlog completes the
// handshake) and never answers a byte: a host that hangs every request.
#include <string>

namespace vantrel::testing {

class SilentServer {
 public:
  SilentServer();  // aborts the test binary when no socket can be had
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // The connections made and never taken (Linux: the listening socket's accept queue).
  int WaitingConnections() const;
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vantrel::testing
