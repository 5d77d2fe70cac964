// The `vantrel` executable's single instance: a second start raises the first window and exits.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/instance_guard.h"
#include "platform/single_instance.h"
#include "support/sandbox.h"

extern char** environ;

namespace vantrel {
namespace {

pid_t Spawn(const std::string& program) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Waits at most `timeout_ms` for the child; its exit code, or -1 while it runs.
int WaitExit(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    ::usleep(20 * 1000);
  }
  return -1;
}

class VantrelRaiseTest : public testing::SandboxTest {};

TEST_F(VantrelRaiseTest, ASecondVantrelRaisesTheFirstAndExitsZero) {
  env_.Set("QT_QPA_PLATFORM", "offscreen");
  const std::string program = testing::BinaryDir() + "/bin/vantrel";
  pid_t first = Spawn(program);
  ASSERT_GT(first, 0);
  // The first instance answers "raised" once its window exists.
  platform::RaiseAnswer answer = platform::RaiseAnswer::kNoAnswer;
  for (int i = 0; i < 200 && answer != platform::RaiseAnswer::kRaised; ++i) {
    answer = platform::SingleInstanceGuard::AskToRaise(kMutexName, 500);
    if (answer != platform::RaiseAnswer::kRaised) ::usleep(50 * 1000);
  }
  EXPECT_EQ(answer, platform::RaiseAnswer::kRaised);
  pid_t second = Spawn(program);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 10000), 0);
  EXPECT_EQ(WaitExit(first, 0), -1);  // the first one still runs
  ::kill(first, SIGTERM);
  WaitExit(first, 5000);
}

}  // namespace
}  // namespace vantrel
