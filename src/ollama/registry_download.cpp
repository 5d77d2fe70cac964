#include "ollama/registry_download.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/paths.h"
#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "ollama/ollama_store.h"
#include "net/http_client.h"
#include "platform/files.h"

namespace vantrel {

namespace {

using async_http_client::Headers;
using async_http_client::HttpClient;
using async_http_client::HttpResponse;

constexpr const char* kManifestAccept = "application/vnd.docker.distribution.manifest.v2+json";

std::atomic<bool> g_busy{false};

class BusyGuard {
 public:
  BusyGuard() : acquired_(!g_busy.exchange(true)) {}
  ~BusyGuard() {
    if (acquired_) g_busy = false;
  }
  bool acquired() const { return acquired_; }

 private:
  bool acquired_;
};

std::unique_ptr<HttpResponse> GetWithTimeout(const std::string& url, long connect_timeout_ms,
                                             const Headers& headers = {}) {
  HttpClient client(url);
  client.SetConnectTimeoutMs(connect_timeout_ms);
  return client.Get({}, headers, {}, {}).first;
}

}  // namespace

std::string StagingFolder(const std::string& store) { return JoinPath(store, "vantrel-staging"); }

std::string FetchManifest(const std::string& model, const std::string& tag) {
  try {
    auto response = GetWithTimeout(
        RegistryBaseUrl() + fmt::format("/v2/library/{}/manifests/{}", model, tag), 4000,
        {{"Accept", kManifestAccept}});
    return response->status == 200 ? response->body : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool RegistryDirectDownload(const std::string& store, const ModelInfo& model,
                            const ModelProgress& progress,
                            const RegistryDownloadTimings& timings) {
  BusyGuard busy;
  if (!busy.acquired()) return false;

  const auto reference = SplitModelReference(model.ollama_model_name);
  const std::string host = RegistryHost();
  if (!IsSafeNamePart(reference.model) || !IsSafeNamePart(reference.tag) || !IsSafeNamePart(host))
    return false;
  const std::string manifest = FetchManifest(reference.model, reference.tag);
  if (manifest.empty()) return false;
  const auto blobs = ReadManifestBlobs(manifest);
  if (!blobs) return false;

  const std::string manifest_path = ManifestPath(store, host, reference);
  const std::string blobs_folder = BlobsFolder(store);
  const std::string staging = StagingFolder(store);
  for (const auto& folder : {std::filesystem::path(manifest_path).parent_path().string(),
                             blobs_folder, staging})
    if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) return false;

  // Blobs already in the store are not fetched again; the kit gets the others.
  std::vector<KitBatchItem> items;
  std::vector<std::string> staged;
  uint64_t present_bytes = 0;
  for (const auto& entry : blobs->entries) {
    if (entry.digest.empty()) continue;
    const std::string name = BlobFileName(entry.digest);
    if (platform::FileExists(JoinPath(blobs_folder, name))) {
      present_bytes += entry.size;
      continue;
    }
    items.push_back({RegistryBaseUrl() + fmt::format("/v2/library/{}/blobs/{}", reference.model,
                                                     entry.digest),
                     staging, name});
    staged.push_back(name);
  }

  if (!items.empty()) {
    auto& kit = KitDownloaderHelper::Instance();
    const auto task = kit.GetBatchTaskID(store + model.ollama_model_name, items);
    if (task == 0) return false;
    const uint64_t expected = blobs->expected_total - present_bytes;
    if (!kit.RunKitTask(task, progress, expected)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.settle_ms));
    for (const auto& name : staged)
      if (!platform::FileExists(JoinPath(staging, name))) return false;
    for (const auto& name : staged) {
      std::error_code error;
      std::filesystem::rename(JoinPath(staging, name), JoinPath(blobs_folder, name), error);
      if (error) return false;
    }
  }
  return platform::WriteFileAtomic(manifest_path, manifest);
}

bool ProbeRegistry() {
  try {
    const std::string base = RegistryBaseUrl();
    auto manifest = GetWithTimeout(base + "/v2/library/deepseek-r1/manifests/1.5b", 2000,
                                   {{"Accept", kManifestAccept}});
    if (manifest->status != 200) return false;
    const auto digest =
        nlohmann::json::parse(manifest->body).at("config").at("digest").get<std::string>();
    auto blob = GetWithTimeout(base + "/v2/library/deepseek-r1/blobs/" + digest, 3000);
    if (blob->status != 307) return false;
    HttpClient storage(blob->location);
    auto first_bytes = storage.Get({}, {}, [](const char*, size_t size) { return size == 0; }, {});
    return first_bytes.first->status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vantrel
