#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/command_interaction.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "process_test_support.h"
#include "support/sandbox.h"

namespace vantrel::command_interaction {
namespace {

using testing::ChildProgram;

constexpr int kFastPollMs = 20;

TEST(WaitForProcessTreeTest, MissingHandleReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  WaitForProcessTree(nullptr, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(WaitForProcessTreeTest, WaitsForGrandchildrenThatOutliveTheProcess) {
  testing::TempDir folder;
  ProcessHandle process = RunInConsoleSession({ChildProgram(), "spawn-self", "2", "500", folder / "mark"});
  ASSERT_TRUE(process);
  pid_t group = process->id();
  WaitForProcessTree(std::move(process), -1, kFastPollMs);
  // Both grandchildren finished their work rather than being killed.
  EXPECT_TRUE(platform::FileExists(folder / "mark.0"));
  EXPECT_TRUE(platform::FileExists(folder / "mark.1"));
  EXPECT_FALSE(ProcessGroupAlive(group));
}

TEST(WaitForProcessTreeTest, KillsTheWholeTreeWhenTheBudgetIsSpent) {
  struct Case {
    int32_t budget_ms;
    int poll_ms;
  } cases[] = {{200, kFastPollMs}, {250, 200}, {0, kFastPollMs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget_ms);
    testing::TempDir folder;
    ProcessHandle process =
        RunInConsoleSession({ChildProgram(), "spawn-self", "2", "60000", folder / "mark", "sleep", "60000"});
    ASSERT_TRUE(process);
    pid_t group = process->id();
    WaitForProcessTree(std::move(process), c.budget_ms, c.poll_ms);
    EXPECT_FALSE(ProcessGroupAlive(group));
    EXPECT_FALSE(testing::ProcessExists(group));  // the process itself is reaped
    EXPECT_FALSE(platform::FileExists(folder / "mark.0"));
  }
}

// A tree that would run for a minute (as a hanging "ollama create" does) ends within
// 100 ms of a cancel, whole; one that ends by itself is waited for.
TEST(WaitForProcessTreeTest, CancelEndsTheTreeAtOnce) {
  using Clock = std::chrono::steady_clock;
  testing::TempDir folder;
  ProcessHandle process =
      RunInConsoleSession({ChildProgram(), "spawn-self", "2", "60000", folder / "mark", "sleep", "60000"});
  ASSERT_TRUE(process);
  const pid_t group = process->id();
  const auto started = Clock::now();
  EXPECT_FALSE(WaitForProcessTree(std::move(process), 120000,
                                  [&] { return Clock::now() - started >= std::chrono::milliseconds(300); }));
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300 + 400));
  EXPECT_FALSE(ProcessGroupAlive(group));
  EXPECT_FALSE(platform::FileExists(folder / "mark.0"));

  ProcessHandle quick = RunInConsoleSession({ChildProgram(), "spawn-self", "2", "100", folder / "quick"});
  ASSERT_TRUE(quick);
  EXPECT_TRUE(WaitForProcessTree(std::move(quick), 120000, [] { return false; }));
  EXPECT_TRUE(platform::FileExists(folder / "quick.0"));
}

TEST(RunInConsoleSessionTest, StartsWithoutPipesAndFailsForAMissingProgram) {
  testing::TempDir folder;
  ProcessHandle process = RunInConsoleSession({ChildProgram(), "list-fds", "touch", folder / "ran"});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->Wait(-1));
  EXPECT_EQ(process->ExitCode(), 0u);
  EXPECT_TRUE(platform::FileExists(folder / "ran"));
  EXPECT_FALSE(RunInConsoleSession({"vantrel-no-such-program"}));
  EXPECT_FALSE(RunInConsoleSession(std::vector<std::wstring>{L"/nonexistent/setup"}));
}

TEST(RunInConsoleSessionTest, OutputAndErrorAreAppendedToTheLogFile) {
  testing::TempDir folder;
  const std::string log = folder / "server.log";
  platform::WriteFileAtomic(log, "earlier\n");
  ProcessHandle process = RunInConsoleSession({"/bin/sh", "-c", "echo out; echo err >&2"}, log);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->Wait(-1));
  EXPECT_EQ(platform::ReadWholeFile(log), "earlier\nout\nerr\n");
  EXPECT_FALSE(RunInConsoleSession({"/bin/true"}, folder / "missing-folder/log"));
}

