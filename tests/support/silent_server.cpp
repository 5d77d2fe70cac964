/*
 * Listens on an ephemeral loopback port and never calls accept. Clients complete their connection
 * through the kernel's backlog and then wait forever for a reply.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vantrel::testing {

SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is left at 0 so bind picks a free port; getsockname then writes the chosen port back
  // into address.
  socklen_t length = sizeof address;
  // The backlog of 64 bounds how many hung connections can queue at once.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("silent server");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) ::close(fd_);
}

int SilentServer::WaitingConnections() const {
  // For a listening socket the kernel reports its accept queue's length as "unacked".
  tcp_info info{};
  socklen_t length = sizeof info;
  // Returns -1 when the socket option cannot be read.
  if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  return static_cast<int>(info.tcpi_unacked);
}

std::string SilentServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vantrel::testing
