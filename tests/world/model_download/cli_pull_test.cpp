// vantrel-cli pull against the test world: the catalogue from the world's web API, each
// download path, and a pull stopped midway and run again after an Ollama restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"
#include "support/nginx_server.h"
#include "world.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::OllamaServer;
using testing::World;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Cli() { return testing::BinaryDir() + "/bin/vantrel-cli"; }

class CliPullTest : public testing::SandboxTest {
 protected:
  // Points the tool at the world and at a server on a fresh store below HOME.
  void UseWorld(const World& world, const std::string& store_name) {
    store_ = dir_ / store_name;
    fs::create_directories(store_);
    server_ = std::make_unique<OllamaServer>(world, store_);
    env_.Set("VANTREL_SERVICES_CONFIG", world.services_ini());
    env_.Set("OLLAMA_HOST", server_->host());
    env_.Set("OLLAMA_MODELS", store_);
  }
  int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {Cli()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProgram(argv, dir_ / "cli.log");
  }

  std::string store_;
  std::unique_ptr<OllamaServer> server_;
};

TEST_F(CliPullTest, PullsByEveryPathTheCatalogueSelects) {
  World world;
  const std::string catalogue = world.catalogue_dir() + "/ollama.json";

  UseWorld(world, "kit");
  ASSERT_EQ(Run({"source", "ollama"}), 0);
  EXPECT_EQ(Run({"pull", "deepseek-r1:7b"}), 0) << ReadFile(dir_ / "cli.log");
  EXPECT_TRUE(IsModelListed("deepseek-r1:7b"));
  EXPECT_TRUE(fs::exists(StagingFolder(store_))) << "the registry download did not run";
  EXPECT_EQ(Run({"rm", "deepseek-r1:7b"}), 0);
  EXPECT_FALSE(IsModelListed("deepseek-r1:7b"));
  EXPECT_NE(Run({"rm", "deepseek-r1:7b"}), 0);

  auto records = nlohmann::json::parse(ReadFile(catalogue));
  for (auto& record : records["result"]) record["download_methods"] = nlohmann::json::array();
  std::ofstream(catalogue) << records.dump();
  UseWorld(world, "pull-only");
  EXPECT_EQ(Run({"pull", "deepseek-r1:7b"}), 0) << ReadFile(dir_ / "cli.log");
  EXPECT_TRUE(IsModelListed("deepseek-r1:7b"));
  EXPECT_FALSE(fs::exists(StagingFolder(store_)));

  UseWorld(world, "modelscope");
  ASSERT_EQ(Run({"source", "modelscope"}), 0);
  EXPECT_EQ(Run({"pull", "deepseek-r1:7b"}), 0) << ReadFile(dir_ / "cli.log");
  EXPECT_TRUE(IsModelListed("deepseek-r1:7b"));
  EXPECT_TRUE(fs::exists(store_ + "/modelscope/deepseek-r1-7b-partial2"));

  EXPECT_EQ(Run({"pull", "deepseek-r1:671b"}), 1);
  EXPECT_EQ(Run({"pull"}), 64);
}

// The last percentage the pull has printed, or -1.
double LastPercent(const std::string& log) {
  static const std::regex percent(R"(([0-9]+\.[0-9])%)");
  double last = -1;
  for (std::sregex_iterator it(log.begin(), log.end(), percent), end; it != end; ++it)
    last = std::stod((*it)[1]);
  return last;
}

TEST_F(CliPullTest, AStoppedPullResumesAfterOllamaRestartsWithoutFetchingTwice) {
  World slow({.limit_rate = "512k"});  // under the kit's 1 MiB parts, which nginx lets burst a second's worth
  UseWorld(slow, "store");
  ASSERT_EQ(Run({"source", "ollama"}), 0);
  const std::string log = dir_ / "stopped.log";
  pid_t pid = testing::SpawnWithEnvironment({Cli(), "pull", "deepseek-r1:7b"}, {}, log);
  for (int waited = 0; LastPercent(ReadFile(log)) < 30 && waited < 120000; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(LastPercent(ReadFile(log)), 30) << ReadFile(log);
  // Stopped as when the user closes it: the kit records what it has before the exit.
  ::kill(pid, SIGTERM);
  int status = 0, waited = 0;
  for (; ::waitpid(pid, &status, WNOHANG) == 0 && waited < 60000; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_LT(waited, 60000) << "the pull did not stop on SIGTERM";
  EXPECT_EQ(WEXITSTATUS(status), 130);

  server_->Stop();
  server_->Start();  // prunes unfinished and unreferenced blobs
  EXPECT_FALSE(fs::is_empty(StagingFolder(store_)));

  EXPECT_EQ(Run({"pull", "deepseek-r1:7b"}), 0) << ReadFile(dir_ / "cli.log");
  EXPECT_TRUE(IsModelListed("deepseek-r1:7b"));
  const auto manifest = nlohmann::json::parse(slow.SeededManifest("deepseek-r1:7b"));
  const std::string layer = manifest["layers"][0]["digest"];
  const long long layer_size = manifest["layers"][0]["size"];
  // A second fetch of the 30 % done before the stop would pass 1.25 times the layer.
  EXPECT_LT(slow.BlobBytesSent(layer), layer_size * 5 / 4);
  for (const auto& small : manifest["layers"]) {
    if (small["digest"] == layer) continue;
    EXPECT_EQ(slow.BlobRequests(small["digest"]), 1) << small;
  }
  EXPECT_EQ(slow.BlobRequests(manifest["config"]["digest"]), 1);
}

}  // namespace
}  // namespace vantrel
