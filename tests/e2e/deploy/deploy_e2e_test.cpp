// vantrel-cli from nothing to a running chat client, against the deployment world:
// real installer archives over nginx, the Ollama and Parlet stand-ins, the model
// registry, and a receiver for usage reports.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"
#include "support/silent_server.h"
#include "world.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::BinaryDir;
using testing::KillProcessesBelow;
using testing::SourceDir;

// A missing or unreadable file reads as empty text.
std::string Read(const std::string& path) { return platform::ReadWholeFile(path).value_or(""); }

// Splits the text on newlines and drops empty lines, so a trailing newline adds no element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The command lines (NUL-separated words) of the running processes of `executable`.
std::vector<std::vector<std::string>> RunningCommandLines(const std::string& executable) {
  // Scans /proc for processes whose exe link resolves to `executable`. A process whose link cannot
  // be read, such as another user's or one that has already ended, is skipped through the error
  // code. The cmdline file ends each argv word with a NUL, so reading up to '\0' yields the words
  // in order.
  std::vector<std::vector<std::string>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error).string() != executable || error) continue;
    std::vector<std::string> argv;
    std::istringstream words(Read(entry.path() / "cmdline"));
    for (std::string word; std::getline(words, word, '\0');) argv.push_back(word);
    found.push_back(argv);
  }
  return found;
}

