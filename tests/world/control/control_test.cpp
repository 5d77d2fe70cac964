// Ollama and chat client control against real processes: the installer archives of
// the test world, the Parlet and Ollama stand-ins, and nginx serving the archives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "app/paths.h"
#include "chat/chat_client.h"
#include "download/kit_downloader.h"
#include "ollama/installer_checksum.h"
#include "ollama/ollama_control.h"
#include "platform/command_interaction.h"
#include "platform/files.h"
#include "platform/loopback.h"
#include "platform/process_list.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"
#include "support/test_services.h"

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
    UseServicesConfig("[services]\ndrive_roots=" + c_ + "," + d_ + "\nollama_port=" + std::to_string(port_) +
                      "\n");
    env_.Set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(port_));
  }
  void TearDown() override {
    KillChat();
    KillOllama();
  }

  // Another user's server ("nobody") on `port`, with a store that user can write; ended
  // and its store removed with the object.
  class ForeignServer {
   public:
    ForeignServer(int port, testing::ScopedEnv& env) {
      char store_template[] = "/tmp/vantrel-foreign-XXXXXX";
      if (!::mkdtemp(store_template)) return;
      store_ = store_template;
      fs::permissions(store_, fs::perms::all);
      env.Set("OLLAMA_MODELS", store_);
      process_ = command_interaction::RunInConsoleSession(
          {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
           testing::SourceDir() + "/tests/world/ollama/ollama", "serve"});
      listening_ = process_ && testing::WaitForPort(port, 10000);
    }
    ~ForeignServer() {
      if (process_) {
        process_->KillGroup();
        process_->Wait(5000);
      }
      if (!store_.empty()) fs::remove_all(store_);
    }
    bool listening() const { return listening_; }

   private:
    std::string store_;
    command_interaction::ProcessHandle process_;
    bool listening_ = false;
  };

  std::string c_, d_;
  int port_ = 0;
};

