// Child processes on POSIX: fork and exec in a new process group, waiting through
// a pidfd, the console user's identity and waiting for a process group.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/command_interaction.h"
#include "platform/console_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/process_list.h"
#include "platform/spawn_posix.h"
#include "platform/text.h"

// The program's own environment, passed to the child when a request names no user, and scanned by
// EnvironmentOf for the variables it passes on.
extern char** environ;

namespace vantrel::command_interaction {

namespace {

using Clock = std::chrono::steady_clock;

// A pidfd becomes readable when the process ends, so Wait can block in poll on it. Without
// SYS_pidfd_open, or when the call fails, the result is -1 and Wait sleeps in steps of at most 10
// ms instead.
int OpenWaitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// Follows the shell convention: a normal exit gives its own code, and death by a signal gives 128
// plus the signal number, so SIGKILL (9) gives 137. Any other status gives 0.
uint32_t ExitCodeOfStatus(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// Requires a regular file, so a directory with execute permission is never chosen.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that exec runs: the application, or argv[0] searched in PATH.
std::string ResolveProgram(const SpawnRequest& request) {
  // An explicit application is used as given and is not checked here.
  if (!request.application.empty()) return request.application;
  if (request.arguments.empty()) return {};
  const std::string& name = request.arguments[0];
  // An empty name, or a name containing a slash, is returned as it stands, with no PATH search. An
  // empty name makes SpawnProcess fail with ENOENT.
  if (name.empty() || name.find('/') != std::string::npos) return name;
  std::string search_path = platform::GetProcessVariable("PATH");
  if (search_path.empty()) search_path = "/usr/local/bin:/usr/bin:/bin";
  std::istringstream folders(search_path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry means the current folder. With PATH ":/bin" and name "ls", "./ls" is
    // tried before "/bin/ls".
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// The pointers point into `texts`, so `texts` must outlive every use of the result. The trailing
// null ends the array, as exec requires.
std::vector<char*> PointersOf(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Sends errno through the report pipe and ends the child with 127. _exit skips the atexit handlers
// and stdio buffers inherited from the parent.
[[noreturn]] void ReportErrorAndExit(int report) {
  // errno is saved first, because write may change it.
  int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp,
                            const int (&standard)[3], int report, const UserIdentity* user) {
  // Any failure after this point reports errno to the parent and exits. setpgid then makes the
  // child the leader of a new process group whose id is its pid, which KillGroup and WaitForTree
  // rely on.
  auto fail = [report] { ReportErrorAndExit(report); };
  ::setpgid(0, 0);
  // The child inherits the parent's signal mask and SIGPIPE disposition. Both are reset so that
  // the program starts with default signal handling.
  sigset_t all;
  ::sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // kInheritDescriptor leaves a stream as inherited. A descriptor already at its own number only
  // has close-on-exec cleared, since dup2 onto itself would leave the flag set. Any other
  // descriptor is copied into place by dup2, and the copy is not close-on-exec; for example, the
  // /dev/null descriptor opened as 5 becomes 0.
  for (int target = 0; target < 3; ++target) {
    if (standard[target] == kInheritDescriptor) continue;
    if (standard[target] == target ? ::fcntl(target, F_SETFD, 0) < 0 : ::dup2(standard[target], target) < 0)
      fail();
  }
  // Every descriptor above 2 is closed except the report end. The report end is close-on-exec, so
  // a successful exec closes it and the parent reads end-of-file. When report is 3, the first
  // range would be empty, so it is skipped.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, UINT_MAX, 0);
  // The order is required: groups and gid change while the child still has privilege. After setuid
  // drops it, setgroups and setgid would fail.
  if (user) {
    // Raw system calls: the child has one thread, so no other thread needs the change.
    if (::syscall(SYS_setgroups, user->groups.size(), user->groups.data()) != 0 ||
        ::syscall(SYS_setgid, user->gid) != 0 || ::syscall(SYS_setuid, user->uid) != 0)
      fail();
  }
  ::execve(program, argv, envp);
  // Reached only when execve fails; its errno goes to the parent.
  ReportErrorAndExit(report);
}

}  // namespace

// Resets the handle to kNoHandle, so a second call does nothing.
void CloseNativeHandle(NativeHandle& handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
  handle = kNoHandle;
}

// A successful Wait(0) means the child has already been reaped, so only the pidfd needs closing.
Process::~Process() {
  if (Wait(0)) {
    if (wait_handle_ >= 0) ::close(static_cast<int>(wait_handle_));
    return;
  }
  // Still running: it goes on; a background waiter reaps it when it ends.
  if (wait_handle_ >= 0) ::close(static_cast<int>(wait_handle_));
  // The detached thread blocks in waitpid until the child ends and reaps it, so no zombie remains.
  // It captures the pid by value because the object is gone.
  std::thread([pid = id_] { ::waitpid(pid, nullptr, 0); }).detach();
}

// Once exit_code_ is set it never changes, so later calls return at once. WNOHANG makes waitpid
// return 0 while the child runs, which leaves the code empty.
bool Process::Reap() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return true;
  int status = 0;
  pid_t result = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
  if (result == id_)
    exit_code_ = ExitCodeOfStatus(status);
  else if (result < 0 && errno == ECHILD)
    exit_code_ = 0;  // reaped elsewhere: ended, code unknown
  // True when the code is known, whether it came from this call or an earlier one.
  return exit_code_.has_value();
}

// A negative timeout waits without limit, zero checks once, and a positive timeout waits up to
// that many milliseconds. Each round calls Reap, then blocks on the pidfd or sleeps for the
// remaining time.
bool Process::Wait(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (!Reap()) {
    int left_ms = -1;
    if (timeout_ms >= 0) {
      // Rounded up, so that a remainder of 0.4 ms polls for 1 ms instead of giving up before the
      // deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      left_ms = static_cast<int>(left);
    }
    if (wait_handle_ >= 0) {
      // poll's result is ignored: an early return, on EINTR for example, only starts another
      // round, and Reap decides.
      pollfd ended{static_cast<int>(wait_handle_), POLLIN, 0};
      ::poll(&ended, 1, left_ms);
    } else {
      // Without a pidfd the sleep lasts at most 10 ms per round, so the end is seen within about
      // 10 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(left_ms < 0 ? 10 : std::min(left_ms, 10)));
    }
  }
  return true;
}

// Only reports what Reap stored; it never reaps by itself.
std::optional<uint32_t> Process::ExitCode() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// The negative pid signals the whole group. The pid alone is signalled only while the child is not
// yet reaped, because a reaped pid may already belong to another process.
void Process::KillGroup() {
  ::kill(-id_, SIGKILL);
  std::lock_guard lock(mutex_);
  if (!exit_code_) ::kill(id_, SIGKILL);  // in case it left its group
}

// Returns null with errno set: ENOENT when the program is not found, the error of open, pipe2 or
// fork, or the child's errno when the identity change or exec fails.
ProcessHandle SpawnProcess(const SpawnRequest& request) {
  std::string program = ResolveProgram(request);
  if (program.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // With no arguments, argv[0] is the application path.
  std::vector<std::string> arguments = request.arguments;
  if (arguments.empty()) arguments.push_back(request.application);
  std::vector<char*> argv = PointersOf(arguments);
  // With a user, the child gets only that user's prepared environment; otherwise it gets this
  // process's. The pointers stay valid through fork, and the child uses its own copy of them.
  std::vector<char*> envp = request.user ? PointersOf(request.user->environment) : std::vector<char*>{};
  char* const* environment = request.user ? envp.data() : environ;

  // One /dev/null descriptor serves every stream marked kNullDevice, and it is opened only when
  // one is.
  int null_device = -1;
  int standard[3] = {request.input, request.output, request.error};
  for (int& descriptor : standard) {
    if (descriptor != kNullDevice) continue;
    if (null_device < 0) null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_device < 0) return nullptr;
    descriptor = null_device;
  }
  // Both ends are close-on-exec. A successful exec therefore closes the child's write end with
  // nothing written.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (null_device >= 0) ::close(null_device);
    return nullptr;
  }
  const UserIdentity* user = request.user ? &*request.user : nullptr;
  // Between fork and exec the child runs only ExecChild, which never returns.
  pid_t pid = ::fork();
  if (pid == 0) ExecChild(program.c_str(), argv.data(), environment, standard, report[1], user);
  // Saved before the closes below can change errno.
  int fork_error = errno;
  ::close(report[1]);
  // The parent closes its copy; the child holds its own, duplicated onto its standard streams.
  if (null_device >= 0) ::close(null_device);
  if (pid < 0) {
    ::close(report[0]);
    errno = fork_error;
    return nullptr;
  }
  // The read ends in one of two ways: the child writes its errno because the identity change or
  // exec failed (got > 0), or the write end closes on a successful exec (got 0). An interrupted
  // read is retried.
  int exec_error = 0;
  ssize_t got;
  do got = ::read(report[0], &exec_error, sizeof exec_error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // The failed child has exited with 127. waitpid reaps it so no zombie remains, and its errno
  // becomes the caller's.
  if (got > 0) {
    ::waitpid(pid, nullptr, 0);
    errno = exec_error;
    return nullptr;
  }
  // A pidfd of -1 is accepted; Wait then falls back to sleeping.
  return std::make_unique<Process>(pid, OpenWaitDescriptor(pid));
}

namespace {

// The user's login environment: its own basics, the display this program shows
// on, and the machine variables this tool has set.
std::vector<std::string> EnvironmentOf(const passwd& user) {
  // The basics come from the passwd entry, and an empty login shell falls back to /bin/sh. PATH is
  // fixed rather than taken from this process.
  std::vector<std::string> environment = {
      std::string("HOME=") + user.pw_dir, std::string("USER=") + user.pw_name,
      std::string("LOGNAME=") + user.pw_name,
      std::string("SHELL=") + (*user.pw_shell ? user.pw_shell : "/bin/sh"),
      "PATH=/usr/local/bin:/usr/bin:/bin"};
  // The per-user runtime folder is added only when it exists.
  std::string runtime = "/run/user/" + std::to_string(user.pw_uid);
  if (platform::DirectoryExists(runtime)) environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  // Locale and display variables are copied from this process, but only when non-empty.
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY",
                           "XAUTHORITY", "QT_QPA_PLATFORM"}) {
    std::string value = platform::GetProcessVariable(name);
    if (!value.empty()) environment.push_back(std::string(name) + "=" + value);
  }
  // Ollama's own settings given to this run (the machine variables this tool set are
  // among them) and the proxies this tool uses reach the runtime it starts for the user.
  for (char** variable = environ; *variable; ++variable) {
    // Matching entries are copied whole, name and value, in environ's order.
    const std::string_view entry(*variable);
    if (entry.starts_with("OLLAMA_") || entry.starts_with("HTTPS_PROXY=") ||
        entry.starts_with("HTTP_PROXY=") || entry.starts_with("NO_PROXY="))
      environment.emplace_back(*variable);
  }
  // Each line of the machine file that contains '=' and does not start with '#' is appended as is.
  // A missing file adds nothing.
  if (auto machine = platform::ReadWholeFile(platform::MachineEnvironmentFile())) {
    std::istringstream lines(*machine);
    for (std::string line; std::getline(lines, line);)
      if (line.find('=') != std::string::npos && !line.starts_with("#")) environment.push_back(line);
  }
  return environment;
}

// Empty when the lookup fails or finds no entry; an entry that does not fit the 16 KiB buffer also
// gives empty.
std::optional<UserIdentity> IdentityOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  UserIdentity identity{entry.pw_uid, entry.pw_gid, {}, EnvironmentOf(entry)};
  // With too few slots, getgrouplist returns -1 and sets count to the number needed, so the second
  // call gets exactly that size. If it fails again, count becomes 0.
  int count = 64;
  identity.groups.resize(count);
  if (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &count) < 0) {
    identity.groups.resize(count);
    if (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &count) < 0) count = 0;
  }
  identity.groups.resize(count);
  // The primary group is kept at least, so setgroups never gets an empty list.
  if (identity.groups.empty()) identity.groups.push_back(entry.pw_gid);
  return identity;
}

}  // namespace