// tests/world/installers/deploy-world as a child, stopped when the object goes.
class DeployWorld {
 public:
  // The child makes itself a process-group leader, so the destructor's kill(-pid_) reaches the
  // world script and everything it starts.
  explicit DeployWorld(const std::string& limit_rate = "") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // The world's stdout and stderr are appended to world.log in its folder, which SetUp prints
      // when the world is not ready.
      const std::string log = folder_ / "world.log";
      FILE* out = std::freopen(log.c_str(), "a", stdout);
      (void)out;
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      const std::string script = SourceDir() + "/tests/world/installers/deploy-world";
      // An empty limit_rate still passes "--limit-rate=", with no value after it.
      const std::string rate = "--limit-rate=" + limit_rate;
      ::execlp("python3", "python3", script.c_str(), "--dir", folder_.path().c_str(), "--build-dir",
               BinaryDir().c_str(), rate.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to 600 × 100 ms, that is 60 s, for world.json. If the file never appears or cannot
    // be parsed, description_ is a discarded value and ready() answers false.
    for (int i = 0; i < 600 && !platform::FileExists(folder_ / "world.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    description_ = Json::parse(Read(folder_ / "world.json"), nullptr, false);
  }
  // First kills the processes started from the world folder, then sends SIGTERM to the whole
  // process group, and finally reaps the child.
  ~DeployWorld() {
    KillProcessesBelow(folder_.path());
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return description_.is_object(); }
  std::string log() const { return Read(folder_ / "world.log"); }
  const Json& description() const { return description_; }
  // Call only when ready() is true. The JSON value at that path is converted to a string here.
  std::string drive(int index) const { return description_["drives"][index]; }
  std::string services_ini() const { return description_["environment"]["VANTREL_SERVICES_CONFIG"]; }
  // Reads the report log named in the description, one JSON record per line, and keeps the data of
  // each record whose kind is the string "1".
  std::vector<std::string> Reports() const {
    std::vector<std::string> data;
    for (const std::string& line : Lines(Read(description_["reports"]))) {
      const Json record = Json::parse(line);
      if (record["kind"] == "1") data.push_back(record["data"]);
    }
    return data;
  }
  // Counts access-log lines that name either installer archive. A higher count between two reads
  // means that a deploy downloaded again.
  int ArchiveRequests() const {
    int count = 0;
    for (const std::string& line : Lines(Read(folder_ / "nginx/access.log"))) {
      if (line.find("Parlet-Setup") != std::string::npos ||
          line.find("ollama-linux-amd64") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

 private:
  testing::TempDir folder_;
  pid_t pid_ = -1;
  Json description_;
};

struct CliResult {
  int exit_code;
  std::string output;
};

class DeployEndToEnd : public testing::SandboxTest {
 protected:
  // One world serves every test in the suite: it is started before the first test and stopped
  // after the last one.
  static void SetUpTestSuite() { world_ = std::make_unique<DeployWorld>(); }
  static void TearDownTestSuite() { world_.reset(); }

  void SetUp() override {
    SandboxTest::SetUp();
    ASSERT_TRUE(world_->ready()) << world_->log();
    // Every variable the world lists is copied into env_, so the programs the test runs are
    // pointed at the world's services.
    for (const auto& [name, value] : world_->description()["environment"].items()) {
      env_.Set(name, value.get<std::string>());
    }
    // The real chat client opens its window on Qt's off-screen display here.
    env_.Set("QT_QPA_PLATFORM", "offscreen");
  }

  // The output file is removed before the run, so a run that writes nothing reads back as empty
  // rather than as the previous run's output.
  CliResult Cli(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BinaryDir() + "/bin/vantrel-cli"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string output_file = home() + "/cli.out";
    platform::RemoveFile(output_file);
    const int code = testing::RunProgram(argv, output_file);
    return {code, Read(output_file)};
  }

  std::string Workspace(int drive = 0) const { return world_->drive(drive) + "/Vantrel"; }

  // The world's services with one drive and both installers at `installer_base`.
  void UseInstallerHost(const std::string& drive, const std::string& installer_base) {
    // Copies the world's services.ini without the section line and without the three keys it
    // replaces, then appends those keys pointing at `drive` and `installer_base`. The "[services]"
    // line has no "=", so its whole text is taken as the key and it is skipped here.
    std::string ini = "[services]\n";
    for (const std::string& line : Lines(Read(world_->services_ini()))) {
      const std::string key = line.substr(0, line.find('='));
      if (key == "drive_roots" || key == "resource_base_url" || key == "ollama_installer_url" ||
          key == "[services]") {
        continue;
      }
      ini += line + "\n";
    }
    UseServicesConfig(ini + "drive_roots=" + drive + "\nresource_base_url=" + installer_base +
                      "\nollama_installer_url=" + installer_base + "/o.tgz\n");
    platform::RemoveTree(drive + "/Vantrel");  // nothing left from an earlier deployment
  }

  // nlohmann's default object type keeps its keys sorted, so dump() produces one fixed text for
  // comparison, whatever order the parameters are given in.
  static std::string ReportText(const std::map<std::string, std::string>& parameters) {
    Json ext = parameters;
    return Json{{"button", ""}, {"ext_data", ext}, {"type", "process"}, {"window", "MainWnd"}}.dump();
  }

  static std::unique_ptr<DeployWorld> world_;
};

std::unique_ptr<DeployWorld> DeployEndToEnd::world_;

TEST_F(DeployEndToEnd, FromNothingToRunningChatThenMaintenance) {
  const std::string workspace = Workspace();
  const std::string parlet = workspace + "/parlet_location/Parlet";
  const std::string ollama = workspace + "/ollama_location/bin/ollama";

  // Deploy from nothing.
  CliResult deploy = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--max-attempts", "3"});
  ASSERT_EQ(deploy.exit_code, 0) << deploy.output;
  // Both downloaded archives are still in the workspace after installation.
  EXPECT_TRUE(platform::FileExists(workspace + "/parlet/Parlet-Setup.tar.gz"));
  EXPECT_TRUE(platform::FileExists(workspace + "/ollama/ollama-linux.tar.zst"));
  EXPECT_TRUE(platform::FileExists(parlet));
  EXPECT_TRUE(platform::FileExists(ollama));

  // The user's environment.d file must point OLLAMA_MODELS at the workspace store and OLLAMA_HOST
  // at the port the world gives.
  const std::string environment = Read(home() + "/.config/environment.d/vantrel.conf");
  const std::string port = world_->description()["services"]["ollama_port"];
  EXPECT_NE(environment.find("OLLAMA_MODELS=" + workspace + "/ollama_models\n"), std::string::npos)
      << environment;
  EXPECT_NE(environment.find("OLLAMA_HOST=127.0.0.1:" + port + "\n"), std::string::npos) << environment;

  const std::string store = workspace + "/ollama_models";
  EXPECT_TRUE(platform::FileExists(store + "/manifests/registry.ollama.ai/library/deepseek-r1/1.5b"));

  const Json config = Json::parse(Read(home() + "/.config/Parlet/config.json"), nullptr, false);
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["settings"]["aiProvider"], "ollama");
  EXPECT_EQ(config["settings"]["ollamaModel"], "deepseek-r1:1.5b");
  EXPECT_TRUE(platform::FileExists(workspace + "/parlet_location/config.ini"));

  // The hidden first run that wrote the configuration has ended; the visible one runs
  // with "--no-sandbox".
  std::vector<std::vector<std::string>> running;
  // Polls for up to 100 × 100 ms until exactly one Parlet process runs, since the earlier
  // configuration run may still be exiting.
  for (int i = 0; i < 100; ++i) {
    running = RunningCommandLines(parlet);
    if (running.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running.front(), (std::vector<std::string>{parlet, "--no-sandbox"}));

  // The reports must arrive in this order: the installation result, then the download parameters,
  // then the startup.
  EXPECT_EQ(
      world_->Reports(),
      (std::vector<std::string>{
          ReportText(
              {{"event_type", "result"}, {"function_module", "环境部署"}, {"installation_result", "1"}}),
          ReportText({{"download_result", "1"},
                      {"event_type", "parameter"},
                      {"function_module", "环境部署页"},
                      {"model_download", "deepseek-r1:1.5b"}}),
          ReportText({{"event_type", "startup"}, {"function_module", "软件启动页"}, {"startup_result", "1"}}),
      }));

  // A second deploy fetches and installs nothing again.
  const int archive_requests = world_->ArchiveRequests();
  deploy = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--max-attempts", "3"});
  ASSERT_EQ(deploy.exit_code, 0) << deploy.output;
  EXPECT_EQ(world_->ArchiveRequests(), archive_requests);
  EXPECT_EQ(world_->Reports().size(), 4u);  // only the new startup report

  // Too little space for the largest model.
  deploy = Cli({"deploy", "--model", "deepseek-r1:671b"});
  EXPECT_EQ(deploy.exit_code, 1);
  EXPECT_NE(deploy.output.find("（剩余空间不足，更换模型或清理内存）"), std::string::npos) << deploy.output;

  // Repair alternates the graphics setting, machine-wide.
  for (const char* expected : {"-1", "0", "-1"}) {
    const CliResult repair = Cli({"repair"});
    EXPECT_EQ(repair.exit_code, 0) << repair.output;
    EXPECT_NE(repair.output.find(std::string("CUDA_VISIBLE_DEVICES=") + expected + "\n"), std::string::npos)
        << repair.output;
    EXPECT_NE(repair.output.find("修复完成，请重新启动部署工具"), std::string::npos);
    EXPECT_NE(Read(home() + "/.config/environment.d/vantrel.conf")
                  .find(std::string("CUDA_VISIBLE_DEVICES=") + expected + "\n"),
              std::string::npos);
  }

  // Only an embedding model left: the launch reports the missing model.
  const std::string gguf = home() + "/embed.gguf";
  const std::string modelfile = home() + "/Modelfile";
  ASSERT_TRUE(platform::WriteFileAtomic(gguf, "GGUF embedding weights"));
  ASSERT_TRUE(platform::WriteFileAtomic(modelfile, "FROM " + gguf + "\n"));
  // The deployed ollama binary is run directly against the same store and port, so the model list
  // it changes is the one that launch checks.
  env_.Set("OLLAMA_MODELS", store);
  env_.Set("OLLAMA_HOST", "127.0.0.1:" + port);
  // Creates an embedding model from the small file written above and removes the chat model, which
  // leaves the store non-empty but without the chat model.
  ASSERT_EQ(testing::RunProgram({ollama, "create", "nomic-embed-text:latest", "-f", modelfile}), 0);
  ASSERT_EQ(testing::RunProgram({ollama, "rm", "deepseek-r1:1.5b"}), 0);
  const CliResult launch = Cli({"launch"});
  EXPECT_EQ(launch.exit_code, 1) << launch.output;
  EXPECT_NE(launch.output.find("缺少模型，请重新下载"), std::string::npos) << launch.output;

  // Clean stops the stand-ins and leaves no workspace.
  const CliResult clean = Cli({"clean", "--yes"});
  EXPECT_EQ(clean.exit_code, 0) << clean.output;
  EXPECT_FALSE(platform::FileExists(workspace));
  // No process may still run from the first drive after clean. rfind(prefix, 0) answers 0 only
  // when exe starts with the drive path.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
    EXPECT_NE(exe.rfind(world_->drive(0), 0), 0u) << exe;
  }
}

// A user of the system made for one test (useradd), with `home` as its home folder,
// removed with the object.
class TestUser {
 public:
  // The name carries the test's pid, so two runs on one machine do not collide. The -M option
  // makes no home folder: the given folder already exists and is handed to the user through chown.
  explicit TestUser(const std::string& home) : name_("vantrel-t" + std::to_string(::getpid())) {
    if (testing::RunProgram({"/usr/sbin/useradd", "-M", "-U", "-d", home, "-s", "/bin/sh", name_}) != 0)
      return;
    if (const passwd* entry = ::getpwnam(name_.c_str())) {
      uid_ = entry->pw_uid;
      made_ = ::chown(home.c_str(), entry->pw_uid, entry->pw_gid) == 0;
    }
  }
  // uid_ stays 0 when useradd or the lookup failed, so userdel runs only for a user this object
  // found.
  ~TestUser() {
    if (uid_ != 0) testing::RunProgram({"/usr/sbin/userdel", name_});
  }
  bool made() const { return made_; }
  uid_t uid() const { return uid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
  bool made_ = false;
};

// The paths at and below `root` (links not followed) that do not belong to `uid`.
std::vector<std::string> NotOwnedBy(const std::string& root, uid_t uid) {
  std::vector<std::string> foreign;
  // lstat judges a link itself, not its target. The root is checked separately because
  // recursive_directory_iterator starts below it, and the walk stops at its first error.
  const auto check = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && info.st_uid != uid) foreign.push_back(path.string());
  };
  check(root);
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(root, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    check(entry->path());
  }
  return foreign;
}

// The user ids that the processes of executables below `folder` run as.
std::set<uid_t> UsersOfProcessesBelow(const std::string& folder) {
  std::set<uid_t> users;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    // The owner of /proc/<pid> is the process's user. Processes whose exe link is not under
    // `folder`, or cannot be read, are skipped.
    if (fs::read_symlink(entry.path() / "exe", error).string().rfind(folder, 0) != 0 || error) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0) users.insert(info.st_uid);
  }
  return users;
}

// Run through sudo (root with SUDO_UID of a desktop user): everything the deployment
// makes belongs to that user, the folders are the user's own (not root's HOME and XDG
// folders), and Ollama and Parlet run as the user.
TEST_F(DeployEndToEnd, UnderSudoEverythingBelongsToTheDesktopUser) {
  // Skipped unless the test runs as root, because useradd, chown and userdel need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: sudo is played as root with SUDO_UID";
  testing::TempDir user_home;
  testing::TempDir drive;  // root's, as a mount point is
  TestUser user(user_home.path());
  if (!user.made()) GTEST_SKIP() << "useradd could not make a test user";
  // Declared after the folders and the user, so it is destroyed first: processes started from the
  // drive are killed before the user is deleted and the folders are removed.
  struct StopPrograms {
    std::string folder;
    ~StopPrograms() { KillProcessesBelow(folder); }
  } stop_programs{drive.path()};

  std::string ini = "[services]\n";
  for (const std::string& line : Lines(Read(world_->services_ini()))) {
    if (line.rfind("drive_roots=", 0) != 0 && line != "[services]") ini += line + "\n";
  }
  UseServicesConfig(ini + "drive_roots=" + drive.path() + "\n");
  // HOME and the XDG folders stay the sandbox's, root's here, as sudo leaves them.
  env_.Set("SUDO_UID", std::to_string(user.uid()));
  // PKEXEC_UID is cleared so that SUDO_UID alone names the desktop user.
  env_.Unset("PKEXEC_UID");
  const CliResult deploy = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--max-attempts", "3"});
  ASSERT_EQ(deploy.exit_code, 0) << deploy.output;

  const std::string workspace = drive.path() + "/Vantrel";
  for (const std::string& made : {
           workspace + "/ollama/ollama-linux.tar.zst",
           workspace + "/ollama_location/bin/ollama",
           workspace + "/parlet_location/Parlet",
           workspace + "/ollama_models/manifests/registry.ollama.ai/library/deepseek-r1/1.5b",
           workspace + "/logs/ollama.log",
           user_home / ".local/share/Vantrel/dk_conf",
           user_home / ".local/share/Vantrel/config.ini",
           user_home / ".config/environment.d/vantrel.conf",
           user_home / ".config/Parlet/config.json",
       }) {
    EXPECT_TRUE(platform::FileExists(made)) << made;
  }
  EXPECT_EQ(NotOwnedBy(workspace, user.uid()), std::vector<std::string>{});
  EXPECT_EQ(NotOwnedBy(user_home.path(), user.uid()), std::vector<std::string>{});
  // None of the deployment's folders may appear under home(), which is root's HOME in this test.
  for (const char* roots :
       {".local/share/Vantrel", ".config/vantrel", ".config/environment.d", ".config/Parlet"}) {
    EXPECT_FALSE(platform::FileExists(home() + "/" + roots)) << roots;
  }
  // Every process started from the workspace, and in particular every process from the Parlet
  // folder, runs as the test user and no one else.
  EXPECT_EQ(UsersOfProcessesBelow(workspace), std::set<uid_t>{user.uid()});
  EXPECT_EQ(UsersOfProcessesBelow(workspace + "/parlet_location"), std::set<uid_t>{user.uid()});
}

TEST_F(DeployEndToEnd, UnreachableInstallerHostAsksToCheckTheNetwork) {
  const std::string drive = world_->drive(1);
  // A free loopback port has no listener, so connections to it are refused at once.
  const int closed_port = testing::FreeLoopbackPort();
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port);
  std::string ini = "[services]\n";
  for (const std::string& line : Lines(Read(world_->services_ini()))) {
    const std::string key = line.substr(0, line.find('='));
    if (key == "drive_roots" || key == "resource_base_url" || key == "ollama_installer_url" ||
        key == "[services]") {
      continue;
    }
    ini += line + "\n";
  }
  // The kit gives up after two quick tries instead of backing off for minutes.
  env_.Set("VANTREL_DK_MAX_TRIES", "2");
  env_.Set("VANTREL_DK_RETRY_BASE_MS", "100");
  // The system's text, then a line naming the setting and the file it came from.
  const struct {
    std::string resource_base_url, cause;
  } cases[] = {
      {unreachable, "the chat client's installer did not arrive from " + unreachable +
                        "/wss/ds/Parlet-Setup.tar.gz; resource_base_url = " + unreachable + " (from "},
  };
  // There is a single case. Its expected cause names the Parlet archive URL built from
  // resource_base_url, then the key and its value, up to "(from " where the file's path follows.
  for (const auto& [resource_base_url, cause] : cases) {
    platform::RemoveTree(drive + "/Vantrel");
    UseServicesConfig(ini + "drive_roots=" + drive + "\nresource_base_url=" + resource_base_url +
                      "\nollama_installer_url=" + unreachable + "/o.tgz\n");
    const CliResult deploy = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--no-launch"});
    EXPECT_EQ(deploy.exit_code, 1);
    EXPECT_NE(deploy.output.find("请检查网络后重新下载\n  " + cause), std::string::npos) << deploy.output;
    EXPECT_NE(deploy.output.find("services.ini"), std::string::npos) << deploy.output;
    // Once the chat client's installer has failed, nothing of the chat client is installed.
    EXPECT_FALSE(platform::FileExists(drive + "/Vantrel/parlet_location"));
  }
}

