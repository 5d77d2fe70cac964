// Two real processes writing the key store at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/registry_store.h"
#include "support/sandbox.h"

namespace vantrel::platform {
namespace {

using RegistryStoreTest = testing::SandboxTest;

// Two forked children each write 40 differently named values, "p0_i" or "p1_i", into the same
// store file. The test then checks that all 80 names are present afterwards.
TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  std::string file = home() + "/registry";
  // The key is created before the fork so that both children write under a key that already
  // exists.
  RegistryStore(file).CreateKey("HKEY_CURRENT_USER\\Test");
  constexpr int kWritesPerProcess = 40;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    // The child leaves with _exit so that no test-framework teardown runs in it. It exits 1 on the
    // first failed SetValue and 0 otherwise.
    if (children[child] == 0) {
      RegistryStore store(file);
      for (int i = 0; i < kWritesPerProcess; ++i) {
        RegistryValue value{RegistryValueType::kString, std::to_string(i), {}, 0};
        if (!store.SetValue("HKEY_CURRENT_USER\\Test", "p" + std::to_string(child) + "_" + std::to_string(i),
                            value))
          ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A fresh store reads the file as both children left it.
  RegistryStore store(file);
  for (int child = 0; child < 2; ++child)
    for (int i = 0; i < kWritesPerProcess; ++i)
      EXPECT_TRUE(
          store.GetValue("HKEY_CURRENT_USER\\Test", "p" + std::to_string(child) + "_" + std::to_string(i)))
          << child << "/" << i;
}

}  // namespace
}  // namespace vantrel::platform
