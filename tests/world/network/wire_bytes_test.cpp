// How many bytes the kit makes a server send for a file: on loopback at full speed
// (where a part cut short leaves megabytes in flight) and over a link that resets
// every 5 MB. Counted by the sender: nginx's $bytes_sent, the relay's counters.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "network_parts.h"
#include "ollama/registry_download.h"
#include "support/test_services.h"
#include "world.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kMB = 1000 * 1000;

class WireBytesTest : public KitTest {};

// The world's 24 MiB model from its storage host, three times: the registry's blobs
// arrive with at most 2 % more bytes sent than they hold.
TEST_F(WireBytesTest, LoopbackAtFullSpeedSendsTheModelOnce) {
  World world;
  UseServicesConfig("[services]\nregistry_base_url=" + world.registry_url() +
                    "\nregistry_host=registry.ollama.ai\n");
  const nlohmann::json manifest = nlohmann::json::parse(world.SeededManifest("deepseek-r1:7b"));
  ModelInfo model;
  model.ollama_model_name = "deepseek-r1:7b";
  model.provider = "ollama";
  model.download_methods = {"kit"};
  std::vector<std::pair<std::string, long long>> blobs = {
      {manifest["config"]["digest"], manifest["config"]["size"]}};
  for (const auto& layer : manifest["layers"]) blobs.emplace_back(layer["digest"], layer["size"]);
  long long sent_before = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(RegistryDirectDownload(TestKit(), dir_ / ("store-" + std::to_string(round)), model, {}));
    long long size = 0, sent = 0;
    for (const auto& [digest, bytes] : blobs) {
      size += bytes;
      sent += world.BlobBytesSent(digest);
    }
    sent -= sent_before;
    sent_before += sent;
    EXPECT_GE(sent, size);
    EXPECT_LE(sent, size * 102 / 100) << "sent " << sent << " bytes for " << size;
  }
}

// A link that resets the connection carrying each fifth megabyte: the file completes,
// byte-exact, with at most 10 % more bytes over the link than it holds.
TEST_F(WireBytesTest, ResetsEveryFiveMegabytesCostAtMostATenth) {
  TempDir www;
  const uint64_t size = 25 * kMB;
  WriteRandomFile(www / "model.bin", size, 25);
  NginxServer nginx(Served(www.path()));
  Relay relay({.target = "127.0.0.1:" + std::to_string(nginx.port()), .reset_every = 5 * kMB});
  const std::string folder = Folder("resets");
  auto& kit = TestKit();
  const uint64_t handle = kit.GetTaskID(folder, "model.bin", relay.url("/model.bin"));
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(kit.RunKitTask(handle, FileProgress{}));
  EXPECT_EQ(KitState(handle).state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www / "model.bin", folder + "/model.bin"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the relay writes its counters every 100 ms
  const Relay::Stats stats = relay.Read();
  EXPECT_GE(stats.resets, 4);
  EXPECT_LE(stats.to_client, static_cast<long long>(size * 110 / 100)) << "resets: " << stats.resets;
}

}  // namespace
}  // namespace vantrel::testing
