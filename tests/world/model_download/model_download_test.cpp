// The three model download paths against the test world: the registry loaded with small models and its
// storage host, the Ollama stand-in, and the download kit.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "ollama/loaded_models.h"
#include "ollama/model_download.h"
#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "ollama/ollama_runtime.h"
#include "ollama/ollama_store.h"
#include "ollama/registry_download.h"
#include "support/nginx_server.h"
#include "support/silent_server.h"
#include "support/test_services.h"
#include "world.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::NginxOptions;
using testing::NginxServer;
using testing::OllamaServer;
using testing::World;

// 1,048,576 bytes; the 7b ModelScope part checked below must be 3 of these.
constexpr uint64_t kMiB = 1024 * 1024;

// Returns the whole file as raw bytes. A file that is missing or cannot be opened yields an empty
// string rather than an error, so a comparison against it simply fails.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// EVP_Digest fills 32 bytes, and each is printed as two lowercase hex digits, giving the 64
// characters that follow "sha256:" in a registry digest.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Paths are relative to the folder and sorted, so two listings compare with == whatever order the
// directory walk produced. A folder that does not exist gives an empty list instead of letting the
// iterator throw.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The config digest comes first and the layers follow in manifest order, so index 1 is the first
// layer.
std::vector<std::string> Digests(const std::string& manifest) {
  auto json = nlohmann::json::parse(manifest);
  std::vector<std::string> digests = {json["config"]["digest"]};
  for (const auto& layer : json["layers"]) digests.push_back(layer["digest"]);
  return digests;
}

// The default method list {"kit"} selects the direct registry download. An empty list leaves only
// Ollama's own pull, as the path-selection test relies on.
ModelInfo OllamaRecord(const std::string& name, std::vector<std::string> methods = {"kit"}) {
  ModelInfo model;
  model.ollama_model_name = name;
  model.provider = "ollama";
  model.download_methods = std::move(methods);
  return model;
}

// A ModelScope record carries the part URLs and the template text whose {MODEL_PATH…} placeholders
// the download fills in with local part paths.
ModelInfo ModelScopeRecord(const std::string& name, std::vector<std::string> urls,
                           std::string template_text) {
  ModelInfo model;
  model.ollama_model_name = name;
  model.provider = "modelscope";
  model.download_url = std::move(urls);
  model.template_text = std::move(template_text);
  return model;
}

// Progress calls, and an answer that turns to false once `cancel_after_bytes` are done.
struct ProgressLog {
  // Every percentage reported, in call order.
  std::vector<double> percents;
  uint64_t last_done = 0;
  // UINT64_MAX means the callback never asks to stop.
  uint64_t cancel_after_bytes = UINT64_MAX;
  // The lambda captures this, so the ProgressLog must outlive every download it is handed to.
  // Returning false asks the download to cancel; for example, with cancel_after_bytes 1, the first
  // report with done ≥ 1 cancels.
  ModelProgress callback() {
    return [this](double percent, uint64_t done, uint64_t, uint64_t) {
      percents.push_back(percent);
      last_done = done;
      return done < cancel_after_bytes;
    };
  }
};

