#include "platform/message_pipe.h"

#include <windows.h>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A new instance listens at once: a client that opens it by name is connected by the
// system, without ConnectNamedPipe. Only the first instance may own the name.
HANDLE CreateServerEnd(const std::string& path) {
  return ::CreateNamedPipeW(
      Utf8ToWide(path).c_str(),
      PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 10240, 10240, 0,
      nullptr);
}

}  // namespace

// The server end of a named pipe such as "\\.\pipe\Vantrel"; it never waits for a reader.
MessagePipe::MessagePipe(std::string path) : path_(std::move(path)) {
  HANDLE pipe = CreateServerEnd(path_);
  if (pipe == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(pipe);
  created_ = true;
}

MessagePipe::~MessagePipe() {
  if (created_) ::CloseHandle(Handle(handle_));
}

bool MessagePipe::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!created_ || bytes.empty()) return created_ && bytes.empty();
  HANDLE pipe = Handle(handle_);
  OVERLAPPED overlapped{};
  DWORD written = 0;
  if (::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &overlapped))
    return written == bytes.size();
  DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    // A full pipe: the write does not wait for the reader.
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &written, TRUE);
    return false;
  }
  if (error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
    // The reader left: a new instance listens for the next one.
    ::CloseHandle(pipe);
    HANDLE fresh = CreateServerEnd(path_);
    created_ = fresh != INVALID_HANDLE_VALUE;
    handle_ = created_ ? reinterpret_cast<std::intptr_t>(fresh) : -1;
  }
  return false;  // ERROR_PIPE_LISTENING: no reader yet
}

}  // namespace vantrel::platform
