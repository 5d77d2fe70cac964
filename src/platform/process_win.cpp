#include "platform/process.h"

#include <windows.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "platform/command_interaction.h"
#include "platform/command_line_win.h"
#include "platform/handle_win.h"
#include "platform/process_list.h"
#include "platform/spawn_win.h"
#include "platform/text.h"

namespace vantrel::command_interaction {

using platform::BuildCommandLine;
using platform::Utf8ToWide;
using platform::WideToUtf8;
using platform::WinHandle;

namespace {

// The job object of every live Process started here: Process itself holds only the id
// and the process handle, so its job is found by id.
class JobTable {
 public:
  static JobTable& Instance() {
    static JobTable table;
    return table;
  }
  void Add(ProcessId id, HANDLE job) {
    std::lock_guard lock(mutex_);
    jobs_[id] = job;
  }
  HANDLE Find(ProcessId id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
  }
  void Close(ProcessId id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    ::CloseHandle(it->second);
    jobs_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<ProcessId, HANDLE> jobs_;
};

HANDLE Handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// An inheritable handle of the NUL device for a standard stream the caller left empty.
WinHandle NullDevice(bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return WinHandle(::CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

void CloseNativeHandle(NativeHandle& handle) {
  if (handle != kNoHandle) ::CloseHandle(Handle(handle));
  handle = kNoHandle;
}

HANDLE JobOfProcess(ProcessId id) { return JobTable::Instance().Find(id); }

Process::~Process() {
  JobTable::Instance().Close(id_);
  if (wait_handle_ != kNoHandle) ::CloseHandle(Handle(wait_handle_));
}

bool Process::Reap() {
  DWORD code = 0;
  if (!::GetExitCodeProcess(Handle(wait_handle_), &code) || code == STILL_ACTIVE) {
    // STILL_ACTIVE may also be a real exit code: the handle's state decides.
    if (::WaitForSingleObject(Handle(wait_handle_), 0) != WAIT_OBJECT_0) return false;
  }
  exit_code_ = code;
  return true;
}

bool Process::Wait(int timeout_ms) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return true;
  }
  DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (::WaitForSingleObject(Handle(wait_handle_), limit) != WAIT_OBJECT_0) return false;
  std::lock_guard lock(mutex_);
  return exit_code_ || Reap();
}

std::optional<uint32_t> Process::ExitCode() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// Ends the process and everything it started: the whole job, else the process alone.
void Process::KillGroup() {
  HANDLE job = JobTable::Instance().Find(id_);
  if (!job || !::TerminateJobObject(job, 1)) ::TerminateProcess(Handle(wait_handle_), 1);
}

ProcessHandle SpawnProcess(const SpawnRequest& request) {
  std::vector<std::string> argv = request.arguments;
  if (argv.empty()) argv.push_back(request.application);
  std::wstring command_line = BuildCommandLine(argv);
  std::wstring application = Utf8ToWide(request.application);

  WinHandle null_input, null_output;
  HANDLE streams[3] = {request.input, request.output, request.error};
  if (!streams[0]) streams[0] = (null_input = NullDevice(false)).get();
  if (!streams[1] || !streams[2]) null_output = NullDevice(true);
  if (!streams[1]) streams[1] = null_output.get();
  if (!streams[2]) streams[2] = null_output.get();
  for (HANDLE stream : streams) ::SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // Only the standard handles are inherited, not every inheritable handle of the program.
  // The list names each handle once (a repeated one makes CreateProcess fail), whichever
  // of the three streams share a handle.
  HANDLE inherit[3] = {};
  DWORD inherit_count = 0;
  for (HANDLE stream : streams)
    if (std::find(inherit, inherit + inherit_count, stream) == inherit + inherit_count)
      inherit[inherit_count++] = stream;
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes_buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_buffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                              inherit_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = streams[0];
  startup.StartupInfo.hStdOutput = streams[1];
  startup.StartupInfo.hStdError = streams[2];
  startup.lpAttributeList = attributes;
  DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION info{};
  const wchar_t* program = application.empty() ? nullptr : application.c_str();
  BOOL started =
      request.user_token
          ? ::CreateProcessAsUserW(request.user_token, program, command_line.data(), nullptr, nullptr, TRUE,
                                   flags, request.environment, nullptr, &startup.StartupInfo, &info)
          : ::CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, flags, request.environment,
                             nullptr, &startup.StartupInfo, &info);
  DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) {
    ::SetLastError(error);
    return nullptr;
  }
  // The job is the process tree: everything the child starts joins it.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job && !::AssignProcessToJobObject(job, info.hProcess)) {
    ::CloseHandle(job);
    job = nullptr;
  }
  auto id = static_cast<ProcessId>(info.dwProcessId);
  if (job) JobTable::Instance().Add(id, job);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  return std::make_unique<Process>(id, reinterpret_cast<NativeHandle>(info.hProcess));
}

