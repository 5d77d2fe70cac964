// The Windows back end of the process runner, the command interactor and the process
// list, with real processes: the helper child program test_child_win.cpp, its copies under
// other names and the children it starts (under Wine in CI). The job object of a command
// stands for its tree, as the process group does on POSIX.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/command_interaction.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process_list.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace vantrel::command_interaction {
namespace {

using Clock = std::chrono::steady_clock;

std::string ChildProgram() { return platform::ExecutableFolder() + "\\vantrel_test_child.exe"; }

std::vector<std::string> Child(std::vector<std::string> actions) {
  actions.insert(actions.begin(), ChildProgram());
  return actions;
}

// True once the process `id` has ended (or no longer exists) within timeout_ms.
bool Ended(ProcessId id, int timeout_ms) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!process) return true;
  bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(platform::Utf8ToWide(a), platform::Utf8ToWide(b), error);
}

// The handles open in this process: the values that name one (Wine's
// GetProcessHandleCount answers 0; the values it gives out are small multiples of 4).
DWORD OpenHandles() {
  DWORD count = 0, flags = 0;
  for (uintptr_t value = 4; value < (1u << 16); value += 4)
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  return count;
}

std::string RunToEnd(CommandSession* session) {
  EXPECT_TRUE(session->WaitForProcess(-1));
  while (!session->output_ended()) session->dataEvent.Wait(100);
  return session->TakeOutput();
}

std::string Pattern(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

std::vector<ProcessId> Ids(const std::string& text) {
  std::vector<ProcessId> ids;
  std::istringstream lines(text);
  for (ProcessId id = 0; lines >> id;) ids.push_back(id);
  return ids;
}

// The ids of the `count` children a spawn-self or spawn-exec child printed.
std::vector<ProcessId> ChildIds(CommandSession* session, size_t count) {
  std::string output;
  while (static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) < count &&
         session->dataEvent.Wait(20000))
    output += session->TakeOutput();
  return Ids(output);
}