class ModelDownloadWorldTest : public testing::SandboxTest {
 protected:
  // One World is shared by every test in the suite, and the kit is initialised once for all of
  // them. Tests that need a slow world build their own.
  static void SetUpTestSuite() {
    world_ = new World();
    testing::TestKit().Init();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // Each test gets an empty store under its sandbox and starts pointed at the shared registry.
  // Tests may repoint it later through UseRegistry.
  void SetUp() override {
    SandboxTest::SetUp();
    store_ = dir_ / "store";
    fs::create_directories(store_);
    UseRegistry(world_->registry_url());
  }

  // The base URL sends requests to the test server while registry_host stays registry.ollama.ai.
  // Manifests therefore land under that host name, which ManifestFile also uses.
  void UseRegistry(const std::string& url) {
    UseServicesConfig("[services]\nregistry_base_url=" + url +
                      "\nregistry_host=registry.ollama.ai\ndrive_roots=" + world_->drive() + "\n");
  }

  // The stand-in's server on this test's store, reached through OLLAMA_HOST.
  OllamaServer& StartOllama(std::map<std::string, std::string> environment = {}) {
    // Assigning replaces, and so destroys, any server an earlier call started. The environment
    // then points later calls at the new one.
    ollama_ = std::make_unique<OllamaServer>(*world_, store_, std::move(environment));
    env_.Set("OLLAMA_HOST", ollama_->host());
    env_.Set("OLLAMA_MODELS", store_);
    return *ollama_;
  }

  // Sums what the world's storage sent for the config and every layer. Comparing the sum before
  // and after a step shows whether that step fetched any blob again.
  long long BytesSentFor(const std::string& manifest) {
    long long total = 0;
    for (const auto& digest : Digests(manifest)) total += world_->BlobBytesSent(digest);
    return total;
  }

  std::string ManifestFile(const std::string& model, const std::string& tag) {
    // Where the store keeps the manifest for model:tag under the registry host set in UseRegistry.
    return ManifestPath(store_, "registry.ollama.ai", {model, tag});
  }

  static World* world_;
  std::string store_;
  std::unique_ptr<OllamaServer> ollama_;
};

World* ModelDownloadWorldTest::world_ = nullptr;

TEST_F(ModelDownloadWorldTest, DirectDownloadMakesTheStoreThatOllamaListsAndPullsNothingAgain) {
  ProgressLog progress;
  // Each blob is checked by hashing its stored bytes against its digest.
  ASSERT_TRUE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("deepseek-r1:1.5b"),
                                     progress.callback()));
  const std::string manifest = world_->SeededManifest("deepseek-r1:1.5b");
  EXPECT_EQ(ReadFile(ManifestFile("deepseek-r1", "1.5b")), manifest);
  for (const auto& digest : Digests(manifest)) {
    const std::string blob = store_ + "/blobs/" + BlobFileName(digest);
    EXPECT_EQ("sha256:" + Sha256Hex(ReadFile(blob)), digest);
  }
  // After a finished download, nothing is left in staging.
  EXPECT_EQ(FilesBelow(StagingFolder(store_)), std::vector<std::string>{});
  ASSERT_FALSE(progress.percents.empty());
  EXPECT_LE(progress.percents.back(), 100.0);

  const auto blobs_before = FilesBelow(store_ + "/blobs");
  StartOllama();  // a server start prunes: nothing of the download may go
  EXPECT_EQ(FilesBelow(store_ + "/blobs"), blobs_before);
  EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b"));
  // A tag differing only in case, or no tag at all, must not count as listed.
  EXPECT_FALSE(IsModelListed("deepseek-r1:1.5B"));
  EXPECT_FALSE(IsModelListed("deepseek-r1"));

  const long long sent = BytesSentFor(manifest);
  // The pull must find every blob already present, so the storage's byte count stays the same.
  PullModel("deepseek-r1:1.5b", {});
  EXPECT_EQ(BytesSentFor(manifest), sent) << "Ollama's pull fetched a blob again";
}

TEST_F(ModelDownloadWorldTest, InterruptedDirectDownloadSurvivesAServerStart) {
  World slow({.limit_rate = "512k"});  // under the kit's 1 MiB parts, which nginx lets burst a second's worth
  UseRegistry(slow.registry_url());
  const std::string manifest = slow.SeededManifest("deepseek-r1:7b");
  const uint64_t model_layer = nlohmann::json::parse(manifest)["layers"][0]["size"];
  ProgressLog progress;
  // The download is cancelled once a third of the model layer has been reported done.
  progress.cancel_after_bytes = model_layer / 3;
  std::optional<bool> second_call;  // made while the first runs: refused at once
  auto callback = progress.callback();
  // On its first call the wrapper starts a second download into the same store while the first is
  // still running. That call must return false at once, and it records its answer.
  ModelProgress watch = [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
    if (!second_call)
      second_call = RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("deepseek-r1:1.5b"), {});
    return callback(percent, done, total, speed);
  };
  EXPECT_FALSE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("deepseek-r1:7b"), watch));
  EXPECT_EQ(second_call, std::optional<bool>(false));
  EXPECT_FALSE(fs::exists(ManifestFile("deepseek-r1", "1.5b")));
  EXPECT_FALSE(fs::exists(ManifestFile("deepseek-r1", "7b")));
  // Progress was reported past the cancel point, so staging holds at least a third of the layer.
  ASSERT_GE(progress.last_done, model_layer / 3);

  const auto staged = FilesBelow(StagingFolder(store_));
  ASSERT_FALSE(staged.empty());
  // Building the server prunes "blobs/". Staged parts live elsewhere and must be untouched.
  OllamaServer server(slow, store_);  // prunes "blobs/" on start
  EXPECT_EQ(FilesBelow(StagingFolder(store_)), staged);

  ASSERT_TRUE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("deepseek-r1:7b"), {}));
  EXPECT_EQ(ReadFile(ManifestFile("deepseek-r1", "7b")), manifest);
  // Index 1 is the model layer, because Digests puts the config first.
  const std::string layer_digest = Digests(manifest)[1];
  EXPECT_EQ("sha256:" + Sha256Hex(ReadFile(store_ + "/blobs/" + BlobFileName(layer_digest))), layer_digest);
  // Fetching again what the first run had would make it at least 4/3 of the layer.
  EXPECT_LT(slow.BlobBytesSent(layer_digest), static_cast<long long>(model_layer * 5 / 4));
}

