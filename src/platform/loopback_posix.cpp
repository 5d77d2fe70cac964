/*
 * Probes and reserves loopback TCP ports with a short-lived IPv4 socket, whose descriptor closes
 * when the function returns.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of programs this process starts; a negative fd means
  // creation failed.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

bool LoopbackPortInUse(int port) {
  // Out-of-range ports count as free without any socket work.
  if (port <= 0 || port > 65535) return false;
  Socket socket;
  if (socket.fd() < 0) return false;
  const sockaddr_in address = LoopbackAddress(port);
  // Only a completed connection counts as in use; a refused or failed connect gives false.
  return ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int FreeLoopbackPort() {
  Socket socket;
  if (socket.fd() < 0) return 0;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  // Port 0 lets the system pick; getsockname reads the picked port back. The socket closes on
  // return, so a later bind elsewhere may take the port.
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace vantrel::platform