// Waits until a child has made `path`: it runs its own actions then (and no longer
// sets itself up, which is no moment to kill it under Wine: a console host it is starting
// then outlives it).
bool WaitForFile(const std::string& path) {
  for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
    if (platform::FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<ProcessId> ChildIdsInLog(const std::string& log, size_t count) {
  for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
    std::string text = platform::ReadWholeFile(log).value_or("");
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count) return Ids(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(CommandInteractorWinTest, OutputOfEveryStreamArrivesWholeAndInOrder) {
  CommandInteractor interactor;
  CommandSession* session = interactor.RunCommand("", Child({"print", "100000", "warn", "done"}));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(RunToEnd(session), Pattern(100000) + "done\n");
}

// Each argument is quoted for the command line so that the child reads it back as one,
// byte for byte; nothing (no shell, no %VARIABLE%) interprets it.
TEST(CommandInteractorWinTest, ArgumentsReachTheProgramUnsplitAndUninterpreted) {
  const std::vector<std::string> arguments = {"two words",
                                              "say \"hi\"",
                                              "\"",
                                              "C:\\folder with blanks\\",
                                              "a\\\\\"b",
                                              "trailing\\\\",
                                              "",
                                              "tab\tand\nnewline",
                                              "%PATH%",
                                              "$HOME;`id`&|<>^",
                                              "\xE6\xA8\xA1\xE5\x9E\x8B"};
  CommandInteractor interactor;
  std::vector<std::string> actions = {"echo"};
  actions.insert(actions.end(), arguments.begin(), arguments.end());
  CommandSession* session = interactor.RunCommand("", Child(actions));
  ASSERT_NE(session, nullptr);
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "|";
  EXPECT_EQ(RunToEnd(session), expected);

  // An empty application runs the first argument: a bare name is found beside this program.
  CommandSession* by_name = interactor.RunCommand("", {"vantrel_test_child", "print", "3"});
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(RunToEnd(by_name), "abc");
  // A given application runs that file; the first argument is only its name.
  CommandSession* by_path = interactor.RunCommand(ChildProgram(), {"any-name", "print", "3"});
  ASSERT_NE(by_path, nullptr);
  EXPECT_EQ(RunToEnd(by_path), "abc");
  CommandSession* wide =
      interactor.RunCommand(L"", {platform::Utf8ToWide(ChildProgram()), L"echo", L"\u6a21\u578b"});
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(RunToEnd(wide), "\xE6\xA8\xA1\xE5\x9E\x8B|");
}

TEST(CommandInteractorWinTest, MissingProgramGivesNoSession) {
  CommandInteractor interactor;
  // A first failed start: what the system opens for itself once stays out of the count.
  EXPECT_EQ(interactor.RunCommand("", {"vantrel-no-such-program"}), nullptr);
  const DWORD before = OpenHandles();
  ASSERT_GT(before, 0u);
  EXPECT_EQ(interactor.RunCommand("", {"vantrel-no-such-program"}), nullptr);
  EXPECT_EQ(interactor.RunCommand("C:\\nonexistent\\tool.exe", {"tool"}), nullptr);
  EXPECT_EQ(interactor.RunCommand("", std::vector<std::string>{}), nullptr);
  EXPECT_EQ(OpenHandles(), before);
}

TEST(CommandInteractorWinTest, EndedCommandKeepsItsOwnExitCode) {
  struct Case {
    std::vector<std::string> actions;
    uint32_t exit_code;
  } cases[] = {{{"exit", "0"}, 0},
               {{"exit", "7"}, 7},
               {{"print", "10", "exit", "255"}, 255},
               {{"exit", "259"}, 259},                  // the value of STILL_ACTIVE
               {{"exit", "3221225477"}, 0xC0000005u}};  // as an access violation ends a program
  CommandInteractor interactor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions.back());
    CommandSession* session = interactor.RunCommand("", Child(c.actions));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->WaitForProcess(-1));
    EXPECT_EQ(session->exitCode(), 0u);  // nothing recorded before the close
    interactor.CloseCommand(session);
    EXPECT_EQ(session->exitCode(), c.exit_code);
  }
}

// A command waiting on its input, with two children that would sleep a minute, is ended
// whole by closing it or by the interactor's end; closing records exit code 0.
TEST(CommandInteractorWinTest, ClosingOrTearingDownEndsTheWholeTree) {
  for (bool teardown : {false, true}) {
    SCOPED_TRACE(teardown ? "teardown" : "close");
    testing::TempDir folder;
    std::vector<ProcessId> tree;
    {
      CommandInteractor interactor;
      CommandSession* session =
          interactor.RunCommand("", Child({"spawn-self", "2", "60000", folder / "mark", "read-stdin"}));
      ASSERT_NE(session, nullptr);
      const ProcessId lead = session->process_id();
      tree = ChildIds(session, 2);
      ASSERT_EQ(tree.size(), 2u);
      tree.push_back(lead);
      for (ProcessId id : tree) EXPECT_FALSE(Ended(id, 0)) << id;
      EXPECT_FALSE(session->WaitForProcess(500));  // its input stays open
      EXPECT_TRUE(ProcessGroupAlive(lead));
      if (!teardown) {
        // Another thread waiting on the process wakes when the owner closes the command.
        std::thread waiter([session] { EXPECT_TRUE(session->WaitForProcess(-1)); });
        interactor.CloseCommand(session);
        waiter.join();
        EXPECT_TRUE(session->closed());
        EXPECT_TRUE(session->output_ended());
        EXPECT_EQ(session->process_id(), 0);
        EXPECT_EQ(session->exitCode(), 0u);
        interactor.CloseCommand(session);  // a second close changes nothing
        EXPECT_EQ(session->exitCode(), 0u);
      }
    }
    for (ProcessId id : tree) EXPECT_TRUE(Ended(id, 10000)) << id;
    EXPECT_FALSE(platform::FileExists(folder / "mark.0"));
  }
}