// A registry of hand-written manifests: nginx serving files under /v2/library/.
class ManifestRegistry {
 public:
  // Files are laid out as the registry paths v2/library/<model>/manifests/<tag> and
  // v2/library/<model>/blobs/<digest>, so nginx serving the folder answers as a registry.
  explicit ManifestRegistry(const std::string& folder) : root_(folder) {}
  void AddManifest(const std::string& model, const std::string& tag, const std::string& text) {
    Write("v2/library/" + model + "/manifests/" + tag, text);
  }
  // The blob is named by the SHA-256 of its content, and that digest is returned for use in a
  // manifest.
  std::string AddBlob(const std::string& model, const std::string& bytes) {
    const std::string digest = "sha256:" + Sha256Hex(bytes);
    Write("v2/library/" + model + "/blobs/" + digest, bytes);
    return digest;
  }

 private:
  // Creates the parent folders first; bytes are written unchanged in binary mode.
  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }
  std::string root_;
};

NginxOptions ServeFolder(const std::string& folder) {
  NginxOptions options;
  options.root = folder;
  return options;
}

// Builds a schema-2 manifest in which every layer gets the model media type. The compact dump is
// the exact text that tests compare byte for byte with the stored manifest.
std::string ManifestText(const std::string& config_digest, uint64_t config_size,
                         const std::vector<std::pair<std::string, uint64_t>>& layers) {
  nlohmann::json manifest = {{"schemaVersion", 2},
                             {"config", {{"digest", config_digest}, {"size", config_size}}},
                             {"layers", nlohmann::json::array()}};
  for (const auto& [digest, size] : layers)
    manifest["layers"].push_back(
        {{"mediaType", "application/vnd.ollama.image.model"}, {"digest", digest}, {"size", size}});
  return manifest.dump();
}

TEST_F(ModelDownloadWorldTest, DirectDownloadRefusesBadNamesAndWritesNoManifestWithoutEveryBlob) {
  testing::TempDir root;
  ManifestRegistry registry(root.path());
  const std::string config = R"({"model_format":"gguf"})";
  const std::string config_digest = registry.AddBlob("m", config);
  // A well-formed digest for which no blob is ever added, so fetching it fails.
  const std::string missing_digest = "sha256:" + std::string(64, 'e');
  // This manifest names a layer whose digest contains path components.
  registry.AddManifest("m", "dots", ManifestText(config_digest, config.size(), {{"sha256:../../x", 5}}));
  registry.AddManifest("m", "missing", ManifestText(config_digest, config.size(), {{missing_digest, 5}}));
  NginxServer nginx(ServeFolder(root.path()));
  UseRegistry(nginx.base_url());

  // Each name has path components in the model or tag, or an extra colon. Each must fail with the
  // store still empty and nothing written above it.
  for (const char* name : {"m:dots", "x/..:1b", "..:1b", "m:../1b", "a:b:c"}) {
    EXPECT_FALSE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord(name), {})) << name;
    EXPECT_TRUE(fs::is_empty(store_)) << name;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << name;
  }
  // A manifest whose layer cannot be fetched must leave no manifest behind.
  EXPECT_FALSE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("m:missing"), {}));
  EXPECT_FALSE(fs::exists(ManifestFile("m", "missing")));
  // A tag with no manifest on the server fails as well.
  EXPECT_FALSE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("m:absent"), {}));
}