namespace {

// The user of the console session when this program runs as a service (as SYSTEM):
// their token and environment. None otherwise: the program's own user then starts it.
struct ConsoleUser {
  WinHandle token;
  void* environment = nullptr;
  ~ConsoleUser() {
    if (environment) ::DestroyEnvironmentBlock(environment);
  }
};

std::unique_ptr<ConsoleUser> ConsoleSessionUser() {
  DWORD session = ::WTSGetActiveConsoleSessionId();
  DWORD own_session = 0;
  if (session == 0xFFFFFFFF || !::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session) ||
      own_session == session)
    return nullptr;
  HANDLE token = nullptr;
  if (!::WTSQueryUserToken(session, &token)) return nullptr;
  auto user = std::make_unique<ConsoleUser>();
  user->token.reset(token);
  if (!::CreateEnvironmentBlock(&user->environment, token, FALSE)) user->environment = nullptr;
  return user;
}

}  // namespace

ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments) {
  return RunInConsoleSession(arguments, std::string());
}

// The same, with its output and errors appended to log_file (none when empty).
ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments, const std::string& log_file) {
  if (arguments.empty()) return nullptr;
  SpawnRequest request;
  request.arguments = arguments;
  request.application = arguments.front();
  // A bare program name is searched in PATH by CreateProcessW itself.
  if (request.application.find_first_of("\\/") == std::string::npos) request.application.clear();
  auto user = ConsoleSessionUser();
  if (user) {
    request.user_token = user->token.get();
    request.environment = user->environment;
  }
  WinHandle log;
  if (!log_file.empty()) {
    log.reset(::CreateFileW(Utf8ToWide(log_file).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) return nullptr;
    request.output = request.error = log.get();
  }
  return SpawnProcess(request);
}

ProcessHandle RunInConsoleSession(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> narrow;
  for (const auto& argument : arguments) narrow.push_back(WideToUtf8(argument));
  return RunInConsoleSession(narrow);
}

namespace {

// Waits as WaitForProcessTree; true when the tree ended by itself.
bool WaitForTree(ProcessHandle process, int32_t budget_ms, int poll_interval_ms,
                 const std::function<bool()>& cancelled) {
  if (!process) return true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(budget_ms < 0 ? 0 : budget_ms);
  const ProcessId id = process->id();
  for (;;) {
    if (process->Wait(0) && !ProcessGroupAlive(id)) return true;
    if (cancelled && cancelled()) break;
    if (budget_ms >= 0 && Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_interval_ms));
  }
  process->KillGroup();
  process->Wait(-1);
  return false;
}

}  // namespace

void WaitForProcessTree(ProcessHandle process, int32_t budget_ms, int poll_interval_ms) {
  WaitForTree(std::move(process), budget_ms, poll_interval_ms, {});
}

bool WaitForProcessTree(ProcessHandle process, int32_t budget_ms, const std::function<bool()>& cancelled) {
  constexpr int kCancelPollMs = 100;
  return WaitForTree(std::move(process), budget_ms, kCancelPollMs, cancelled);
}

}  // namespace vantrel::command_interaction
