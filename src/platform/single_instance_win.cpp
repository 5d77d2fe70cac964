/*
 * Keeps one instance per name on Windows. A named mutex whose creation reports
 * ERROR_ALREADY_EXISTS tells a later instance that a first one holds the name. The first instance
 * runs Serve on a listener thread, which offers pipe instances in turn and passes each connected
 * client to Answer, where one request byte is read and the raise handler's result is sent back.
 * Release sets the stop event so that the thread leaves its wait, and then joins it. AskToRaise is
 * the client: it opens the pipe, writes the request and waits up to timeout_ms for the reply.
 */
#include "platform/single_instance.h"

#include <windows.h>

#include <mutex>
#include <thread>

#include "platform/handle_win.h"
#include "platform/text.h"

namespace vantrel::platform {

namespace {

constexpr char kRaiseRequest = 'R';
constexpr char kRaisedReply = 'Y';
constexpr char kNoWindowReply = 'N';

// The named mutex tells a second instance apart (it exists while the first runs); a
// named pipe of the same name carries the request to raise the window, because the
// main window's class is the toolkit's and FindWindowW cannot name it.
std::wstring PipeName(const std::string& name) { return L"\\\\.\\pipe\\vantrel-raise-" + Utf8ToWide(name); }

}  // namespace

struct SingleInstanceGuard::State {
  WinHandle mutex;
  // Manual-reset, so once set it stays signalled and stops Serve at its next wait.
  WinHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::wstring pipe_name;
  std::thread listener;
  std::mutex handler_mutex;
  RaiseHandler handler;

  static WinHandle NewPipe(const std::wstring& name) {
    // An overlapped byte pipe open to local clients only, with 64-byte buffers. Unlimited
    // instances let a new one be offered while another is being answered.
    return WinHandle(
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                           PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr));
  }

  // One client at a time: an overlapped ConnectNamedPipe raced against the stop event.
  // The next instance is made before a client is answered, so that a later instance
  // always finds the pipe.
  void Serve(WinHandle pipe) {
    WinHandle connected{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    while (pipe) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = connected.get();
      ::ResetEvent(connected.get());
      BOOL ok = ::ConnectNamedPipe(pipe.get(), &overlapped);
      // ERROR_PIPE_CONNECTED, which is also assumed on success, means a client got in before the
      // wait. Any other error skips the answer but still moves on to a new instance.
      DWORD error = ok ? ERROR_PIPE_CONNECTED : ::GetLastError();
      DWORD ignored = 0;
      if (error == ERROR_IO_PENDING) {
        HANDLE events[2] = {connected.get(), stop.get()};
        // On stop or a failed wait, the connect is cancelled and its completion awaited, because
        // the OVERLAPPED lives in this stack frame.
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
          ::CancelIoEx(pipe.get(), &overlapped);
          ::GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
          return;
        }
        error = ::GetOverlappedResult(pipe.get(), &overlapped, &ignored, FALSE) ? ERROR_PIPE_CONNECTED
                                                                                : ::GetLastError();
      }
      // If no new instance can be made, next is empty and the loop ends after this client.
      WinHandle next = NewPipe(pipe_name);
      if (error == ERROR_PIPE_CONNECTED) Answer(pipe.get());
      pipe = std::move(next);
    }
  }

  void Answer(HANDLE pipe) {
    OVERLAPPED overlapped{};
    WinHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    overlapped.hEvent = done.get();
    char request = 0;
    DWORD n = 0;
    if (!::ReadFile(pipe, &request, 1, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING) return;
    // The request must arrive within one second. On timeout the read is cancelled and awaited
    // before the OVERLAPPED leaves scope.
    if (::WaitForSingleObject(done.get(), 1000) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &n, TRUE);
      return;
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &n, FALSE) || n != 1 || request != kRaiseRequest) return;
    bool raised = false;
    {
      std::lock_guard lock(handler_mutex);
      if (handler) raised = handler();
    }
    char reply = raised ? kRaisedReply : kNoWindowReply;
    ::ResetEvent(done.get());
    if (::WriteFile(pipe, &reply, 1, nullptr, &overlapped) || ::GetLastError() == ERROR_IO_PENDING)
      ::GetOverlappedResult(pipe, &overlapped, &n, TRUE);
    ::FlushFileBuffers(pipe);
  }
};

SingleInstanceGuard::SingleInstanceGuard(std::string name) : name_(std::move(name)) {}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

SingleInstanceGuard::Outcome SingleInstanceGuard::Acquire() {
  if (state_) return Outcome::kFirst;
  auto state = std::make_shared<State>();
  state->mutex.reset(::CreateMutexW(nullptr, FALSE, Utf8ToWide(name_).c_str()));
  if (!state->mutex || !state->stop) return Outcome::kFailed;
  // Only this error, read straight after CreateMutexW, tells that another instance made the mutex,
  // since the handle is valid either way. The mutex is never owned: its existence alone marks the
  // name.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return Outcome::kAlreadyRunning;
  state->pipe_name = PipeName(name_);
  // The first pipe instance exists before Acquire returns.
  state->listener =
      std::thread([raw = state.get(), pipe = std::make_shared<WinHandle>(State::NewPipe(state->pipe_name))] {
        raw->Serve(std::move(*pipe));
      });
  state_ = std::move(state);
  return Outcome::kFirst;
}

void SingleInstanceGuard::Release() {
  if (!state_) return;
  ::SetEvent(state_->stop.get());
  // The join comes before the state is dropped, because the thread's raw pointer refers to it.
  if (state_->listener.joinable()) state_->listener.join();
  state_.reset();
}

void SingleInstanceGuard::SetRaiseHandler(RaiseHandler handler) {
  if (!state_) return;
  std::lock_guard lock(state_->handler_mutex);
  state_->handler = std::move(handler);
}

RaiseAnswer SingleInstanceGuard::AskToRaise(const std::string& name, int timeout_ms) {
  std::wstring pipe_name = PipeName(name);
  WinHandle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr));
  // Every instance busy with another client: wait for one within the budget.
  if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY &&
      ::WaitNamedPipeW(pipe_name.c_str(), static_cast<DWORD>(timeout_ms > 0 ? timeout_ms : 1)))
    pipe.reset(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr));
  // Another client may take the freed instance before the second open, which then also ends in
  // kNoAnswer.
  if (!pipe) return RaiseAnswer::kNoAnswer;
  // The first instance may bring its window to the front only when this one allows it.
  ::AllowSetForegroundWindow(ASFW_ANY);
  WinHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  DWORD n = 0;
  if (!::WriteFile(pipe.get(), &kRaiseRequest, 1, nullptr, &overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING)
    return RaiseAnswer::kNoAnswer;
  // The one-byte write waits without a limit, and only the reply wait below honours timeout_ms.
  if (!::GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE) || n != 1) return RaiseAnswer::kNoAnswer;
  char reply = 0;
  ::ResetEvent(done.get());
  if (!::ReadFile(pipe.get(), &reply, 1, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING)
    return RaiseAnswer::kNoAnswer;
  if (::WaitForSingleObject(done.get(), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe.get(), &overlapped);
    ::GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE);
    return RaiseAnswer::kNoAnswer;
  }
  if (!::GetOverlappedResult(pipe.get(), &overlapped, &n, FALSE) || n != 1) return RaiseAnswer::kNoAnswer;
  return reply == kRaisedReply ? RaiseAnswer::kRaised : RaiseAnswer::kNoWindow;
}

}  // namespace vantrel::platform
