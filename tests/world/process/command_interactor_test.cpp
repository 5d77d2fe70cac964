/*
 * Drives CommandInteractor through a helper child program whose arguments are a list of actions,
 * and checks output, exit codes, descriptors and process cleanup. RunCommand gives a session, or
 * nullptr when nothing could start. Output is drained through dataEvent and TakeOutput, and
 * WaitForProcess waits on the process. CloseCommand ends the process and records the code that
 * exitCode reports. Leak checks compare OpenDescriptors before and after.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "platform/command_interaction.h"
#include "platform/process_list.h"
#include "process_test_support.h"
#include "support/sandbox.h"

namespace vantrel::command_interaction {
namespace {

using testing::ChildProgram;
using testing::ProcessRunning;

// Puts the helper's path in front so the actions become its arguments, e.g. {"exit", "5"} becomes
// {ChildProgram(), "exit", "5"}.
std::vector<std::string> Child(std::vector<std::string> actions) {
  actions.insert(actions.begin(), ChildProgram());
  return actions;
}

// Waits for the command and its output to end; returns the output.
std::string RunToEnd(CommandInteractor& interactor, CommandSession* session) {
  // The process can end before all of its output has been read, so the loop keeps waiting on
  // dataEvent in 100 ms steps until output_ended.
  EXPECT_TRUE(session->WaitForProcess(-1));
  while (!session->output_ended()) session->dataEvent.Wait(100);
  return session->TakeOutput();
}

// Repeats the alphabet: Pattern(3) is "abc" and Pattern(28) is "abc…zab", matching what the
// helper's "print N" action is expected to write.
std::string Pattern(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(CommandInteractorTest, OutputOfEveryStreamArrivesWholeAndInOrder) {
  CommandInteractor interactor;
  CommandSession* session = interactor.RunCommand("", Child({"print", "100000", "warn", "done"}));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(RunToEnd(interactor, session), Pattern(100000) + "done\n");
  // The buffer must have grown to hold all 100000 bytes.
  EXPECT_GE(session->output_capacity(), 100000u);
}

TEST(CommandInteractorTest, ArgumentsReachTheProgramUnsplitAndUninterpreted) {
  CommandInteractor interactor;
  // An empty application runs the first argument, found in PATH.
  CommandSession* by_name = interactor.RunCommand("", {"printf", "%s|", "two words", "$HOME;`id`"});
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(RunToEnd(interactor, by_name), "two words|$HOME;`id`|");
  // A given application runs that file; the first argument is only its name.
  CommandSession* by_path = interactor.RunCommand(ChildProgram(), {"any-name", "print", "3"});
  ASSERT_NE(by_path, nullptr);
  EXPECT_EQ(RunToEnd(interactor, by_path), "abc");
  // Wide arguments must reach the program as the UTF-8 bytes of the same code points.
  CommandSession* wide = interactor.RunCommand(L"", {L"printf", L"%s", L"\u6a21\u578b"});
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(RunToEnd(interactor, wide), "\xE6\xA8\xA1\xE5\x9E\x8B");
}

TEST(CommandInteractorTest, MissingProgramGivesNoSession) {
  CommandInteractor interactor;
  // Failed starts must close whatever they opened, so the descriptor set is the same afterwards.
  auto before = testing::OpenDescriptors();
  EXPECT_EQ(interactor.RunCommand("", {"vantrel-no-such-program"}), nullptr);
  EXPECT_EQ(interactor.RunCommand("/nonexistent/tool", {"tool"}), nullptr);
  // An empty argument list also gives no session.
  EXPECT_EQ(interactor.RunCommand("", std::vector<std::string>{}), nullptr);
  EXPECT_EQ(testing::OpenDescriptors(), before);
}

// read-stdin blocks because stdin stays open, so "exit 5" is never reached. The exit code after a
// close by teardown is therefore 0.
TEST(CommandInteractorTest, CommandWaitingOnInputIsEndedByTeardownWithExitCodeZero) {
  pid_t pid = 0;
  uint32_t exit_code = 99;
  {
    CommandInteractor interactor;
    CommandSession* session = interactor.RunCommand("", Child({"read-stdin", "exit", "5"}));
    ASSERT_NE(session, nullptr);
    pid = session->process_id();
    // Its input stays open, so it does not end by itself.
    EXPECT_FALSE(session->WaitForProcess(2000));
    EXPECT_TRUE(ProcessRunning(pid));
    // Another thread waiting on the process wakes when the owner closes the command.
    std::thread waiter([session] { EXPECT_TRUE(session->WaitForProcess(-1)); });
    interactor.CloseCommand(session);
    waiter.join();
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(session->dataEvent.IsSet());
    // After the close the session forgets its pid and keeps its exit code.
    EXPECT_EQ(session->process_id(), 0);
    EXPECT_TRUE(session->WaitForProcess(0));
    exit_code = session->exitCode();
    interactor.CloseCommand(session);  // a second close changes nothing
    EXPECT_EQ(session->exitCode(), exit_code);
  }
  EXPECT_EQ(exit_code, 0u);
  EXPECT_FALSE(ProcessRunning(pid));
}

TEST(CommandInteractorTest, EndedCommandKeepsItsOwnExitCode) {
  struct Case {
    std::vector<std::string> actions;
    uint32_t exit_code;
  } cases[] = {{{"exit", "0"}, 0},
               {{"exit", "7"}, 7},
               {{"print", "10", "exit", "255"}, 255},
               {{"kill-self", "15"}, 128 + 15}};
  CommandInteractor interactor;
  for (const auto& c : cases) {
    CommandSession* session = interactor.RunCommand("", Child(c.actions));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->exitCode(), 0u);  // nothing recorded before the close
    ASSERT_TRUE(session->WaitForProcess(-1));
    interactor.CloseCommand(session);
    EXPECT_EQ(session->exitCode(), c.exit_code) << c.actions[0];
  }
}

// spawn-self starts two grandchildren and prints their pids. Closing must end the whole group,
// whose id is the session's pid.
TEST(CommandInteractorTest, ClosingARunningCommandKillsItsWholeGroup) {
  testing::TempDir folder;
  CommandInteractor interactor;
  CommandSession* session =
      interactor.RunCommand("", Child({"spawn-self", "2", "60000", folder / "mark", "read-stdin"}));
  ASSERT_NE(session, nullptr);
  pid_t group = session->process_id();
  // The grandchildren's ids arrive on the output.
  std::string output;
  // Reads until two lines have arrived or a 10 s wait gives nothing.
  while (std::count(output.begin(), output.end(), '\n') < 2 && session->dataEvent.Wait(10000))
    output += session->TakeOutput();
  std::istringstream lines(output);
  pid_t first = 0, second = 0;
  ASSERT_TRUE(lines >> first >> second);
  ASSERT_TRUE(ProcessRunning(first) && ProcessRunning(second));
  interactor.CloseCommand(session);
  EXPECT_EQ(session->exitCode(), 0u);
  EXPECT_TRUE(testing::WaitUntilEnded(first, 5000));
  EXPECT_TRUE(testing::WaitUntilEnded(second, 5000));
  EXPECT_FALSE(ProcessGroupAlive(group));
}

TEST(CommandInteractorTest, ChildrenGetOnlyTheirStandardDescriptors) {
  // This descriptor is opened without O_CLOEXEC, so only the interactor can keep it out of the
  // child.
  int stray = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(stray, 0);
  CommandInteractor interactor;
  CommandSession* session = interactor.RunCommand("", Child({"list-fds"}));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(RunToEnd(interactor, session), "0 1 2 ");
  ::close(stray);
}

// Shutdown races: interactors torn down while their commands start, print, wait
// on input or have just ended. Nothing may leak: no descriptor, no process.
TEST(CommandInteractorTest, ManyInteractorsCreatedAndTornDownLeakNothing) {
  auto before = testing::OpenDescriptors();
  std::vector<pid_t> started;
  // Rounds mix four kinds of command. A round with round % 8 == 3 (always case 3) waits for its
  // command first, and a round with round % 5 == 0 closes it explicitly. For example, round 3
  // waits but does not close, and round 15 closes without waiting. Every other round is left to
  // the destructor.
  for (int round = 0; round < 300; ++round) {
    CommandInteractor interactor;
    std::vector<std::string> actions;
    switch (round % 4) {
      case 0:
        actions = {"exit", "3"};
        break;
      case 1:
        actions = {"print", "20000", "read-stdin"};
        break;
      case 2:
        actions = {"read-stdin"};
        break;
      case 3:
        actions = {"print", "5000"};
        break;
    }
    CommandSession* session = interactor.RunCommand("", Child(actions));
    ASSERT_NE(session, nullptr);
    started.push_back(session->process_id());
    if (round % 8 == 3) session->WaitForProcess(-1);
    if (round % 5 == 0) interactor.CloseCommand(session);
  }
  EXPECT_EQ(testing::OpenDescriptors(), before);
  // Ended and reaped: not even a zombie is left.
  for (pid_t pid : started) EXPECT_FALSE(testing::ProcessExists(pid)) << pid;
}

}  // namespace
}  // namespace vantrel::command_interaction