TEST_F(ModelDownloadWorldTest, ALayerWithoutDigestCountsInTheTotalButIsNotFetched) {
  testing::TempDir root;
  ManifestRegistry registry(root.path());
  const std::string config(4096, 'c'), layer(8192, 'l');
  const std::string config_digest = registry.AddBlob("gap", config);
  const std::string layer_digest = registry.AddBlob("gap", layer);
  // A layer with an empty digest but a size of 4096.
  const std::string manifest =
      ManifestText(config_digest, config.size(), {{"", 4096}, {layer_digest, layer.size()}});
  registry.AddManifest("gap", "1b", manifest);
  NginxServer nginx(ServeFolder(root.path()));
  UseRegistry(nginx.base_url());

  ProgressLog progress;
  ASSERT_TRUE(
      RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("gap:1b"), progress.callback()));
  EXPECT_EQ(ReadFile(ManifestFile("gap", "1b")), manifest);
  EXPECT_EQ(FilesBelow(store_ + "/blobs"),
            (std::vector<std::string>{BlobFileName(config_digest), BlobFileName(layer_digest)}));
  ASSERT_FALSE(progress.percents.empty());
  // Worked number: the total is 4096 (config) + 4096 (empty-digest layer) + 8192 = 16384, and the
  // done count is 4096 + 8192 = 12288, so the last percentage is 75.
  EXPECT_DOUBLE_EQ(progress.percents.back(), 12288.0 / 16384.0 * 100.0);
  // A blob request with an empty digest would log a path ending in "/blobs/" followed by a space.
  for (const auto& line : nginx.AccessLog()) EXPECT_EQ(line.find("/blobs/ "), std::string::npos) << line;
}

// A blob whose stored bytes no longer hash to its name (one byte flipped in the
// registry's storage) never reaches the store: it is fetched twice, then the download
// fails without a manifest.
TEST_F(ModelDownloadWorldTest, DirectDownloadRejectsABlobThatFailsItsDigest) {
  testing::TempDir root;
  ManifestRegistry registry(root.path());
  const std::string config(4096, 'c');
  std::string layer(64 * 1024, 'l');
  const std::string config_digest = registry.AddBlob("flip", config);
  const std::string layer_digest = registry.AddBlob("flip", layer);
  // The digest was taken from the intact bytes, so flipping one bit makes the stored blob fail its
  // name.
  layer[1000] ^= 0x01;
  {
    // Overwrites the stored blob in place, so nginx serves the altered bytes under the original
    // digest.
    std::ofstream stored(root.path() + "/v2/library/flip/blobs/" + layer_digest,
                         std::ios::binary | std::ios::trunc);
    stored << layer;
  }
  registry.AddManifest("flip", "1b",
                       ManifestText(config_digest, config.size(), {{layer_digest, layer.size()}}));
  NginxServer nginx(ServeFolder(root.path()));
  UseRegistry(nginx.base_url());

  EXPECT_FALSE(RegistryDirectDownload(testing::TestKit(), store_, OllamaRecord("flip:1b"), {}));
  EXPECT_FALSE(fs::exists(ManifestFile("flip", "1b")));
  EXPECT_FALSE(fs::exists(store_ + "/blobs/" + BlobFileName(layer_digest)));
  EXPECT_FALSE(fs::exists(StagingFolder(store_) + "/" + BlobFileName(layer_digest)));
  int layer_fetches = 0;
  // Counts access-log lines that name the layer digest, which is one line per fetch.
  for (const auto& line : nginx.AccessLog()) layer_fetches += line.find(layer_digest) != std::string::npos;
  EXPECT_EQ(layer_fetches, 2) << "fetched once more, then given up";
}

