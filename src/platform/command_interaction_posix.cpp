// CommandInteractor on POSIX: pipes, a poll() I/O thread woken through an eventfd.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/command_interaction.h"
#include "platform/spawn_posix.h"
#include "platform/text.h"

namespace vantrel::command_interaction {

namespace {

// The descriptor a native handle holds on POSIX.
int Fd(NativeHandle handle) { return static_cast<int>(handle); }

// One read per readiness takes at most this much; more waits for the next poll round.
constexpr size_t kReadChunkBytes = 4096;

void CloseDescriptor(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

}  // namespace

CommandInteractor::CommandInteractor() {
  // Non-blocking, so draining it in IoLoop never stalls.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  ioThread = std::thread([this] { IoLoop(); });
}
CommandInteractor::~CommandInteractor() {
  // Sessions close first, while the I/O thread still runs: CloseCommand waits for output_ended_,
  // which only that thread sets.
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

// Wakes before IoLoop reads the eventfd merge into one count, which is enough since each round
// rebuilds the poll list.
void CommandInteractor::Wake() {
  uint64_t one = 1;
  (void)!::write(Fd(wake_), &one, sizeof one);
}

CommandSession* CommandInteractor::RunCommand(const std::string& application,
                                              const std::vector<std::string>& arguments) {
  int input[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* descriptor : {&input[0], &input[1], &output_pipe[0], &output_pipe[1]})
      CloseDescriptor(*descriptor);
  };
  // Close-on-exec keeps the pipes out of other started programs; the read end is non-blocking so
  // ReadChunk gets EAGAIN instead of stalling the I/O thread.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output_pipe, O_CLOEXEC) != 0 ||
      ::fcntl(output_pipe[0], F_SETFL, O_NONBLOCK) != 0) {
    close_all();
    return nullptr;
  }
  SpawnRequest request;
  request.application = application;
  request.arguments = arguments;
  request.user = ConsoleUserIdentity();  // Ollama's and the chat client's commands are the user's
  if (hidden()) {
    request.input = input[0];
    request.output = request.error = output_pipe[1];
  } else {
    request.input = request.output = request.error = kInheritDescriptor;
  }
  ProcessHandle started = SpawnProcess(request);
  if (!started) {
    close_all();
    return nullptr;
  }
  // The child holds its ends now; without the parent's copies the output ends when
  // the command and everything it started have closed it.
  CloseDescriptor(input[0]);
  CloseDescriptor(output_pipe[1]);

  auto session = std::make_unique<CommandSession>();
  session->process = std::move(started);
  session->inputWrite = input[1];
  session->outputRead = output_pipe[0];
  CommandSession* result = session.get();
  {
    std::lock_guard lock(sessionsLock);
    sessions.push_back(std::move(session));
  }
  // Without a wake, poll would keep waiting on the old descriptor list and the new command's
  // output would not be read.
  Wake();
  return result;
}

void CommandInteractor::IoLoop() {
  std::vector<pollfd> watched;
  std::vector<CommandSession*> readers;
  while (true) {
    // Slot 0 is always the eventfd; slot i + 1 belongs to readers[i], which the loop after poll
    // relies on.
    watched.assign(1, pollfd{Fd(wake_), POLLIN, 0});
    readers.clear();
    {
      std::lock_guard lock(sessionsLock);
      if (stopping) break;
      for (auto& session : sessions) {
        if (session->outputRead < 0) continue;
        if (session->close_requested_) {
          // Closed here, on the polling thread, so no read end is closed while poll watches it.
          EndReading(*session, /*drain=*/true);
          continue;
        }
        watched.push_back(pollfd{Fd(session->outputRead), POLLIN, 0});
        readers.push_back(session.get());
      }
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;  // EINTR
    if (watched[0].revents) {
      uint64_t count;
      (void)!::read(Fd(wake_), &count, sizeof count);
    }
    // The raw pointers in readers stay valid outside the lock: sessions are freed only after this
    // thread is joined.
    for (size_t i = 0; i < readers.size(); ++i)
      if (watched[i + 1].revents) ReadChunk(*readers[i]);
  }
}

void CommandInteractor::ReadChunk(CommandSession& session) {
  char chunk[kReadChunkBytes];
  // A hang-up with no data reads 0 and ends the output, as does any read error other than EAGAIN
  // or EINTR.
  ssize_t got = ::read(Fd(session.outputRead), chunk, sizeof chunk);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    EndReading(session, /*drain=*/false);
    return;
  }
  try {
    std::lock_guard lock(session.outputLock);
    session.output.Append(std::string_view(chunk, static_cast<size_t>(got)));
  } catch (const std::bad_alloc&) {
    EndReading(session, /*drain=*/false);
    return;
  }
  // Set only after the bytes are in the queue, so a woken consumer finds them.
  session.dataEvent.Set();
}

// Closes the read end; with `drain`, first takes the bytes already in the pipe.
void CommandInteractor::EndReading(CommandSession& session, bool drain) {
  int pending = 0;
  // FIONREAD counts only bytes already in the pipe, so draining never waits on a writer still
  // alive; 10000 pending bytes are read as 4096, 4096 and 1808.
  if (drain && ::ioctl(Fd(session.outputRead), FIONREAD, &pending) == 0) {
    char chunk[kReadChunkBytes];
    while (pending > 0) {
      ssize_t got = ::read(Fd(session.outputRead), chunk, std::min<size_t>(sizeof chunk, pending));
      if (got <= 0) break;
      try {
        std::lock_guard lock(session.outputLock);
        session.output.Append(std::string_view(chunk, static_cast<size_t>(got)));
      } catch (const std::bad_alloc&) {
        break;
      }
      pending -= static_cast<int>(got);
    }
  }
  CloseNativeHandle(session.outputRead);
  // output_ended_ is set before dataEvent, so a thread woken by dataEvent already sees the end.
  session.output_ended_.Set();
  session.dataEvent.Set();
}

}  // namespace vantrel::command_interaction