// --json: one JSON object per line on standard output, from "start" to "done", with the
// steps in order; --quiet: nothing on standard output.
TEST_F(DeployEndToEnd, JsonAndQuietOutputForScripts) {
  const std::string drive = world_->drive(1);
  std::string ini = "[services]\n";
  for (const std::string& line : Lines(Read(world_->services_ini()))) {
    if (line.rfind("drive_roots=", 0) != 0 && line != "[services]") ini += line + "\n";
  }
  UseServicesConfig(ini + "drive_roots=" + drive + "\n");
  platform::RemoveTree(drive + "/Vantrel");
  // Every stdout line must parse as a JSON object. The step list collects the "step" field of each
  // event whose kind is "step".
  const CliResult json = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--no-launch", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.output;
  std::vector<std::string> events, steps;
  for (const std::string& line : Lines(json.output)) {
    const Json event = Json::parse(line, nullptr, false);
    ASSERT_TRUE(event.is_object()) << line;
    events.push_back(event["event"]);
    if (event["event"] == "step") steps.push_back(event["step"]);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "start");
  EXPECT_EQ(events.back(), "done");
  EXPECT_EQ(steps, (std::vector<std::string>{"fetch-chat-installer", "fetch-ollama-installer", "install-chat",
                                             "install-ollama", "model"}));
  const std::string quiet_out = home() + "/quiet.out";
  EXPECT_EQ(testing::RunProgram({BinaryDir() + "/bin/vantrel-cli", "deploy", "--model", "deepseek-r1:1.5b",
                                 "--no-launch", "--quiet"},
                                quiet_out),
            0);
  // With --quiet the output file of the run stays empty.
  EXPECT_EQ(Read(quiet_out), "");
}