TEST(RunInConsoleSessionTest, DroppedHandleLeavesTheProgramRunningAndReapsItLater) {
  testing::TempDir folder;
  ProcessHandle process = RunInConsoleSession({ChildProgram(), "sleep", "300", "touch", folder / "ran"});
  ASSERT_TRUE(process);
  pid_t pid = process->id();
  process.reset();
  EXPECT_TRUE(testing::WaitUntilEnded(pid, 10000));
  EXPECT_TRUE(platform::FileExists(folder / "ran"));
  // No zombie is left behind once it has ended.
  for (int i = 0; i < 500 && testing::ProcessExists(pid); ++i) usleep(10000);
  EXPECT_FALSE(testing::ProcessExists(pid));
}

// As root on behalf of a desktop user, the command runs as that user with the
// user's own home; without SUDO_UID it runs as this program.
TEST(RunInConsoleSessionTest, RootDropsToTheConsoleUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::TempDir folder;
  ::chmod(folder.path().c_str(), 0777);
  testing::ScopedEnv env;
  env.Unset("PKEXEC_UID");
  struct Case {
    const char* sudo_uid;
    const char* identity;
  } cases[] = {{"65534", "65534 65534 /nonexistent\n"}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    if (c.sudo_uid)
      env.Set("SUDO_UID", c.sudo_uid);
    else
      env.Unset("SUDO_UID");
    std::string file = folder / (c.sudo_uid ? "user" : "self");
    ProcessHandle process = RunInConsoleSession({ChildProgram(), "identity", file});
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->Wait(-1));
    auto identity = platform::ReadWholeFile(file);
    ASSERT_TRUE(identity);
    if (c.identity)
      EXPECT_EQ(*identity, c.identity);
    else
      EXPECT_TRUE(identity->starts_with("0 0 ")) << *identity;
  }
}

// As root on behalf of a desktop user, the log lies in that user's folder: whatever the
// user planted at its path (a link to root's file or to one of their own, a FIFO, a file
// the user may not write) is replaced by a fresh log of the user's; the file a link
// pointed at keeps its content.
TEST(RunInConsoleSessionTest, LogInTheUsersFolderIsNeverReachedThroughWhatWasPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kNobody = 65534;
  testing::ScopedEnv env;
  env.Unset("PKEXEC_UID");
  env.Set("SUDO_UID", std::to_string(kNobody));
  const auto owner = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& log, const std::string& victim)> plant;
  } cases[] = {
      {"nothing there", [](const std::string&, const std::string&) {}},
      {"link to root's file",
       [](const std::string& log, const std::string& victim) {
         ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
       }},
      {"link to the user's own file",
       [&](const std::string& log, const std::string& victim) {
         ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
       }},
      {"FIFO", [](const std::string& log, const std::string&) { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
      {"root's own log", [](const std::string& log, const std::string&) {
         ASSERT_TRUE(platform::WriteFileAtomic(log, "old\n"));
         ASSERT_EQ(::chown(log.c_str(), 0, 0), 0);  // as a run without SUDO_UID leaves it
         ::chmod(log.c_str(), 0644);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;  // root's, as a drive's root is
    const std::string logs = folder / "logs", log = folder / "logs/ollama.log", victim = folder / "victim";
    ASSERT_TRUE(platform::CreateDirectories(logs));
    ASSERT_EQ(::chown(logs.c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(platform::WriteFileAtomic(victim, "precious\n"));
    ::chmod(victim.c_str(), 0644);
    c.plant(log, victim);

    ProcessHandle process = RunInConsoleSession({ChildProgram(), "print", "5"}, log);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->Wait(10000));
    struct stat info {};
    ASSERT_EQ(::lstat(log.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(owner(log), kNobody);
    EXPECT_EQ(platform::ReadWholeFile(log), "abcde");
    EXPECT_EQ(platform::ReadWholeFile(victim), "precious\n");
  }
}

}  // namespace
}  // namespace vantrel::command_interaction
