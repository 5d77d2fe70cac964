// A whole deployment through each kind of proxy: the deployment world hands out host
// names that only the proxy resolves (tinyproxy, microsocks in a mount namespace of
// their own), so every remote request must go through it; the requests to Ollama, the
// usage reports' receiver and every other loopback address must not.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "network_parts.h"
#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"
#include "world.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string Read(const std::string& path) { return platform::ReadWholeFile(path).value_or(""); }

// tests/world/installers/deploy-world --names --api as a child, stopped with the object.
class NamedDeployWorld {
 public:
  NamedDeployWorld() {
    // --api: the catalogues too come from the world (through the proxy), so that the
    // first use measures the world's sources, not the public ones.
    pid_ = SpawnWithEnvironment({"python3", SourceDir() + "/tests/world/installers/deploy-world", "--names",
                                 "--api", "--dir", folder_.path(), "--build-dir", BinaryDir()},
                                {}, folder_ / "world.log");
    for (int i = 0; i < 600 && !platform::FileExists(folder_ / "world.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    description_ = Json::parse(Read(folder_ / "world.json"), nullptr, false);
  }
  ~NamedDeployWorld() { StopProcessGroup(pid_); }
  bool ready() const { return description_.is_object(); }
  std::string log() const { return Read(folder_ / "world.log"); }
  const Json& description() const { return description_; }

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  Json description_;
};

class DeployThroughProxy : public SandboxTest {
 protected:
  static void SetUpTestSuite() {
    if (TestProxy::Unavailable().empty()) world_ = new NamedDeployWorld();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override {
    if (const std::string reason = TestProxy::Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
    SandboxTest::SetUp();
    ASSERT_TRUE(world_->ready()) << world_->log();
    ClearProxyVariables(env_);
    for (const auto& [name, value] : world_->description()["environment"].items())
      env_.Set(name, value.get<std::string>());
  }
  // The world's services with `drive` and `proxy` (and without the maker's API when not `api`).
  void UseWorldThrough(const std::string& drive, const std::string& proxy, bool api = true) {
    fs::create_directories(drive);
    std::string ini = "[services]\n";
    for (const auto& [key, value] : world_->description()["services"].items())
      if (key != "drive_roots" && (api || key != "api_base_url"))
        ini += key + "=" + value.get<std::string>() + "\n";
    UseServicesConfig(ini + "drive_roots=" + drive + "\nproxy=" + proxy + "\n");
  }
  static NamedDeployWorld* world_;
};

NamedDeployWorld* DeployThroughProxy::world_ = nullptr;

TEST_F(DeployThroughProxy, EachProxyKindCarriesEveryRemoteRequestAndNoLoopback) {
  const std::vector<std::string> names = world_->description()["remote_names"];
  ASSERT_FALSE(names.empty());
  for (TestProxy::Kind kind : {TestProxy::Kind::kHttp, TestProxy::Kind::kSocks5}) {
    const bool http = kind == TestProxy::Kind::kHttp;
    SCOPED_TRACE(http ? "http proxy" : "socks5 proxy");
    TestProxy proxy(kind, names);
    ASSERT_TRUE(proxy.ready());
    const std::string drive = dir_ / (http ? "drive-http" : "drive-socks");
    UseWorldThrough(drive, proxy.url());

    const std::string output = dir_ / (http ? "deploy-http.out" : "deploy-socks.out");
    // The model comes from the registry (the user's choice): the first use's choice by
    // speed between two equally fast loopback sources would pick either.
    ASSERT_EQ(RunProgram({BinaryDir() + "/bin/vantrel-cli", "source", "ollama"}, output), 0) << Read(output);
    const int code = RunProgram({BinaryDir() + "/bin/vantrel-cli", "deploy", "--model", "deepseek-r1:1.5b",
                                 "--max-attempts", "2", "--no-launch"},
                                output);
    KillProcessesBelow(drive);
    EXPECT_EQ(code, 0) << Read(output);
    EXPECT_TRUE(platform::FileExists(drive + "/Vantrel/ollama_location/bin/ollama")) << Read(output);

    const std::vector<std::string> destinations = proxy.Destinations();
    std::string listed;
    for (const std::string& destination : destinations) listed += destination + " ";
    for (const char* host :
         {"api.vantrel.test:", "files.vantrel.test:", "registry.vantrel.test:", "storage.vantrel.test:"}) {
      EXPECT_TRUE(std::any_of(destinations.begin(), destinations.end(),
                              [&](const std::string& d) { return d.starts_with(host); }))
          << host << " not in the proxy's log: " << listed;
    }
    for (const std::string& destination : destinations)
      EXPECT_TRUE(destination.find(".vantrel.test:") != std::string::npos)
          << "not a remote host: " << destination;
  }
}

// A proxy that wants a password the setting does not give: the deployment stops at its
// first remote request with a message that names the proxy and what it answered, be it
// the catalogue's (from the maker's API) or an installer's (the built-in catalogue).
TEST_F(DeployThroughProxy, AProxyThatWantsAPasswordIsNamedWithItsAnswer) {
  const std::vector<std::string> names = world_->description()["remote_names"];
  TestProxy proxy(TestProxy::Kind::kHttp, names, "vantrel", "s3cret");
  ASSERT_TRUE(proxy.ready());
  for (const bool api : {true, false}) {
    SCOPED_TRACE(api ? "catalogue from the API" : "built-in catalogue");
    const std::string drive = dir_ / (api ? "drive-api" : "drive-builtin");
    UseWorldThrough(drive, proxy.url(), api);
    const std::string output = dir_ / (api ? "deploy-api.out" : "deploy-builtin.out");
    const int code = RunProgram({BinaryDir() + "/bin/vantrel-cli", "deploy", "--model", "deepseek-r1:1.5b",
                                 "--max-attempts", "1", "--no-launch"},
                                output);
    KillProcessesBelow(drive);
    const std::string text = Read(output);
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(text.find("代理" + proxy.url() + "要求用户名和密码，请检查代理设置"), std::string::npos)
        << text;
    EXPECT_NE(text.find("answered 407 Proxy Authentication Required"), std::string::npos) << text;
    EXPECT_EQ(text.find("请检查网络后重新下载"), std::string::npos) << "not a network failure: " << text;
  }
}

}  // namespace
}  // namespace vantrel::testing