TEST_F(ModelDownloadWorldTest, ProbeNeedsARedirectToTheStorageHost) {
  // The shared world's registry redirects blob requests to its storage host, so the probe
  // succeeds.
  EXPECT_TRUE(ProbeRegistry());

  testing::TempDir root;
  ManifestRegistry registry(root.path());
  const std::string config = R"({"model_format":"gguf"})";
  registry.AddManifest("deepseek-r1", "1.5b",
                       ManifestText(registry.AddBlob("deepseek-r1", config), config.size(), {}));
  NginxServer nginx(ServeFolder(root.path()));
  UseRegistry(nginx.base_url());
  // Plain nginx answers the blob itself with 200, and the probe refuses that.
  EXPECT_FALSE(ProbeRegistry()) << "a blob answered 200 without a redirect";

  // An address on a port from FreeLoopbackPort; the probe must report it unreachable.
  UseRegistry("http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  EXPECT_FALSE(ProbeRegistry());
}

// A storage host that takes the connection and never answers: the probe ends by its
// time limit, or sooner when cancelled, and counts as "not reachable".
TEST_F(ModelDownloadWorldTest, ProbeOfAStorageHostThatNeverAnswersEnds) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  testing::SilentServer silent;
  testing::TempDir root;
  ManifestRegistry registry(root.path());
  const std::string config = R"({"model_format":"gguf"})";
  registry.AddManifest("deepseek-r1", "1.5b",
                       ManifestText(registry.AddBlob("deepseek-r1", config), config.size(), {}));
  NginxOptions options = ServeFolder(root.path());
  // Blob requests are redirected with a 307 to the silent server, which accepts the connection and
  // never replies.
  options.extra_server_text =
      "location /v2/library/deepseek-r1/blobs/ { return 307 " + silent.url("/storage/blob") + "; }";
  NginxServer nginx(options);
  UseRegistry(nginx.base_url());

  RegistryProbeTimings timings;
  // Connect limit 500 ms, total 1500 ms. The elapsed-time checks below expect the end to be bound
  // by total_ms, at least 1500 ms and under 4000 ms.
  timings.storage_connect_ms = 500;
  timings.total_ms = 1500;
  auto started = Clock::now();
  EXPECT_FALSE(ProbeRegistry({}, timings));
  EXPECT_GE(Clock::now() - started, milliseconds(1500));
  EXPECT_LT(Clock::now() - started, milliseconds(4000));

  started = Clock::now();
  // The cancel callback turns true after 300 ms, and the probe must return before 500 ms.
  EXPECT_FALSE(ProbeRegistry([&] { return Clock::now() - started >= milliseconds(300); }));
  EXPECT_LT(Clock::now() - started, milliseconds(300 + 200)) << "a cancel is seen within 100 ms";
}

// An Ollama that takes the connection and never answers: listing its models, its loaded
// models and loading one all end by their time limits, with nothing.
TEST_F(ModelDownloadWorldTest, AServerThatNeverAnswersIsNotWaitedForLong) {
  using Clock = std::chrono::steady_clock;
  testing::SilentServer silent;
  const std::string address = silent.url("");
  auto started = Clock::now();
  // Listing from a server that never answers gives an empty list within 15 s.
  EXPECT_TRUE(ListModels(address).empty());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
  started = Clock::now();
  // Both calls get a 1000 ms limit, and together they must finish within 5 s.
  EXPECT_FALSE(ListLoadedModels(address, 1000));
  EXPECT_FALSE(LoadModel("deepseek-r1:7b", 1000, {}, address));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ModelDownloadWorldTest, PullListsTheModelAndRestartsAStalledPull) {
  // The throttle value of 1000000 is the 1 MB/s that the stall comment below reasons from.
  OllamaServer& server = StartOllama({{"OLLAMA_STANDIN_THROTTLE", "1000000"}});
  PullTimings timings;
  timings.report_interval_ms = 200;
  timings.interim_interval_ms = 50;
  timings.stall_limit_ms = 600;  // 3 MiB per 200 ms is never reached at 1 MB/s
  ProgressLog progress;
  PullModel("deepseek-r1:1.5b", progress.callback(), timings);
  EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b"));
  EXPECT_FALSE(progress.percents.empty());
  const std::string log = ReadFile(server.log_file());
  size_t pulls = 0;
  // Counts pull requests in the server log; starting the next search at at + 1 moves past each
  // match.
  for (size_t at = 0; (at = log.find("\"POST /api/pull", at)) != std::string::npos; ++at) ++pulls;
  EXPECT_GE(pulls, 2u) << "the stalled pull was not started again";
  EXPECT_EQ(ListModels(), std::vector<std::string>{"deepseek-r1:1.5b"});
}