TEST_F(ControlTest, ChatClientInstallsConfiguresAndStarts) {
  const DeployPaths paths = DeployPaths::ForDriveRoot(d_);
  EXPECT_EQ(InstallChat(home() + "/missing.tar.gz", paths.parletDir), kInstallerMissing);
  EXPECT_FALSE(IsChatInstalled());
  EXPECT_FALSE(LaunchChat("deepseek-r1:7b"));

  // The stand-in client, which records how it was started.
  const std::string standin = testing::BinaryDir() + "/world/parlet/Parlet-Setup.tar.gz";
  ASSERT_EQ(InstallChat(standin, paths.parletDir), kInstalled);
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
  // The install's "list" woke a server of its own, in a session of its own.
  command_interaction::KillProcessTrees([&](const command_interaction::ProcessInfo& process) {
    return process.executablePath.starts_with(elsewhere + "/");
  });

  ASSERT_EQ(InstallOllama(archive, on_d.ollamaDir), kInstalled);
  EXPECT_TRUE(IsOllamaInstalled());
  EXPECT_EQ(OllamaExecutables(Presence::kAny),
            (std::vector<std::string>{on_c.ollamaDir + "/bin/ollama", on_d.ollamaDir + "/bin/ollama"}));
  for (int i = 0; i < 50 && platform::LoopbackPortInUse(port_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A full log is rotated before the start and a fresh one begins. (The stand-in's
  // "list" wakes a server of its own with its output discarded, so what a started
  // server writes is not looked at here.)
  const std::string log = OllamaLogPath(on_d);
  platform::CreateDirectories(on_d.workspaceRoot + "/logs");
  platform::WriteFileAtomic(log, std::string(kOllamaLogRotateBytes, 'x'));
  ASSERT_TRUE(StartOllama());
  EXPECT_TRUE(testing::WaitForPort(port_, 10000));
  EXPECT_TRUE(IsOllamaRunning());
  EXPECT_EQ(platform::RegularFileSize(log + ".1"), kOllamaLogRotateBytes);
  EXPECT_LT(platform::RegularFileSize(log).value_or(kOllamaLogRotateBytes), kOllamaLogRotateBytes);

  const auto started = std::chrono::steady_clock::now();
  RunModel("not-there:1b");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  KillOllama();
  for (int i = 0; i < 50 && IsOllamaRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(IsOllamaRunning());
}

TEST_F(ControlTest, ForeignServerOnThePortIsNeitherUsedNorStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a server as another user needs root";
  // Another user's server on the configured port (standing in for the default one),
  // with a store that user can write.
  const ForeignServer foreign(port_, env_);
  ASSERT_TRUE(foreign.listening());

  // The workspace's server moves to a free port, remembered as ollama_port.
  const std::string host = OllamaHostValue();
  const int chosen = ConfiguredOllamaPort();
  EXPECT_NE(chosen, port_);
  EXPECT_EQ(host, "127.0.0.1:" + std::to_string(chosen));
  const DeployPaths on_c = DeployPaths::ForDriveRoot(c_);
  env_.Set("OLLAMA_MODELS", on_c.modelsDir);
  SetMachineVariable("OLLAMA_HOST", host);
  ASSERT_EQ(InstallOllama(Installers() + "/ollama/ollama-linux-amd64.tgz", on_c.ollamaDir), kInstalled);
  ASSERT_TRUE(StartOllama());
  EXPECT_TRUE(testing::WaitForPort(chosen, 10000));
  // Once the own server runs, the address stays.
  EXPECT_EQ(OllamaHostValue(), host);

  // Stopping Ollama stops the workspace's server only.
  KillOllama();
  for (int i = 0; i < 50 && IsOllamaRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(IsOllamaRunning());
  EXPECT_TRUE(testing::WaitForPort(port_, 1000));
}

// The foreign server's port comes from a read-only services.ini under /etc (the only file
// read after the user's own). The port chosen beside it is kept in the user's own
// services.ini, so the next run finds the workspace's server again instead of taking
// the configured port because some Ollama of ours runs; with nowhere to keep it, the
// port the workspace's server listens on is found from its process. The /etc file is
// bound read-only in a mount namespace of the test's own thread.
TEST_F(ControlTest, ForeignServerIsNeverTakenForOursWhenThePortCannotBeStoredWhereConfigured) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: another user's server and a mount namespace";
  const ForeignServer foreign(port_, env_);
  ASSERT_TRUE(foreign.listening());

  const bool made_etc_folder = !fs::exists("/etc/vantrel");
  if (made_etc_folder) fs::create_directory("/etc/vantrel");  // an empty mount point
  const std::string etc_copy = home() + "/etc-vantrel";
  platform::CreateDirectories(etc_copy);
  platform::WriteFileAtomic(etc_copy + "/services.ini", "[services]\ndrive_roots=" + c_ +
                                                            "\nollama_port=" + std::to_string(port_) + "\n");
  env_.Unset("VANTREL_SERVICES_CONFIG");
  const std::string user_file = home() + "/.config/vantrel/services.ini";
  const DeployPaths on_c = DeployPaths::ForDriveRoot(c_);

  std::thread([&] {
    const auto read_only = [](const std::string& from, const std::string& onto) {
      return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
             ::mount(nullptr, onto.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !read_only(etc_copy, "/etc/vantrel")) {
      ADD_FAILURE() << "no private read-only /etc/vantrel: " << std::strerror(errno);
      return;
    }
    ASSERT_EQ(ConfiguredOllamaPort(), port_);
    const std::string host = OllamaHostValue();
    const int chosen = ConfiguredOllamaPort();
    EXPECT_NE(chosen, port_);
    EXPECT_EQ(host, "127.0.0.1:" + std::to_string(chosen));
    EXPECT_NE(platform::ReadWholeFile(user_file).value_or("").find("ollama_port=" + std::to_string(chosen)),
              std::string::npos);
    EXPECT_EQ(platform::ReadWholeFile("/etc/vantrel/services.ini")
                  .value_or("")
                  .find("ollama_port=" + std::to_string(chosen)),
              std::string::npos);

    env_.Set("OLLAMA_MODELS", on_c.modelsDir);
    SetMachineVariable("OLLAMA_HOST", host);
    ASSERT_EQ(InstallOllama(Installers() + "/ollama/ollama-linux-amd64.tgz", on_c.ollamaDir), kInstalled);
    ASSERT_TRUE(StartOllama());
    ASSERT_TRUE(testing::WaitForPort(chosen, 10000));
    EXPECT_TRUE(IsWorkspaceOllamaAt(chosen));
    EXPECT_FALSE(IsWorkspaceOllamaAt(port_)) << "a server of another user is not ours";

    struct Case {
      const char* name;
      std::function<void()> before;
    } runs[] = {
        {"the next run reads the kept port", [] {}},
        {"nowhere to keep it: the port of the workspace's server",
         [&] {
           platform::RemoveFile(user_file);
           EXPECT_TRUE(read_only(ParentFolder(user_file), ParentFolder(user_file)));
         }},
    };
    for (const Case& run : runs) {
      SCOPED_TRACE(run.name);
      run.before();
      EXPECT_EQ(OllamaHostValue(), host);
    }
    KillOllama();
    for (int i = 0; i < 50 && IsOllamaRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(IsOllamaRunning());
  }).join();

  if (made_etc_folder) fs::remove("/etc/vantrel");
}

// Root on behalf of a desktop user ("nobody"): the workspace and its log folder are the
// user's, so the log and its rotation never follow what the user planted there: a link
// in place of the log (to root's file, which would be appended to and given away), or
// of the log folder itself (to a folder of root's holding a full log, which would be
// rotated). What they pointed at stays as it was, and root's.
TEST_F(ControlTest, UnderSudoTheLogAndItsRotationNeverFollowALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: sudo is played as root with SUDO_UID";
  constexpr uid_t kNobody = 65534;
  const DeployPaths on_c = DeployPaths::ForDriveRoot(c_);
  ASSERT_EQ(InstallOllama(Installers() + "/ollama/ollama-linux-amd64.tgz", on_c.ollamaDir), kInstalled);
  const std::string models = home() + "/models";
  platform::CreateDirectories(models);
  env_.Set("OLLAMA_MODELS", models);
  for (const std::string& path : {home(), c_}) ::chmod(path.c_str(), 0755);
  const auto give_tree = [](const std::string& path) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    ::lchown(path.c_str(), kNobody, kNobody);
  };
  give_tree(on_c.workspaceRoot);
  give_tree(models);
  const std::string roots = home() + "/root-folder", root_file = roots + "/ollama.log";
  platform::CreateDirectories(roots);
  const std::string logs = on_c.workspaceRoot + "/logs", log = OllamaLogPath(on_c);
  struct Case {
    const char* name;
    std::string content;  // of root's file
    std::function<void()> plant;
  } cases[] = {
      {"the log is a link to root's file", "root's\n",
       [&] {
         platform::CreateDirectories(logs);
         ::lchown(logs.c_str(), kNobody, kNobody);
         ASSERT_EQ(::symlink(root_file.c_str(), log.c_str()), 0);
       }},
      {"the log folder is a link to root's folder with a full log", std::string(kOllamaLogRotateBytes, 'r'),
       [&] { ASSERT_EQ(::symlink(roots.c_str(), logs.c_str()), 0); }},
  };
  env_.Unset("PKEXEC_UID");
  env_.Set("SUDO_UID", std::to_string(kNobody));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::WriteFileAtomic(root_file, c.content));
    ::chmod(root_file.c_str(), 0644);
    fs::remove_all(logs);
    c.plant();
    StartOllama();
    KillOllama();
    EXPECT_EQ(platform::ReadWholeFile(root_file), c.content);
    struct stat info {};
    ASSERT_EQ(::stat(root_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(roots), fs::directory_iterator()), 1) << "nothing rotated";
  }
  env_.Unset("SUDO_UID");
}

TEST_F(ControlTest, InstallersDownloadThroughTheKit) {
  testing::NginxServer nginx({.root = Installers()});
  UseServicesConfig("[services]\ndrive_roots=" + c_ + "\nresource_base_url=" + nginx.base_url() +
                    "\nollama_installer_url=" + nginx.url("/ollama/ollama-linux-amd64.tar.zst") + "\n");
  ASSERT_TRUE(testing::TestKit().Init());
  const DeployPaths paths = DeployPaths::ForDriveRoot(c_);
  platform::CreateDirectories(paths.workspaceRoot + "/parlet");
  platform::WriteFileAtomic(paths.workspaceRoot + "/parlet/stale", "x");

  std::vector<int32_t> percents;
  const FileProgress progress = [&](int32_t percent, int32_t) {
    percents.push_back(percent);
    return true;
  };
  EXPECT_EQ(DownloadChatInstaller(testing::TestKit(), paths.parletSetupPath, progress),
            paths.parletSetupPath);
  EXPECT_EQ(platform::ReadWholeFile(paths.parletSetupPath),
            platform::ReadWholeFile(Installers() + "/wss/ds/Parlet-Setup.tar.gz"));
  EXPECT_FALSE(platform::FileExists(paths.workspaceRoot + "/parlet/stale"));
  EXPECT_EQ(DownloadOllamaInstaller(testing::TestKit(), paths.ollamaSetupPath, progress),
            paths.ollamaSetupPath);
  EXPECT_EQ(platform::ReadWholeFile(paths.ollamaSetupPath),
            platform::ReadWholeFile(Installers() + "/ollama/ollama-linux-amd64.tar.zst"));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);

  // The digest published beside the archive was recorded and is checked on install.
  EXPECT_EQ(ExpectedArchiveDigest(paths.ollamaSetupPath), FileSha256(paths.ollamaSetupPath));
  ASSERT_EQ(InstallOllama(paths.ollamaSetupPath, paths.ollamaDir), kInstalled);
  EXPECT_TRUE(platform::FileExists(paths.ollamaDir + "/bin/ollama"));
  platform::RemoveTree(paths.ollamaDir);
  // A configured digest wins; a mismatch removes the archive so a retry downloads it again.
  UseServicesConfig("[services]\ndrive_roots=" + c_ + "\nollama_sha256=" + std::string(64, '0') + "\n");
  EXPECT_EQ(InstallOllama(paths.ollamaSetupPath, paths.ollamaDir), kInstallerBroken);
  EXPECT_FALSE(platform::FileExists(paths.ollamaSetupPath));
  EXPECT_FALSE(platform::FileExists(paths.ollamaDir + "/bin/ollama"));
}

TEST_F(ControlTest, ChatInstallerIsCopiedFromTheBundleWithoutAResourceServer) {
  // Every test program sits beside the bundled archive, as vantrel-cli does.
  const std::string bundled = BundledChatInstaller();
  ASSERT_FALSE(bundled.empty());
  EXPECT_EQ(ChatInstallerUrl(), "");
  const DeployPaths paths = DeployPaths::ForDriveRoot(c_);
  platform::CreateDirectories(paths.workspaceRoot);

  // A cancelled copy leaves nothing the workflow could take for an installer.
  EXPECT_EQ(DownloadChatInstaller(testing::TestKit(), paths.parletSetupPath,
                                  [](int32_t, int32_t) { return false; }),
            paths.parletSetupPath);
  EXPECT_FALSE(platform::FileExists(paths.parletSetupPath));
  EXPECT_FALSE(platform::FileExists(paths.parletSetupPath + ".part"));

  std::vector<int32_t> percents;
  DownloadChatInstaller(testing::TestKit(), paths.parletSetupPath, [&](int32_t percent, int32_t) {
    percents.push_back(percent);
    return true;
  });
  EXPECT_TRUE(platform::ReadWholeFile(paths.parletSetupPath) == platform::ReadWholeFile(bundled));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(InstallChat(paths.parletSetupPath, paths.parletDir), kInstalled);
  EXPECT_TRUE(IsChatInstalled());
}

}  // namespace
}  // namespace vantrel
