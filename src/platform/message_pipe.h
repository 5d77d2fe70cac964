#pragma once
// The server end of a local one-way message pipe that never waits for a reader.
// POSIX: a FIFO at the given path, made at construction. While no reader holds it,
// each write first tries to open it without blocking (failing at once without a
// reader); once open it stays open. A write to a reader that has gone fails and the
// next write tries to open again. Writes never block: a full pipe fails the write.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel::platform {

class MessagePipe {
 public:
  explicit MessagePipe(std::string path);
  ~MessagePipe();
  MessagePipe(const MessagePipe&) = delete;
  MessagePipe& operator=(const MessagePipe&) = delete;

  bool created() const { return created_; }
  const std::string& path() const { return path_; }
  // Writes all of `bytes` in one call; false when no reader took them.
  bool Write(std::string_view bytes);

 private:
  std::string path_;
  bool created_ = false;
  std::intptr_t handle_ = -1;  // the open pipe: a descriptor on POSIX, a HANDLE on Windows
  std::mutex mutex_;
};

}  // namespace vantrel::platform
