// Which model source is taken: measured (time to the first byte, speed) on a world
// whose registry crawls, and left for the other one when it gives no byte at the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/model_source.h"
#include "catalogue/model_info.h"
#include "ollama/model_download.h"
#include "ollama/ollama_pull.h"
#include "ollama/source_speed.h"
#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/silent_server.h"
#include "support/test_services.h"
#include "world.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string ReadText(const std::string& path) { return platform::ReadWholeFile(path).value_or(""); }

// The world's services.ini with `key` set to `value`.
std::string ServicesWith(const World& world, const std::string& key, const std::string& value) {
  std::string ini;
  std::istringstream lines(ReadText(world.services_ini()));
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with(key + "=")) ini += line + "\n";
  return ini + key + "=" + value + "\n";
}

TEST(SourceChoice, TheFasterReadingWins) {
  auto reading = [](ModelSource source, uint64_t bytes, double speed, SourceReadFailure failure) {
    SourceReading r;
    r.source = source;
    r.bytes = bytes;
    r.bytes_per_second = speed;
    r.failure = failure;
    return r;
  };
  using F = SourceReadFailure;
  const ModelSource registry = ModelSource::kOllamaRegistry, mirror = ModelSource::kModelScope;
  struct Case {
    const char* name;
    std::vector<SourceReading> readings;
    std::optional<ModelSource> faster;
  } cases[] = {
      {"faster mirror",
       {reading(registry, 1000, 2e5, F::kNone), reading(mirror, 1000, 8e6, F::kNone)},
       mirror},
      {"faster registry",
       {reading(registry, 1000, 9e6, F::kNone), reading(mirror, 1000, 8e6, F::kNone)},
       registry},
      {"registry failed", {reading(registry, 0, 0, F::kNoAnswer), reading(mirror, 10, 1, F::kNone)}, mirror},
      {"a proxy refused the mirror",
       {reading(registry, 10, 1, F::kNone), reading(mirror, 0, 0, F::kProxy)},
       registry},
      {"no byte from either",
       {reading(registry, 0, 0, F::kNoByteInTime), reading(mirror, 0, 0, F::kStatus)},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FasterSource(c.readings), c.faster) << c.name;
}

class SourceChoiceWorldTest : public KitTest {};

// The registry's storage host at 200 KB/s, the mirror's files at full speed: `source
// test` reads both (a range of at most 1 MiB each, at most 3 s) and names the mirror;
// the first use takes it.
TEST_F(SourceChoiceWorldTest, SourceTestPicksTheMirrorWhenTheRegistryCrawls) {
  World world({.registry_limit_rate = "200k"});
  env_.Set("VANTREL_SERVICES_CONFIG", world.services_ini());
  const std::string output = dir_ / "source-test.json";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram({BinaryDir() + "/bin/vantrel-cli", "source", "test", "--json"}, output), 0)
      << ReadText(output);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const Json result = Json::parse(ReadText(output));
  EXPECT_EQ(result["faster"], "modelscope") << result.dump();
  ASSERT_EQ(result["sources"].size(), 2u);
  const Json& registry = result["sources"][0];
  const Json& mirror = result["sources"][1];
  EXPECT_EQ(registry["source"], "ollama");
  EXPECT_EQ(mirror["source"], "modelscope");
  for (const Json& source : {registry, mirror}) {
    EXPECT_TRUE(source["ok"].get<bool>()) << source.dump();
    EXPECT_GT(source["bytes"].get<uint64_t>(), 0u);
    EXPECT_LE(source["bytes"].get<uint64_t>(), 1u << 20) << "at most the range asked for";
  }
  EXPECT_NE(registry["url"].get<std::string>().find("/blobs/sha256:"), std::string::npos) << registry.dump();
  EXPECT_LT(registry["bytes_per_second"].get<double>(), 600e3) << registry.dump();
  EXPECT_GT(mirror["bytes_per_second"].get<double>(), registry["bytes_per_second"].get<double>());

  ASSERT_FALSE(HasModelSourceSetting());
  EXPECT_EQ(ChooseFirstUseSource(TestProductServices()), ModelSource::kModelScope);
}

// The world with a registry that takes requests and never answers, and an Ollama
// server on a fresh store.
class SilentRegistryTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    UseServicesConfig(ServicesWith(world_, "registry_base_url", silent_.url("")));
    fs::create_directories(store_);
    ollama_ = std::make_unique<OllamaServer>(world_, store_);
    env_.Set("OLLAMA_HOST", ollama_->host());
    env_.Set("OLLAMA_MODELS", store_);
  }

  World world_;
  SilentServer silent_;
  const std::string store_ = dir_ / "store";
  std::unique_ptr<OllamaServer> ollama_;
};

// After the first-byte limit the attempt takes the same model from the mirror, says so,
// and the model is there.
TEST_F(SilentRegistryTest, ASilentSourceIsLeftForTheOtherAtTheStartOfAModel) {
  const std::string& store = store_;

  ModelInfo record;
  record.ollama_model_name = "deepseek-r1:1.5b";
  record.provider = "ollama";
  record.download_methods = {"kit"};
  std::vector<std::pair<ModelSource, ModelSource>> moves;
  ModelDownloadOptions options;
  options.first_byte_limit = std::chrono::milliseconds(1500);
  options.other_source = [](const ModelInfo& model) {
    return TestAppServices().catalogue().SameModelFromOtherSource(model);
  };
  options.source_moved = [&](ModelSource from, ModelSource to) { moves.emplace_back(from, to); };
  const auto started = std::chrono::steady_clock::now();
  DownloadModel(TestKit(), store, record, {}, {}, options);
  EXPECT_GE(std::chrono::steady_clock::now() - started, options.first_byte_limit);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, ModelSource::kOllamaRegistry);
  EXPECT_EQ(moves[0].second, ModelSource::kModelScope);
  EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b"));
  EXPECT_TRUE(fs::exists(store + "/modelscope")) << "the mirror's files were fetched";
  EXPECT_FALSE(GetModelSourceV2() && HasModelSourceSetting()) << "the setting stays as it was";
}

// The same on the command line: vantrel-cli pull says that it moved.
TEST_F(SilentRegistryTest, PullSaysThatItMovedToTheOtherSource) {
  env_.Set("VANTREL_FIRST_BYTE_LIMIT_MS", "1500");
  const std::string cli = BinaryDir() + "/bin/vantrel-cli";
  ASSERT_EQ(RunProgram({cli, "source", "ollama"}), 0);
  const std::string output = dir_ / "pull.out";
  EXPECT_EQ(RunProgram({cli, "pull", "deepseek-r1:1.5b"}, output), 0) << ReadText(output);
  EXPECT_NE(ReadText(output).find("Ollama官方源60秒未传来数据，已改从ModelScope源下载..."), std::string::npos)
      << ReadText(output);
  EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b"));
  EXPECT_FALSE(GetModelSourceV2()) << "the setting stays as the user chose";
}

}  // namespace
}  // namespace vantrel::testing
