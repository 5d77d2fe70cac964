// CommandInteractor on Windows: a named pipe per command for its output (read with
// overlapped I/O), an anonymous pipe for its input, and one I/O thread that waits on
// every pending read and on a wake event.
#include <windows.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/command_interaction.h"
#include "platform/command_line_win.h"
#include "platform/handle_win.h"
#include "platform/spawn_win.h"
#include "platform/text.h"

namespace vantrel::command_interaction {

using platform::BuildCommandLine;
using platform::Utf8ToWide;
using platform::WideToUtf8;
using platform::WinHandle;

namespace {

constexpr DWORD kReadChunkBytes = 4096;

HANDLE Handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// The parent's overlapped read end and the child's inheritable write end of one
// command's output (standard output and standard error share it).
bool MakeOutputPipe(WinHandle& read_end, WinHandle& write_end) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\vantrel-command-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1));
  read_end.reset(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kReadChunkBytes, kReadChunkBytes, 0,
      nullptr));
  if (!read_end) return false;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  write_end.reset(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(write_end);
}

// One overlapped read in flight per command, owned by the I/O thread.
struct PendingRead {
  WinHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  char buffer[kReadChunkBytes];
  bool in_flight = false;
};

}  // namespace

CommandInteractor::CommandInteractor() {
  HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake) throw std::runtime_error("CreateEventW failed");
  wake_ = Native(wake);
  ioThread = std::thread([this] { IoLoop(); });
}

CommandInteractor::~CommandInteractor() {
  for (auto& session : sessions) CloseCommand(session.get());
  {
    std::lock_guard lock(sessionsLock);
    stopping = true;
  }
  Wake();
  if (ioThread.joinable()) ioThread.join();
  for (auto& session : sessions) CloseNativeHandle(session->outputRead);
  sessions.clear();
  CloseNativeHandle(wake_);
}

void CommandInteractor::Wake() { ::SetEvent(Handle(wake_)); }

CommandSession* CommandInteractor::RunCommand(const std::string& application,
                                              const std::vector<std::string>& arguments) {
  WinHandle output_read, output_write, input_read, input_write;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, &inherit, 0)) return nullptr;
  input_read.reset(in_read);
  input_write.reset(in_write);
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);  // the parent's end stays here
  if (!MakeOutputPipe(output_read, output_write)) return nullptr;

  SpawnRequest request;
  request.application = application;
  request.arguments = arguments;
  if (hidden()) {
    request.input = input_read.get();
    request.output = request.error = output_write.get();
  } else {
    request.input = ::GetStdHandle(STD_INPUT_HANDLE);
    request.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    request.error = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  ProcessHandle started = SpawnProcess(request);
  if (!started) return nullptr;
  // The child holds its ends now; without the parent's copies the output ends when
  // the command and everything it started have closed it.
  input_read.reset();
  output_write.reset();

  auto session = std::make_unique<CommandSession>();
  session->process = std::move(started);
  session->inputWrite = Native(input_write.release());
  session->outputRead = Native(output_read.release());
  CommandSession* result = session.get();
  {
    std::lock_guard lock(sessionsLock);
    sessions.push_back(std::move(session));
  }
  Wake();
  return result;
}

// Keeps one overlapped read pending per open command and waits on all of them and on
// the wake event (at most MAXIMUM_WAIT_OBJECTS - 1 commands are read at a time; the
// others wait for a free slot).
void CommandInteractor::IoLoop() {
  std::map<CommandSession*, PendingRead> reads;
  std::vector<HANDLE> events;
  std::vector<CommandSession*> readers;
  while (true) {
    events.assign(1, Handle(wake_));
    readers.clear();
    {
      std::lock_guard lock(sessionsLock);
      if (stopping) break;
      for (auto& session : sessions) {
        if (session->outputRead == kNoHandle) continue;
        CommandSession* key = session.get();
        if (session->close_requested_) {
          auto it = reads.find(key);
          if (it != reads.end() && it->second.in_flight) {
            // What the pending read already got still counts.
            DWORD got = 0;
            ::CancelIoEx(Handle(session->outputRead), &it->second.overlapped);
            if (::GetOverlappedResult(Handle(session->outputRead), &it->second.overlapped, &got, TRUE) &&
                got > 0) {
              std::lock_guard output(session->outputLock);
              session->output.Append(std::string_view(it->second.buffer, got));
            }
          }
          reads.erase(key);
          EndReading(*session, /*drain=*/true);
          continue;
        }
        if (events.size() >= MAXIMUM_WAIT_OBJECTS) continue;
        PendingRead& read = reads[key];
        if (!read.in_flight) {
          read.overlapped = OVERLAPPED{};
          read.overlapped.hEvent = read.event.get();
          ::ResetEvent(read.event.get());
          if (!::ReadFile(Handle(session->outputRead), read.buffer, kReadChunkBytes, nullptr,
                          &read.overlapped) &&
              ::GetLastError() != ERROR_IO_PENDING) {
            reads.erase(key);
            EndReading(*session, /*drain=*/false);
            continue;
          }
          read.in_flight = true;
        }
        events.push_back(read.event.get());
        readers.push_back(key);
      }
    }
    DWORD which = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 || which >= WAIT_OBJECT_0 + events.size()) continue;
    CommandSession* session = readers[which - WAIT_OBJECT_0 - 1];
    PendingRead& read = reads[session];
    read.in_flight = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(Handle(session->outputRead), &read.overlapped, &got, FALSE) || got == 0) {
      std::lock_guard lock(sessionsLock);
      reads.erase(session);
      EndReading(*session, /*drain=*/false);
      continue;
    }
    try {
      std::lock_guard lock(session->outputLock);
      session->output.Append(std::string_view(read.buffer, got));
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(sessionsLock);
      reads.erase(session);
      EndReading(*session, /*drain=*/false);
      continue;
    }
    session->dataEvent.Set();
  }
  // Reads still in flight end before their buffers go.
  std::lock_guard lock(sessionsLock);
  for (auto& [session, read] : reads) {
    if (!read.in_flight || session->outputRead == kNoHandle) continue;
    DWORD got = 0;
    ::CancelIoEx(Handle(session->outputRead), &read.overlapped);
    ::GetOverlappedResult(Handle(session->outputRead), &read.overlapped, &got, TRUE);
  }
}

void CommandInteractor::ReadChunk(CommandSession& session) {
  // Reads complete in IoLoop; nothing is read synchronously on Windows.
  (void)session;
}

// Closes the read end; with `drain`, first takes the bytes already in the pipe.
void CommandInteractor::EndReading(CommandSession& session, bool drain) {
  HANDLE pipe = Handle(session.outputRead);
  DWORD pending = 0;
  while (drain && ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &pending, nullptr) && pending > 0) {
    char chunk[kReadChunkBytes];
    OVERLAPPED overlapped{};
    WinHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    overlapped.hEvent = done.get();
    DWORD got = 0;
    if (!::ReadFile(pipe, chunk, std::min<DWORD>(sizeof chunk, pending), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      break;
    if (!::GetOverlappedResult(pipe, &overlapped, &got, TRUE) || got == 0) break;
    try {
      std::lock_guard lock(session.outputLock);
      session.output.Append(std::string_view(chunk, got));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  CloseNativeHandle(session.outputRead);
  session.output_ended_.Set();
  session.dataEvent.Set();
}

}  // namespace vantrel::command_interaction