TEST_F(ModelDownloadWorldTest, PullOfAMissingModelOrWithoutServerEndsWithoutProgress) {
  StartOllama();
  ProgressLog progress;
  PullModel("deepseek-r1:671b", progress.callback());
  EXPECT_FALSE(IsModelListed("deepseek-r1:671b"));

  // Points OLLAMA_HOST at a free loopback port.
  env_.Set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  PullModel("deepseek-r1:1.5b", progress.callback());
  // The same log served both pulls, so neither the missing model nor the unreachable server
  // reported any progress.
  EXPECT_TRUE(progress.percents.empty());
  EXPECT_EQ(ListModels(), std::vector<std::string>{});
}

// A server at a given address is only talked to: it answers, lists and pulls over its
// API whatever OLLAMA_HOST says, and offers no installation steps.
TEST_F(ModelDownloadWorldTest, ARuntimeAtAnAddressTalksOnlyToThatServer) {
  OllamaServer& server = StartOllama();
  // OLLAMA_HOST is repointed elsewhere, so every later success must come from the endpoint given
  // to MakeOllamaRuntime.
  env_.Set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  std::unique_ptr<OllamaRuntime> ollama =
      MakeOllamaRuntime(OllamaEndpoint::At("http://" + server.host() + "/"), testing::TestKit());
  // A runtime bound to an address has no installation steps.
  EXPECT_EQ(ollama->installation(), nullptr);
  EXPECT_TRUE(ollama->Start());
  EXPECT_TRUE(ollama->ListModels().empty());
  ProgressLog progress;
  ollama->DownloadModel("", OllamaRecord("deepseek-r1:1.5b"), progress.callback(), {});
  EXPECT_TRUE(ollama->IsModelListed("deepseek-r1:1.5b"));
  ollama->Stop();  // not the tool's to stop
  EXPECT_TRUE(ollama->Start());

  // A runtime pointed at a free port fails to start and lists nothing.
  std::unique_ptr<OllamaRuntime> nobody =
      MakeOllamaRuntime(OllamaEndpoint::At("http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort())),
                        testing::TestKit());
  EXPECT_FALSE(nobody->Start());
  EXPECT_TRUE(nobody->ListModels().empty());
}

TEST_F(ModelDownloadWorldTest, DownloadModelTakesThePathTheRecordSelects) {
  StartOllama();
  // Without "kit" the record goes through Ollama's pull, so no staging folder appears.
  DownloadModel(testing::TestKit(), store_, OllamaRecord("nomic-embed-text", {}), {});
  EXPECT_FALSE(fs::exists(StagingFolder(store_))) << "no direct download without \"kit\"";
  EXPECT_TRUE(IsModelListed("nomic-embed-text:latest"));

  // With "kit" the direct download runs and creates the staging folder.
  DownloadModel(testing::TestKit(), store_, OllamaRecord("deepseek-r1:1.5b"), {});
  EXPECT_TRUE(fs::exists(StagingFolder(store_)));
  EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b"));

  // With a single URL the template uses {MODEL_PATH}. The part file name is derived from the model
  // name, as the check below it shows: "mine:1.5b" becomes "mine-1.5b-partial1".
  DownloadModel(
      testing::TestKit(), store_,
      ModelScopeRecord("mine:1.5b", world_->ModelScopeUrls("deepseek-r1:1.5b"), "FROM {MODEL_PATH}\n"), {});
  EXPECT_TRUE(fs::exists(store_ + "/modelscope/mine-1.5b-partial1"));
  EXPECT_TRUE(IsModelListed("mine:1.5b"));
}

TEST_F(ModelDownloadWorldTest, ModelScopeDownloadsPartsWritesTheDescriptionAndCreates) {
  StartOllama();
  const auto urls = world_->ModelScopeUrls("deepseek-r1:7b");
  ASSERT_EQ(urls.size(), 2u);
  // Two URLs are filled by numbered placeholders in order, {MODEL_PATH1} then {MODEL_PATH2}.
  const std::string text = "FROM {MODEL_PATH1}\nFROM {MODEL_PATH2}\nPARAMETER stop \"<x>\"\n";
  ProgressLog progress;
  EXPECT_TRUE(ModelScopeDownload(testing::TestKit(), store_, ModelScopeRecord("deepseek-r1:7b", urls, text),
                                 progress.callback(), {.listed_check_delay_ms = 0}));
  const std::string work = store_ + "/modelscope";
  // The written template has each placeholder replaced by the absolute path of its part file.
  EXPECT_EQ(ReadFile(work + "/deepseek-r1-7b.template"),
            "FROM " + work + "/deepseek-r1-7b-partial1\nFROM " + work +
                "/deepseek-r1-7b-partial2\nPARAMETER stop \"<x>\"\n");
  const std::string part1 = ReadFile(work + "/deepseek-r1-7b-partial1");
  EXPECT_EQ(part1.size(), 3 * kMiB);
  // Creating the model imported the part into the store as a blob named by its SHA-256.
  EXPECT_TRUE(fs::exists(store_ + "/blobs/sha256-" + Sha256Hex(part1)));
  EXPECT_TRUE(IsModelListed("deepseek-r1:7b"));
  EXPECT_FALSE(progress.percents.empty());
}

TEST_F(ModelDownloadWorldTest, ModelScopeKeepsAnExistingPartAndCleansAFailedOne) {
  StartOllama();
  const std::string work = store_ + "/modelscope";
  fs::create_directories(work);
  // A part that already exists under the expected name is used as it is, whatever its bytes.
  const std::string own = "GGUF" + std::string(1000, 'o');
  std::ofstream(work + "/one-1b-partial1", std::ios::binary) << own;
  const auto urls = world_->ModelScopeUrls("deepseek-r1:1.5b");
  // The storage access log size is noted so the test can show that no request was made.
  const size_t requests_before = world_->StorageAccessLog().size();
  ASSERT_TRUE(ModelScopeDownload(testing::TestKit(), store_,
                                 ModelScopeRecord("one:1b", urls, "FROM {MODEL_PATH}\n"), {},
                                 {.listed_check_delay_ms = 0}));
  EXPECT_EQ(ReadFile(work + "/one-1b-partial1"), own);
  EXPECT_TRUE(fs::exists(store_ + "/blobs/sha256-" + Sha256Hex(own)));
  EXPECT_EQ(world_->StorageAccessLog().size(), requests_before) << "an existing part was fetched";

  // A part the server does not have: the kit's leftovers go, nothing else is written.
  const std::string part = work + "/gone-1b-partial2";
  std::ofstream(part + ".dkpart") << "stale";
  std::ofstream(part + ".dkpart.cfg") << "stale";
  // A URL beside the first part's that the storage does not have.
  const std::string missing = urls[0].substr(0, urls[0].rfind('/')) + "/missing.gguf";
  EXPECT_FALSE(ModelScopeDownload(testing::TestKit(), store_,
                                  ModelScopeRecord("gone:1b", {urls[0], missing}, "FROM {MODEL_PATH1}\n"), {},
                                  {.listed_check_delay_ms = 0}));
  EXPECT_TRUE(fs::exists(work + "/gone-1b-partial1"));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(part + ".dkpart"));
  EXPECT_FALSE(fs::exists(part + ".dkpart.cfg"));
  EXPECT_FALSE(fs::exists(work + "/gone-1b.template"));
  EXPECT_FALSE(IsModelListed("gone:1b"));
}

TEST_F(ModelDownloadWorldTest, ACancelledModelScopePartKeepsItsLeftoversForTheResume) {
  World slow({.limit_rate = "256k"});
  const std::string work = store_ + "/modelscope";
  ProgressLog progress;
  // Cancels as soon as the first byte is reported.
  progress.cancel_after_bytes = 1;
  EXPECT_FALSE(ModelScopeDownload(
      testing::TestKit(), store_,
      ModelScopeRecord("slow:1b", slow.ModelScopeUrls("deepseek-r1:1.5b"), "FROM {MODEL_PATH}\n"),
      progress.callback(), {.listed_check_delay_ms = 0}));
  EXPECT_FALSE(progress.percents.empty());
  // The part never completes under its final name, while the kit's .dkpart file stays for a later
  // resume.
  EXPECT_FALSE(fs::exists(work + "/slow-1b-partial1"));
  EXPECT_TRUE(fs::exists(work + "/slow-1b-partial1.dkpart"));
  EXPECT_FALSE(fs::exists(work + "/slow-1b.template"));
}

}  // namespace
}  // namespace vantrel
