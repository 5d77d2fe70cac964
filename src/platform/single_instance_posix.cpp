/*
 * Whoever binds the abstract Unix socket first holds the name, and a later bind fails with
 * EADDRINUSE. The holder runs Serve on a listener thread that answers each connection's one-byte
 * request with the raise handler's result. Release wakes that thread through a pipe, joins it and
 * closes the descriptors. AskToRaise is the client side and needs no guard. An abstract name
 * vanishes with its socket, so a crashed holder leaves no stale name.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vantrel::platform {

namespace {

constexpr char kRaiseRequest = 'R';
constexpr char kRaisedReply = 'Y';
constexpr char kNoWindowReply = 'N';

// The user's session: its runtime folder (each login session of a user, and each
// test with a runtime folder of its own, has one), else the user.
std::string SessionKey() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "u" + std::to_string(::getuid());
  // This is 64-bit FNV-1a of the runtime folder path, printed as 16 hex digits. For uid 1000 that
  // gives "1000-" plus the hash, or "u1000" with no runtime folder.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* c = runtime; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(::getuid()) + "-" + text;
}

socklen_t MakeAddress(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string id = "vantrel-" + SessionKey() + "-" + name;
  // Two bytes of sun_path are kept back, one for the abstract name's leading zero byte, and a
  // longer id is cut.
  if (id.size() > sizeof address.sun_path - 2) id.resize(sizeof address.sun_path - 2);
  // Abstract name: a leading zero byte, no file on disk, gone with the process.
  std::memcpy(address.sun_path + 1, id.data(), id.size());
  // Only the used bytes are counted, since every byte within the length belongs to an abstract
  // name, zeros included.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());
}

}  // namespace

struct SingleInstanceGuard::State {
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::thread listener;
  std::mutex handler_mutex;
  RaiseHandler handler;

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char request = 0;
      pollfd in{client, POLLIN, 0};
      // A client gets one second to send its request, so a silent one stalls the loop that long at
      // most. Anything but 'R' is closed unanswered.
      if (::poll(&in, 1, 1000) > 0 && ::read(client, &request, 1) == 1 && request == kRaiseRequest) {
        bool raised = false;
        {
          // The handler runs under the mutex, so SetRaiseHandler waits while a raise is under way.
          std::lock_guard lock(handler_mutex);
          if (handler) raised = handler();
        }
        char reply = raised ? kRaisedReply : kNoWindowReply;
        (void)::write(client, &reply, 1);
      }
      ::close(client);
    }
  }
};

SingleInstanceGuard::SingleInstanceGuard(std::string name) : name_(std::move(name)) {}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

SingleInstanceGuard::Outcome SingleInstanceGuard::Acquire() {
  if (state_) return Outcome::kFirst;
  auto state = std::make_shared<State>();
  state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0) return Outcome::kFailed;
  sockaddr_un address;
  socklen_t length = MakeAddress(name_, address);
  if (::bind(state->listen_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    int error = errno;
    ::close(state->listen_fd);
    return error == EADDRINUSE ? Outcome::kAlreadyRunning : Outcome::kFailed;
  }
  if (::listen(state->listen_fd, 8) != 0 || ::pipe2(state->wake_pipe, O_CLOEXEC) != 0) {
    ::close(state->listen_fd);
    return Outcome::kFailed;
  }
  // The thread holds a raw pointer, which stays valid because Release joins the thread before
  // dropping the state.
  state->listener = std::thread([raw = state.get()] { raw->Serve(); });
  state_ = std::move(state);
  return Outcome::kFirst;
}

void SingleInstanceGuard::Release() {
  if (!state_) return;
  char wake = 1;
  (void)::write(state_->wake_pipe[1], &wake, 1);
  // The join comes before the closes, so Serve never polls a closed descriptor.
  if (state_->listener.joinable()) state_->listener.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_pipe[0]);
  ::close(state_->wake_pipe[1]);
  state_.reset();
}

void SingleInstanceGuard::SetRaiseHandler(RaiseHandler handler) {
  // Ignored unless Acquire returned kFirst, so the handler must be set after acquiring.
  if (!state_) return;
  std::lock_guard lock(state_->handler_mutex);
  state_->handler = std::move(handler);
}

RaiseAnswer SingleInstanceGuard::AskToRaise(const std::string& name, int timeout_ms) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return RaiseAnswer::kNoAnswer;
  sockaddr_un address;
  socklen_t length = MakeAddress(name, address);
  RaiseAnswer answer = RaiseAnswer::kNoAnswer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::write(fd, &kRaiseRequest, 1) == 1) {
    pollfd in{fd, POLLIN, 0};
    char reply = 0;
    // Only the reply wait is bounded by timeout_ms, and any reply other than 'Y' counts as no
    // window.
    if (::poll(&in, 1, timeout_ms) > 0 && ::read(fd, &reply, 1) == 1)
      answer = reply == kRaisedReply ? RaiseAnswer::kRaised : RaiseAnswer::kNoWindow;
  }
  ::close(fd);
  return answer;
}

}  // namespace vantrel::platform
