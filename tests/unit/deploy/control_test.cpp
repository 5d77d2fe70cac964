// Ollama and chat client control against real processes: the installer archives of
// the test world, the Parlet and Ollama stand-ins, and nginx serving the archives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/paths.h"
#include "chat/chat_client.h"
#include "platform/command_interaction.h"
#include "ollama/ollama_control.h"
#include "platform/process_list.h"
#include "download/kit_downloader.h"
#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::BinaryDir;

const std::string& Installers() {
  static const std::string folder = BinaryDir() + "/world/installers";
  return folder;
}

std::vector<std::string> Runs(const std::string& folder) {
  std::vector<std::string> runs;
  std::istringstream in(platform::ReadWholeFile(folder + "/parlet-runs.log").value_or(""));
  for (std::string line; std::getline(in, line);) runs.push_back(line);
  return runs;
}

bool RunningFrom(const std::string& executable) {
  for (const auto& process : command_interaction::ListProcesses()) {
    if (!process.zombie && process.executablePath == executable) return true;
  }
  return false;
}

class ControlTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    c_ = home() + "/c";
    d_ = home() + "/d";
    platform::CreateDirectories(c_);
    platform::CreateDirectories(d_);
    port_ = testing::FreeLoopbackPort();
    UseServicesConfig("[services]\ndrive_roots=" + c_ + "," + d_ +
                      "\nollama_port=" + std::to_string(port_) + "\n");
    env_.Set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(port_));
  }
  void TearDown() override {
    KillChat();
    KillOllama();
  }

  std::string c_, d_;
  int port_ = 0;
};

TEST_F(ControlTest, ChatClientInstallsConfiguresAndStarts) {
  const DeployPaths paths = DeployPaths::ForDriveRoot(d_);
  EXPECT_EQ(InstallChat(home() + "/missing.tar.gz", paths.parletDir), kInstallerMissing);
  EXPECT_FALSE(IsChatInstalled());
  EXPECT_FALSE(LaunchChat("deepseek-r1:7b"));

  ASSERT_EQ(InstallChat(Installers() + "/wss/ds/Parlet-Setup.tar.gz", paths.parletDir), kInstalled);
  const std::string executable = paths.parletDir + "/Parlet";
  EXPECT_TRUE(IsChatInstalled());
  EXPECT_EQ(FindChatExecutable(), executable);
  EXPECT_EQ(ReadChatModel(), "");

  // No configuration yet: the client is started hidden once to write it, then the
  // visible one starts with "--no-sandbox".
  WriteFile(".local/share/Vantrel/config.ini", "settings");
  ASSERT_TRUE(LaunchChat("deepseek-r1:7b"));
  EXPECT_EQ(ReadChatModel(), "deepseek-r1:7b");
  const auto config = nlohmann::json::parse(*platform::ReadWholeFile(ChatConfigPath()));
  EXPECT_EQ(config["settings"]["aiProvider"], "ollama");
  EXPECT_EQ(config["settings"]["theme"], "light");  // the client's own members stay
  EXPECT_EQ(platform::ReadWholeFile(paths.parletDir + "/config.ini"), "settings");
  std::vector<std::string> runs;
  for (int i = 0; i < 50 && (runs = Runs(paths.parletDir)).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(runs[0])["argv"], nlohmann::json({executable}));
  EXPECT_EQ(nlohmann::json::parse(runs[1])["argv"], nlohmann::json({executable, "--no-sandbox"}));
  EXPECT_TRUE(RunningFrom(executable));

  // A stored model is replaced by the strict write, kept by the gentle one.
  EXPECT_TRUE(UpdateChatConfigs("deepseek-r1:1.5b"));
  EXPECT_TRUE(BootstrapChatConfig("other"));
  EXPECT_EQ(ReadChatModel(), "deepseek-r1:1.5b");

  KillChat();
  for (int i = 0; i < 50 && RunningFrom(executable); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(RunningFrom(executable));
  DeleteChatConfigFolders();
  EXPECT_FALSE(platform::FileExists(ChatConfigPath()));
}

TEST_F(ControlTest, OllamaInstallsStartsAndStops) {
  const DeployPaths on_c = DeployPaths::ForDriveRoot(c_);
  const DeployPaths on_d = DeployPaths::ForDriveRoot(d_);
  const std::string archive = Installers() + "/ollama/ollama-linux-amd64.tgz";
  env_.Set("OLLAMA_MODELS", on_d.modelsDir);
  EXPECT_EQ(InstallOllama(home() + "/missing.tgz", on_d.ollamaDir), kInstallerMissing);
  EXPECT_FALSE(IsOllamaInstalled());

  // A server started from outside every workspace does not count.
  const std::string elsewhere = home() + "/elsewhere";
  ASSERT_EQ(InstallOllama(archive, elsewhere), kInstalled);
  {
    command_interaction::ProcessHandle server =
        command_interaction::RunInConsoleSession({elsewhere + "/bin/ollama", "serve"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(testing::WaitForPort(port_, 10000));
    EXPECT_FALSE(IsOllamaRunning());
    server->KillGroup();
    server->Wait(5000);
  }

  ASSERT_EQ(InstallOllama(archive, on_d.ollamaDir), kInstalled);
  EXPECT_TRUE(IsOllamaInstalled());
  EXPECT_EQ(OllamaExecutables(Presence::kAny),
            (std::vector<std::string>{on_c.ollamaDir + "/bin/ollama", on_d.ollamaDir + "/bin/ollama"}));
  for (int i = 0; i < 50 && testing::WaitForPort(port_, 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(StartOllama());
  EXPECT_TRUE(testing::WaitForPort(port_, 10000));
  EXPECT_TRUE(IsOllamaRunning());

  const auto started = std::chrono::steady_clock::now();
  RunModel("not-there:1b");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  KillOllama();
  for (int i = 0; i < 50 && IsOllamaRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(IsOllamaRunning());
}

TEST_F(ControlTest, InstallersDownloadThroughTheKit) {
  testing::NginxServer nginx({.root = Installers()});
  UseServicesConfig("[services]\ndrive_roots=" + c_ + "\nresource_base_url=" + nginx.base_url() +
                    "\nollama_installer_url=" + nginx.url("/ollama/ollama-linux-amd64.tgz") + "\n");
  ASSERT_TRUE(KitDownloaderHelper::Instance().Init());
  const DeployPaths paths = DeployPaths::ForDriveRoot(c_);
  platform::CreateDirectories(paths.workspaceRoot + "/parlet");
  platform::WriteFileAtomic(paths.workspaceRoot + "/parlet/stale", "x");

  std::vector<int32_t> percents;
  const FileProgress progress = [&](int32_t percent, int32_t) {
    percents.push_back(percent);
    return true;
  };
  EXPECT_EQ(DownloadChatInstaller(paths.parletSetupPath, progress), paths.parletSetupPath);
  EXPECT_EQ(platform::ReadWholeFile(paths.parletSetupPath),
            platform::ReadWholeFile(Installers() + "/wss/ds/Parlet-Setup.tar.gz"));
  EXPECT_FALSE(platform::FileExists(paths.workspaceRoot + "/parlet/stale"));
  EXPECT_EQ(DownloadOllamaInstaller(paths.ollamaSetupPath, progress), paths.ollamaSetupPath);
  EXPECT_EQ(platform::ReadWholeFile(paths.ollamaSetupPath),
            platform::ReadWholeFile(Installers() + "/ollama/ollama-linux-amd64.tgz"));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

}  // namespace
}  // namespace vantrel