TEST(WaitForProcessTreeWinTest, WaitsForGrandchildrenThatOutliveTheProcess) {
  testing::TempDir folder;
  ProcessHandle process = RunInConsoleSession(Child({"spawn-self", "2", "2000", folder / "mark"}));
  ASSERT_TRUE(process);
  const ProcessId lead = process->id();
  ASSERT_TRUE(process->Wait(-1));
  EXPECT_TRUE(ProcessGroupAlive(lead));  // its job still holds the sleeping children
  WaitForProcessTree(std::move(process), -1, 20);
  // Both grandchildren finished their work rather than being killed.
  EXPECT_TRUE(platform::FileExists(folder / "mark.0"));
  EXPECT_TRUE(platform::FileExists(folder / "mark.1"));
  EXPECT_FALSE(ProcessGroupAlive(lead));
}

// Starts a tree that would run for a minute; its ids (the children's from the log).
ProcessHandle StartLongTree(const testing::TempDir& folder, std::vector<ProcessId>& tree) {
  const std::string log = folder / "tree.log";
  ProcessHandle process =
      RunInConsoleSession(Child({"spawn-self", "2", "60000", folder / "mark", "sleep", "60000"}), log);
  if (!process) return nullptr;
  tree = ChildIdsInLog(log, 2);
  tree.push_back(process->id());
  return process;
}

TEST(WaitForProcessTreeWinTest, KillsTheWholeTreeWhenTheBudgetIsSpent) {
  struct Case {
    int32_t budget_ms;
    int poll_ms;
  } cases[] = {{200, 20}, {250, 200}, {0, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget_ms);
    testing::TempDir folder;
    std::vector<ProcessId> tree;
    ProcessHandle process = StartLongTree(folder, tree);
    ASSERT_TRUE(process);
    ASSERT_EQ(tree.size(), 3u);
    const auto started = Clock::now();
    WaitForProcessTree(std::move(process), c.budget_ms, c.poll_ms);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(c.budget_ms));
    for (ProcessId id : tree) EXPECT_TRUE(Ended(id, 10000)) << id;
    EXPECT_FALSE(platform::FileExists(folder / "mark.0"));
  }
}

// A tree that would run for a minute ends soon after a cancel, whole (the bound is loose
// for Wine; the budget is two minutes); one that ends by itself is waited for.
TEST(WaitForProcessTreeWinTest, CancelEndsTheTreeAtOnce) {
  testing::TempDir folder;
  std::vector<ProcessId> tree;
  ProcessHandle process = StartLongTree(folder, tree);
  ASSERT_TRUE(process);
  ASSERT_EQ(tree.size(), 3u);
  const auto started = Clock::now();
  EXPECT_FALSE(WaitForProcessTree(std::move(process), 120000,
                                  [&] { return Clock::now() - started >= std::chrono::milliseconds(300); }));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  for (ProcessId id : tree) EXPECT_TRUE(Ended(id, 10000)) << id;

  ProcessHandle quick = RunInConsoleSession(Child({"spawn-self", "2", "100", folder / "quick"}));
  ASSERT_TRUE(quick);
  EXPECT_TRUE(WaitForProcessTree(std::move(quick), 120000, [] { return false; }));
  EXPECT_TRUE(platform::FileExists(folder / "quick.0"));
  EXPECT_TRUE(platform::FileExists(folder / "quick.1"));
}

TEST(RunInConsoleSessionWinTest, AppendsToTheLogAndFailsForAMissingProgram) {
  testing::TempDir folder;
  const std::string log = folder / "server.log";
  ASSERT_TRUE(platform::WriteFileAtomic(log, "earlier\n"));
  ProcessHandle process = RunInConsoleSession(Child({"print", "3", "warn", "err", "exit", "4"}), log);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->Wait(-1));
  EXPECT_EQ(process->ExitCode(), 4u);
  EXPECT_EQ(platform::ReadWholeFile(log), "earlier\nabcerr\n");
  EXPECT_FALSE(RunInConsoleSession(Child({"print", "3"}), folder / "missing-folder/log"));
  EXPECT_FALSE(RunInConsoleSession({"vantrel-no-such-program"}));
  EXPECT_FALSE(RunInConsoleSession(std::vector<std::wstring>{L"C:\\nonexistent\\setup.exe"}));
}

