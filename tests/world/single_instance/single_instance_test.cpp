/*
 * Spawns the single_instance_child helper through Child, with pipes on its stdin and stdout, and
 * reads its answers line by line. The tests check three things: of two simultaneous starts exactly
 * one prints "first" and is raised; a second start waits out the budget when the first instance
 * refuses; and the name is free again after its holder ends. Each test uses a fresh name from
 * MakeUuidText.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/random.h"
#include "support/sandbox.h"

extern char** environ;

namespace vantrel {
namespace {

// The helper program with pipes on stdin and stdout.
class Child {
 public:
  Child(const std::string& name, const std::string& mode) {
    int in[2], out[2];
    // Both pipes are close-on-exec, and dup2 clears that flag only on descriptors 0 and 1 in the
    // child. So the child holds no other pipe end and sees end of file once the parent closes
    // stdin_.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = testing::BinaryDir() + "/bin/single_instance_child";
    std::vector<char*> argv = {program.data(), const_cast<char*>(name.c_str()),
                               const_cast<char*>(mode.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    // Closing stdin first lets a first instance leave its read loop, so the Wait below can return.
    CloseStdin();
    ::close(stdout_);
    if (pid_ > 0) Wait();
  }

  // The next line of output, or empty after `timeout_ms`.
  std::string ReadLine(int timeout_ms = 10000) {
    std::string line;
    char c;
    pollfd fd{stdout_, POLLIN, 0};
    while (::poll(&fd, 1, timeout_ms) > 0 && ::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

TEST(SingleInstanceTest, OfTwoStartedAtOnceExactlyOneKeepsRunningAndIsRaised) {
  for (int round = 0; round < 5; ++round) {
    std::string name = "test-" + platform::MakeUuidText();
    Child a(name, "window"), b(name, "window");
    std::string first_a = a.ReadLine(), first_b = b.ReadLine();
    // An exclusive or: exactly one of the two children may have won the name.
    ASSERT_TRUE((first_a == "first") != (first_b == "first")) << first_a << " / " << first_b;
    Child& first = first_a == "first" ? a : b;
    Child& second = first_a == "first" ? b : a;
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(first.ReadLine(), "raised");
    first.CloseStdin();
    EXPECT_EQ(first.Wait(), 0);
  }
}

TEST(SingleInstanceTest, ASecondInstanceGivesUpAfterTheBudgetWhenNoWindowAnswers) {
  std::string name = "test-" + platform::MakeUuidText();
  Child first(name, "nowindow");
  ASSERT_EQ(first.ReadLine(), "first");
  auto start = std::chrono::steady_clock::now();
  Child second(name, "nowindow");
  EXPECT_EQ(second.ReadLine(), "second");
  EXPECT_EQ(second.Wait(), 0);
  // The refusing handler makes the second instance wait out the raise budget. Timing starts just
  // before the second is spawned and must reach 3000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstHasEnded) {
  std::string name = "test-" + platform::MakeUuidText();
  {
    Child first(name, "window");
    ASSERT_EQ(first.ReadLine(), "first");
  }
  Child again(name, "window");
  EXPECT_EQ(again.ReadLine(), "first");
}

}  // namespace
}  // namespace vantrel
