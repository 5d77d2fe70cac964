/*
 * Fetches a model straight from the registry into Ollama's store. The manifest is fetched and
 * parsed into blob entries. Blobs missing from blobs/ go to the download kit as one batch aimed at
 * the staging folder. Each finished file is hashed against its digest, and only then are all
 * staged blobs renamed into blobs/ and the manifest written atomically. A process-wide flag lets
 * only one download run at a time. ProbeRegistry separately checks that a manifest, its config
 * blob's redirect and the storage host all answer.
 */
#include "ollama/registry_download.h"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/diagnostics.h"
#include "app/paths.h"
#include "catalogue/model_info.h"
#include "download/file_digest.h"
#include "download/kit_downloader.h"
#include "net/http_client.h"
#include "ollama/ollama_store.h"
#include "platform/files.h"

namespace vantrel {

namespace {

using async_http_client::Headers;
using async_http_client::HttpClient;
using async_http_client::HttpResponse;

constexpr const char* kManifestAccept = "application/vnd.docker.distribution.manifest.v2+json";

// With 2, the batch runs at most twice: the first fetch plus one retry of the blobs that failed
// their digest.
constexpr int kBlobFetchRounds = 2;       // a blob that fails its digest is fetched once more
constexpr long kManifestTotalMs = 30000;  // a registry that takes the request and never answers

// Shared by every BusyGuard; exchange makes the test-and-set atomic across threads.
std::atomic<bool> g_busy{false};

struct StagedBlob {
  std::string name;  // file name in the staging and blobs folders
  std::string digest;
  uint64_t size = 0;
};

std::shared_ptr<spdlog::logger> Log() { return ChannelLogger("REGDL"); }

class BusyGuard {
 public:
  // exchange returns the old value, so only the guard that found false owns the flag. A refused
  // second call therefore cannot release the first call's hold when it is destroyed.
  BusyGuard() : acquired_(!g_busy.exchange(true)) {}
  ~BusyGuard() {
    if (acquired_) g_busy = false;
  }
  bool acquired() const { return acquired_; }

