// Runs every test binary with HOME and the XDG folders inside a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/sandbox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vantrel::testing::TempDir home;
  for (const char* folder : {".local/share", ".config", "run"})
    std::filesystem::create_directories(home / folder);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::unsetenv("VANTREL_SERVICES_CONFIG");
  return RUN_ALL_TESTS();
}
