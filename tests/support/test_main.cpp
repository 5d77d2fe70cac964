// Runs every test binary with HOME and the XDG folders inside a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "support/sandbox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // home lives until main returns, so it outlasts every test and is removed only after
  // RUN_ALL_TESTS.
  vantrel::testing::TempDir home;
  for (const char* folder : {".local/share", ".config", "run"})
    std::filesystem::create_directories(home / folder);
  namespace platform = vantrel::platform;
  // The variables are set before any test runs, so even tests that do not use SandboxTest never
  // see the real home folder.
  platform::SetProcessVariable("HOME", home.path());
  platform::SetProcessVariable("XDG_DATA_HOME", home / ".local/share");
  platform::SetProcessVariable("XDG_CONFIG_HOME", home / ".config");
  platform::SetProcessVariable("XDG_RUNTIME_DIR", home / "run");
  platform::UnsetProcessVariable("VANTREL_SERVICES_CONFIG");
  return RUN_ALL_TESTS();
}