// Empty when there is no console user, or when that user has no passwd entry.
std::optional<UserIdentity> ConsoleUserIdentity() {
  const std::optional<platform::ConsoleUser> user = platform::ElevatedConsoleUser();
  return user ? IdentityOf(user->uid) : std::nullopt;
}

// Without an identity, request.user stays empty and the process runs as this program's user, with
// its environment.
ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments) {
  SpawnRequest request;
  request.arguments = arguments;
  request.user = ConsoleUserIdentity();
  return SpawnProcess(request);
}

// Returns null when the log cannot be opened; then no process is started.
ProcessHandle RunInConsoleSession(const std::vector<std::string>& arguments, const std::string& log_file) {
  SpawnRequest request;
  request.arguments = arguments;
  request.user = ConsoleUserIdentity();
  int log = -1;
  {
    // The log lies in the user's folder: opened as the user, a link never followed.
    platform::ConsoleUserFileAccess as_user;
    log = platform::OpenOwnRegularFile(log_file, O_WRONLY | O_APPEND, 0644);
  }
  if (log < 0) return nullptr;
  request.output = log;
  request.error = log;
  // The child duplicates the log onto its output and error, so the parent's descriptor is closed
  // whether the spawn succeeded or not.
  ProcessHandle process = SpawnProcess(request);
  ::close(log);
  return process;
}

