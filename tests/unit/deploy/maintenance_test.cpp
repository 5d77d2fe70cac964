#include "flows/maintenance.h"

#include <gtest/gtest.h>

#include "app/paths.h"
#include "fake_system.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

using testing::FakeSystem;

class MaintenanceTest : public testing::SandboxTest {};

TEST_F(MaintenanceTest, RepairAlternatesTheGraphicsSetting) {
  FakeSystem system;
  const FlowServices operations = system.Services();
  EXPECT_EQ(RepairOllama(operations), "-1");
  EXPECT_EQ(RepairOllama(operations), "0");
  EXPECT_EQ(RepairOllama(operations), "-1");
  system.variables["CUDA_VISIBLE_DEVICES"] = "1";
  EXPECT_EQ(RepairOllama(operations), "-1");
  EXPECT_EQ(system.calls[0], "kill ollama installer");
  EXPECT_EQ(system.calls[1], "kill ollama");
  EXPECT_EQ(system.calls[2], "set CUDA_VISIBLE_DEVICES=-1");
  EXPECT_EQ(system.calls[3], "start ollama");
  EXPECT_EQ(system.sleeps_ms, (std::vector<int64_t>{3000, 3000, 3000, 3000}));
}

TEST_F(MaintenanceTest, CleanRemovesEveryWorkspaceInDriveOrder) {
  const std::string c = home() + "/c", d = home() + "/d", e = home() + "/e";
  for (const std::string& root : {c, e}) {
    const DeployPaths paths = DeployPaths::ForDriveRoot(root);
    for (const std::string& folder : {paths.modelsDir + "/blobs", paths.parletDir, paths.ollamaDir + "/bin",
                                      paths.workspaceRoot + "/ollama"}) {
      ASSERT_TRUE(platform::CreateDirectories(folder));
    }
    WriteFile(root.substr(home().size() + 1) + "/Vantrel/keep-me-not.txt", "x");
  }
  platform::CreateDirectories(d);
  FakeSystem system;
  system.drive_roots = {c, d, e};
  CleanAllWorkspaces(system.Services());
  for (const std::string& root : {c, e}) {
    EXPECT_FALSE(platform::FileExists(DeployPaths::ForDriveRoot(root).workspaceRoot));
  }
  EXPECT_TRUE(platform::DirectoryExists(d));
  const std::string uninstall_c = "uninstall " + DeployPaths::ForDriveRoot(c).ollamaDir + " 10000";
  const std::string uninstall_e = "uninstall " + DeployPaths::ForDriveRoot(e).ollamaDir + " 10000";
  EXPECT_EQ(system.calls,
            (std::vector<std::string>{"kill ollama installer", "kill ollama", "kill chat", uninstall_c,
                                      "kill ollama installer", "kill ollama", "kill chat", uninstall_e}));
  EXPECT_EQ(system.sleeps_ms, std::vector<int64_t>{3000});
}

TEST_F(MaintenanceTest, CleanWithoutWorkspacesStillPauses) {
  FakeSystem system;
  system.drive_roots = {home()};
  CleanAllWorkspaces(system.Services());
  EXPECT_TRUE(system.calls.empty());
  EXPECT_EQ(system.sleeps_ms, std::vector<int64_t>{3000});
}

}  // namespace
}  // namespace vantrel