// Copies of the child program under other names, as other executables.
std::string CopyChildAs(const testing::TempDir& folder, const std::string& name) {
  std::string path = folder / name;
  std::filesystem::copy_file(ChildProgram(), path);
  return path;
}

const ProcessInfo* Find(const std::vector<ProcessInfo>& processes, ProcessId id) {
  auto found =
      std::find_if(processes.begin(), processes.end(), [id](const auto& p) { return p.processId == id; });
  return found == processes.end() ? nullptr : &*found;
}

TEST(ProcessListWinTest, ListsProcessesWithTheirExecutables) {
  testing::TempDir folder;
  std::string program = CopyChildAs(folder, "vt-listed.exe");
  ProcessHandle process = RunInConsoleSession({program, "touch", folder / "ready", "sleep", "60000"});
  ASSERT_TRUE(process);
  ASSERT_TRUE(WaitForFile(folder / "ready"));
  auto processes = ListProcesses();
  const ProcessInfo* listed = Find(processes, process->id());
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(SameFile(listed->executablePath, program)) << listed->executablePath;
  EXPECT_EQ(listed->parentId, ::GetCurrentProcessId());
  EXPECT_EQ(listed->groupId, process->id());
  const ProcessInfo* self = Find(processes, ::GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(SameFile(self->executablePath, platform::ExecutablePath())) << self->executablePath;
  process->KillGroup();
  EXPECT_TRUE(process->Wait(10000));
}

// Names compare without regard to case, as Windows names files, and whole.
TEST(ProcessListWinTest, KillByImageNameEndsTheNamedTreesAndNothingElse) {
  testing::TempDir folder;
  // Names of this run's own, so that copies of the suite running at once stay apart.
  const std::string victim_name = "vt-victim-" + std::to_string(::GetCurrentProcessId()) + ".exe";
  std::string victim = CopyChildAs(folder, victim_name);
  std::string descendant = CopyChildAs(folder, "vt-descendant.exe");
  std::string bystander = CopyChildAs(folder, "vt-bystander.exe");
  // Each victim starts a descendant with another name.
  CommandInteractor interactor;
  std::vector<ProcessId> doomed;
  for (int i = 0; i < 2; ++i) {
    CommandSession* session =
        interactor.RunCommand(victim, {victim_name, "spawn-exec", descendant, "60000", "read-stdin"});
    ASSERT_NE(session, nullptr);
    doomed.push_back(session->process_id());
    auto ids = ChildIds(session, 1);
    ASSERT_EQ(ids.size(), 1u);
    doomed.push_back(ids[0]);
  }
  ProcessHandle other = RunInConsoleSession({bystander, "touch", folder / "ready", "sleep", "60000"});
  ASSERT_TRUE(other);
  ASSERT_TRUE(WaitForFile(folder / "ready"));

  EXPECT_EQ(KillProcessesByImageName(victim_name.substr(0, victim_name.size() - 4)), 0);  // whole names only
  EXPECT_EQ(KillProcessesByImageName(""), 0);
  std::string shouted = victim_name;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The two trees (each victim and its descendant), plus the console host the system
  // started for each victim, a child of its (as on Windows 10).
  EXPECT_GE(KillProcessesByImageName(shouted), 4);
  for (ProcessId id : doomed) EXPECT_TRUE(Ended(id, 10000)) << id;
  EXPECT_FALSE(Ended(other->id(), 0));
  other->KillGroup();
  EXPECT_TRUE(other->Wait(10000));
}

}  // namespace
}  // namespace vantrel::command_interaction
