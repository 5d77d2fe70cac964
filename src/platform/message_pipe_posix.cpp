/*
 * Implements MessagePipe over a FIFO. The constructor makes the FIFO or accepts an existing one,
 * and Write opens it lazily without blocking, opening it again after the reader leaves.
 */
#include "platform/message_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel::platform {

MessagePipe::MessagePipe(std::string path) : path_(std::move(path)) {
  // A reader that leaves must fail the write, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  struct stat st {};
  // A path that exists but is not a FIFO is left alone, and created stays false.
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) return;
  created_ = ::mkfifo(path_.c_str(), 0600) == 0 || (errno == EEXIST && S_ISFIFO(st.st_mode));
}

MessagePipe::~MessagePipe() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool MessagePipe::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!created_) return false;
  if (handle_ < 0) {
    // O_NONBLOCK makes the open fail at once when no reader has the FIFO open.
    handle_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle_ < 0) return false;
  }
  ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
  if (written == static_cast<ssize_t>(bytes.size())) return true;
  // Only EPIPE drops the descriptor; other failures, such as a full pipe, keep it for the next
  // write.
  if (written < 0 && errno == EPIPE) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
  return false;
}

}  // namespace vantrel::platform
