/*
 * Probes and reserves loopback TCP ports as on POSIX, with a socket wrapper that also starts and
 * stops Winsock around each use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/loopback.h"

namespace vantrel::platform {
namespace {

// Winsock is started for as long as the socket lives (WSAStartup counts its callers).
class Socket {
 public:
  Socket() {
    WSADATA data;
    // When Winsock does not start, no socket is made, and socket_ stays invalid so callers bail
    // out.
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (started_)
      socket_ = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  }
  ~Socket() {
    // The socket is closed before WSACleanup, which comes last to match this object's WSAStartup.
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    if (started_) ::WSACleanup();
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

bool LoopbackPortInUse(int port) {
  // Ports outside 1..65535 are reported free without touching Winsock.
  if (port <= 0 || port > 65535) return false;
  Socket socket;
  if (socket.get() == INVALID_SOCKET) return false;
  const sockaddr_in address = LoopbackAddress(port);
  return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int FreeLoopbackPort() {
  Socket socket;
  if (socket.get() == INVALID_SOCKET) return 0;
  sockaddr_in address = LoopbackAddress(0);
  int length = sizeof address;
  // Binding port 0 lets the system choose; getsockname fills address with the chosen port in
  // network order, hence ntohs.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace vantrel::platform