 private:
  bool acquired_;
};

std::unique_ptr<HttpResponse> GetWithTimeout(const std::string& url, long connect_timeout_ms,
                                             const Headers& headers = {}, long total_timeout_ms = 0,
                                             const async_http_client::CancelCheck& cancelled = {}) {
  HttpClient client(url);
  client.SetConnectTimeoutMs(connect_timeout_ms);
  // A total of 0 leaves the client's own total timeout in place.
  if (total_timeout_ms > 0) client.SetTimeoutMs(total_timeout_ms);
  client.SetCancelCheck(cancelled);
  // Only the response is kept; the transfer code the client also returns is dropped.
  return client.Get({}, headers, {}, {}).first;
}

}  // namespace

std::string StagingFolder(const std::string& store) { return JoinPath(store, "vantrel-staging"); }

std::string FetchManifest(const std::string& model, const std::string& tag,
                          const async_http_client::CancelCheck& cancelled) {
  try {
    auto response = GetWithTimeout(RegistryBaseUrl() + fmt::format("/v2/library/{}/manifests/{}", model, tag),
                                   4000, {{"Accept", kManifestAccept}}, kManifestTotalMs, cancelled);
    // Any status other than 200 yields empty text, the same as a thrown error, and callers read
    // empty as "no manifest".
    return response->status == 200 ? response->body : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool RegistryDirectDownload(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                            const ModelProgress& progress, const RegistryDownloadTimings& timings,
                            const std::function<bool()>& stop_requested) {
  BusyGuard busy;
  if (!busy.acquired()) return false;

  const auto reference = SplitModelReference(model.ollama_model_name);
  const std::string host = RegistryHost();
  // The model, tag and host become path parts below, so they are checked before any path is built.
  if (!IsSafeNamePart(reference.model) || !IsSafeNamePart(reference.tag) || !IsSafeNamePart(host))
    return false;
  const std::string manifest = FetchManifest(reference.model, reference.tag, stop_requested);
  if (manifest.empty()) return false;
  const auto blobs = ReadManifestBlobs(manifest);
  if (!blobs) return false;

  const std::string manifest_path = ManifestPath(store, host, reference);
  const std::string blobs_folder = BlobsFolder(store);
  const std::string staging = StagingFolder(store);
  // Creates the manifest's parent folder, blobs/ and the staging folder, keeping any that already
  // exist.
  for (const auto& folder :
       {std::filesystem::path(manifest_path).parent_path().string(), blobs_folder, staging})
    if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) return false;

  // Blobs already in the store are not fetched again; the kit gets the others.
  std::vector<KitBatchItem> items;
  std::vector<StagedBlob> staged;
  uint64_t present_bytes = 0;
  for (const auto& entry : blobs->entries) {
    if (entry.digest.empty()) continue;
    const std::string name = BlobFileName(entry.digest);
    // Presence is judged by file name alone; a file already in blobs/ is not hashed again.
    if (platform::FileExists(JoinPath(blobs_folder, name))) {
      present_bytes += entry.size;
      continue;
    }
    items.push_back(
        {RegistryBaseUrl() + fmt::format("/v2/library/{}/blobs/{}", reference.model, entry.digest), staging,
         name});
    staged.push_back({name, entry.digest, entry.size});
  }

  if (!items.empty()) {
    // Only the missing bytes feed progress: a manifest total of 5,000 with a 1,000-byte config
    // already present gives 4,000.
    uint64_t expected = blobs->expected_total - present_bytes;
    // Nothing enters the store unchecked: a blob whose bytes do not hash to its digest
    // is deleted and fetched once more; a second mismatch fails the download.
    for (int round = 1;; ++round) {
      // A task ID of 0 means the kit created no task for the batch.
      const auto task = kit.GetBatchTaskID(store + model.ollama_model_name, items);
      if (task == 0) return false;
      if (!kit.RunKitTask(task, progress, expected, {stop_requested})) return false;
      // Waits settle_ms after the kit's run before the files are looked for.
      std::this_thread::sleep_for(std::chrono::milliseconds(timings.settle_ms));
      for (const auto& item : items)
        if (!platform::FileExists(JoinPath(staging, item.file_name))) return false;
      std::vector<KitBatchItem> again;
      expected = 0;
      for (const auto& item : items) {
        const std::string path = JoinPath(staging, item.file_name);
        // Items in every round are copied from entries added to staged under the same name, so the
        // search always finds a match.
        const auto blob = std::find_if(staged.begin(), staged.end(),
                                       [&](const StagedBlob& b) { return b.name == item.file_name; });
        if (FileMatchesDigest(path, blob->digest)) continue;
        Log()->warn("blob {} does not match its digest: deleted", item.file_name);
        platform::RemoveFile(path);
        again.push_back(item);
        // expected is rebuilt from the refetched blobs only, so the second round's progress counts
        // just those.
        expected += blob->size;
      }
      if (again.empty()) break;
      // A second mismatch fails the download; the bad file has already been deleted.
      if (round == kBlobFetchRounds) return false;
      items = std::move(again);
    }
    // Moves start only after every blob has passed its digest check; a rename error stops at that
    // blob, leaving the earlier ones already moved.
    for (const auto& blob : staged) {
      std::error_code error;
      std::filesystem::rename(JoinPath(staging, blob.name), JoinPath(blobs_folder, blob.name), error);
      if (error) return false;
    }
  }
  // The manifest is written last, so it only ever refers to blobs that are already in blobs/.
  return platform::WriteFileAtomic(manifest_path, manifest);
}

bool ProbeRegistry(const async_http_client::CancelCheck& cancelled, const RegistryProbeTimings& timings) {
  try {
    const std::string base = RegistryBaseUrl();
    auto manifest = GetWithTimeout(base + "/v2/library/deepseek-r1/manifests/1.5b", 2000,
                                   {{"Accept", kManifestAccept}}, timings.total_ms, cancelled);
    if (manifest->status != 200) return false;
    // at() throws when "config" or "digest" is absent, and the catch below turns that into false.
    const auto digest = nlohmann::json::parse(manifest->body).at("config").at("digest").get<std::string>();
    auto blob = GetWithTimeout(base + "/v2/library/deepseek-r1/blobs/" + digest, 3000, {}, timings.total_ms,
                               cancelled);
    // The client hands back the 307 itself, so its Location can be requested with the storage
    // host's own timeouts.
    if (blob->status != 307) return false;
    HttpClient storage(blob->location);
    storage.SetConnectTimeoutMs(timings.storage_connect_ms);
    storage.SetTimeoutMs(timings.total_ms);
    storage.SetCancelCheck(cancelled);
    // The first body bytes are refused: that stop is the expected end of the request.
    auto [first_bytes, code] = storage.Get({}, {}, [](const char*, size_t size) { return size == 0; }, {});
    return (code == CURLE_OK || code == CURLE_WRITE_ERROR) && first_bytes->status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vantrel