// Each argument is converted to UTF-8 and the narrow overload is used.
ProcessHandle RunInConsoleSession(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> narrow;
  for (const auto& argument : arguments) narrow.push_back(platform::WideToUtf8(argument));
  return RunInConsoleSession(narrow);
}

namespace {

// Waits as WaitForProcessTree; true when the tree ended by itself.
bool WaitForTree(ProcessHandle process, int32_t budget_ms, int poll_interval_ms,
                 const std::function<bool()>& cancelled) {
  // A null process counts as a tree that ended by itself.
  if (!process) return true;
  // The group id equals the child's pid, because ExecChild made the child the group leader.
  const pid_t group = process->id();
  int64_t left_ms = budget_ms;
  while (true) {
    // Reaps the leader as soon as it ends.
    process->Wait(0);
    if (!ProcessGroupAlive(group)) break;
    if (cancelled && cancelled()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_interval_ms));
    // A negative budget means no limit. Only the sleeps count against the budget: with 1000 ms and
    // a 300 ms interval, the remainder goes 700, 400, 100, -200, so the loop stops after the
    // fourth sleep.
    if (budget_ms >= 0 && (left_ms -= poll_interval_ms) <= 0) break;
  }
  // True only when the group is gone and the leader has been reaped.
  if (!ProcessGroupAlive(group) && process->Wait(0)) return true;
  // SIGKILL takes effect asynchronously: go on until the group is gone (bounded, in
  // case a member hangs in the kernel), signalling again for anything just forked.
  constexpr int kKillChecks = 200;
  constexpr auto kKillCheckInterval = std::chrono::milliseconds(10);
  // The group is killed first, then the leader is waited for without limit.
  process->KillGroup();
  process->Wait(-1);
  // Up to 200 checks, 10 ms apart (about 2 s), signalling the group again each time.
  for (int check = 0; check < kKillChecks && ProcessGroupAlive(group); ++check) {
    std::this_thread::sleep_for(kKillCheckInterval);
    process->KillGroup();
  }
  // False after a kill, whether the group disappeared or the checks ran out.
  return false;
}

}  // namespace

// The result is dropped; callers of this overload only need the tree gone.
void WaitForProcessTree(ProcessHandle process, int32_t budget_ms, int poll_interval_ms) {
  WaitForTree(std::move(process), budget_ms, poll_interval_ms, {});
}

// The cancel check runs about every 100 ms.
bool WaitForProcessTree(ProcessHandle process, int32_t budget_ms, const std::function<bool()>& cancelled) {
  constexpr int kCancelPollMs = 100;
  return WaitForTree(std::move(process), budget_ms, kCancelPollMs, cancelled);
}

}  // namespace vantrel::command_interaction