// An installer host that takes the connection and never answers, while the kit does
// not know the size yet: the download gives up by its idle limit (shortened here), and
// Ctrl-C ends the deployment at once.
TEST_F(DeployEndToEnd, InstallerHostThatNeverAnswers) {
  using Clock = std::chrono::steady_clock;
  // A server that accepts connections and never answers, so the download sees no data and no size.
  testing::SilentServer silent;
  const std::string drive = world_->drive(1);
  UseInstallerHost(drive, silent.url(""));

  // The idle limit is shortened to 1.5 s, and the whole failed deploy must end within 30 s.
  env_.Set("VANTREL_DK_INSTALLER_IDLE_MS", "1500");
  auto started = Clock::now();
  const CliResult deploy = Cli({"deploy", "--model", "deepseek-r1:1.5b", "--no-launch"});
  EXPECT_EQ(deploy.exit_code, 1);
  EXPECT_NE(deploy.output.find("请检查网络后重新下载"), std::string::npos) << deploy.output;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
  env_.Unset("VANTREL_DK_INSTALLER_IDLE_MS");

  // The second deploy is forked directly rather than run through RunProgram, so that the test can
  // send SIGINT during the download. The child sends its stdout and stderr to a file before exec.
  const pid_t cli = ::fork();
  if (cli == 0) {
    const std::string out = home() + "/interrupted.out";
    FILE* file = std::freopen(out.c_str(), "w", stdout);
    (void)file;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    const std::string program = BinaryDir() + "/bin/vantrel-cli";
    ::execl(program.c_str(), program.c_str(), "deploy", "--model", "deepseek-r1:1.5b", "--no-launch",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well into the installer download
  started = Clock::now();
  ::kill(cli, SIGINT);
  int status = 0;
  ::waitpid(cli, &status, 0);
  // The process must exit within 1.5 s of SIGINT, with status 130, which is 128 plus SIGINT's
  // number 2.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500)) << Read(home() + "/interrupted.out");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << Read(home() + "/interrupted.out");
}

// Ctrl-C during a slow installer download: exit 130, no installer file and nothing
// installed; the unfinished data stays for the next run to resume.
TEST(DeployInterrupt, CtrlCLeavesNothingHalfWritten) {
  // Uses its own world with downloads throttled by --limit-rate=20k, so that the installer
  // download is still running when SIGINT arrives. The suite's shared world is not touched.
  DeployWorld world("20k");
  ASSERT_TRUE(world.ready()) << world.log();
  // Without SandboxTest, HOME and the XDG folders are pointed at a fresh temporary folder here.
  testing::TempDir home;
  testing::ScopedEnv env;
  env.Set("HOME", home.path());
  env.Set("XDG_CONFIG_HOME", home / ".config");
  env.Set("XDG_DATA_HOME", home / ".local/share");
  for (const auto& [name, value] : world.description()["environment"].items()) {
    env.Set(name, value.get<std::string>());
  }
  const std::string workspace = world.drive(0) + "/Vantrel";
  const std::string installer = workspace + "/parlet/Parlet-Setup.tar.gz";

  const pid_t cli = ::fork();
  if (cli == 0) {
    const std::string out = home / "cli.out";
    FILE* file = std::freopen(out.c_str(), "w", stdout);
    (void)file;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    const std::string program = BinaryDir() + "/bin/vantrel-cli";
    ::execl(program.c_str(), program.c_str(), "deploy", "--model", "deepseek-r1:1.5b",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits up to 300 × 100 ms, that is 30 s, for the .dkpart file that shows the installer download
  // has begun.
  bool downloading = false;
  for (int i = 0; i < 300 && !downloading; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    downloading = platform::FileExists(installer + ".dkpart");
  }
  EXPECT_TRUE(downloading) << Read(home / "cli.out");
  ::kill(cli, SIGINT);
  int status = 0;
  ::waitpid(cli, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << Read(home / "cli.out");
  // After the interrupt, neither the finished installer name nor any installed folder exists.
  EXPECT_FALSE(platform::FileExists(installer));
  EXPECT_FALSE(platform::FileExists(workspace + "/parlet_location"));
  EXPECT_FALSE(platform::FileExists(workspace + "/ollama_location"));
}

}  // namespace
}  // namespace vantrel
