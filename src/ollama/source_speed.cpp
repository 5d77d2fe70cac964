/*
 * Measures how fast the two model sources deliver. For each source, it fetches that source's
 * catalogue and takes the first non-embedding model. It then finds one real file address: the
 * largest blob in the registry manifest, or the first http(s) address of the ModelScope record. A
 * byte range of that file is read while each chunk is timed. ReadSourceRange follows redirects by
 * hand, giving each hop a new client and the time left on one overall deadline.
 * ChooseFirstUseSource takes the faster reading that got bytes, or ModelScope when neither did.
 */
#include "ollama/source_speed.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/paths.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_info.h"
#include "net/http_client.h"
#include "ollama/ollama_store.h"

namespace vantrel {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 5;
constexpr long kManifestConnectMs = 3000;
constexpr long kManifestTotalMs = 8000;
constexpr const char* kManifestAccept = "application/vnd.docker.distribution.manifest.v2+json";

// `location` made absolute against `base` ("/path" keeps base's scheme and host).
std::string ResolveLocation(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const size_t authority = base.find("://");
  if (authority == std::string::npos) return location;
  const size_t path = base.find('/', authority + 3);
  const std::string origin = path == std::string::npos ? base : base.substr(0, path);
  if (location.starts_with('/')) return origin + location;
  const size_t last_slash = base.rfind('/');
  return (last_slash != std::string::npos && last_slash > authority + 2 ? base.substr(0, last_slash + 1)
                                                                        : origin + "/") +
         location;
}

// The first LLM record of a catalogue (its embedding models are too small to tell).
const ModelInfo* FirstLanguageModel(const std::vector<ModelInfo>& models) {
  for (const ModelInfo& model : models)
    if (!model.IsEmbedding()) return &model;
  // A catalogue of embeddings only falls back to its first record; an empty catalogue gives null.
  return models.empty() ? nullptr : &models.front();
}

SourceReading Unreadable(ModelSource source) {
  SourceReading reading;
  reading.source = source;
  // A reading with failure kNoFile, status -1 and no bytes, so ok() is false.
  reading.failure = SourceReadFailure::kNoFile;
  return reading;
}

}  // namespace

const char* ModelSourceName(ModelSource source) {
  return source == ModelSource::kModelScope ? "modelscope" : "ollama";
}

SourceReading ReadSourceRange(ModelSource source, const std::string& url, const SourceReadLimits& limits) {
  SourceReading reading;
  reading.source = source;
  reading.url = url;
  const auto start = SteadyClock::now();
  // One deadline covers every hop, so redirects spend the same time budget.
  const auto deadline = start + limits.max_time;
  std::string current = url;
  // Hop 0 is the first request, so up to five redirects are followed; a sixth leaves the loop.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    // Each hop gets only the time left: with 3000 ms and 2200 already spent, the next client gets
    // 800 ms for both connecting and the whole transfer.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      reading.failure = SourceReadFailure::kNoByteInTime;
      return reading;
    }
    try {
      async_http_client::HttpClient client(current);
      client.SetConnectTimeoutMs(left);
      client.SetTimeoutMs(left);
      if (limits.cancelled) client.SetCancelCheck(limits.cancelled);
      std::optional<SteadyClock::time_point> first;
      SteadyClock::time_point last{};
      uint64_t first_chunk = 0;
      CURL* easy = client.handle().get();
      reading.proxy = RedactProxy(client.proxy());
      // The status is read from the curl handle for each chunk, because redirect and error bodies
      // also pass through this callback and must not count.
      const auto write = [&](const char*, size_t size) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206) return true;  // a redirect's or an error's body
        if (size == 0) return true;
        last = SteadyClock::now();
        if (!first) {
          first = last;
          first_chunk = size;
        }
        reading.bytes += size;
        // Returning false stops the transfer once max_bytes is reached; the last chunk can carry
        // the total past it.
        return reading.bytes < limits.max_bytes;
      };
      // With the default 1 MiB this asks for "bytes=0-1048575"; a server that ignores Range and
      // answers 200 is still cut off by the callback.
      const std::string range = fmt::format("bytes=0-{}", limits.max_bytes - 1);
      const auto response = client.Get({}, {{"Range", range}}, write, {});
      reading.status = response.first->status;
      reading.curl_code = response.second;
      if (first) {
        reading.first_byte = std::chrono::duration_cast<milliseconds>(*first - start);
        const double seconds = std::chrono::duration<double>(last - *first).count();
        // The first chunk is excluded because its arrival includes connection and waiting time. A
        // 16,384-byte first chunk at 400 ms and 1,048,576 bytes by 900 ms give 1,032,192 / 0.5 =
        // 2,064,384 B/s.
        if (reading.bytes > first_chunk && seconds > 0) {
          reading.bytes_per_second = static_cast<double>(reading.bytes - first_chunk) / seconds;
        } else {  // everything came in one piece: as fast as it took to arrive
          // A single chunk is rated against the time to its arrival, floored at 1 ms: 1,000 bytes
          // at 250 ms give 4,000 B/s.
          const double total = std::max(0.001, std::chrono::duration<double>(*first - start).count());
          reading.bytes_per_second = static_cast<double>(reading.bytes) / total;
        }
        // failure stays kNone whatever curl_code says, so this reading counts as ok().
        return reading;  // bytes arrived: a time-out or our own stop ends the read
      }
      // Cancellation is only reported when no byte arrived.
      if (limits.cancelled && limits.cancelled()) {
        reading.failure = SourceReadFailure::kCancelled;
        return reading;
      }
      if (auto failure = client.ProxyFailureOf(response)) {
        reading.failure = SourceReadFailure::kProxy;
        reading.proxy_failure = std::move(failure);
        return reading;
      }
      // A 3xx without a Location header is not followed and ends as kStatus below.
      if (reading.status >= 300 && reading.status < 400 && !response.first->location.empty()) {
        current = ResolveLocation(current, response.first->location);
        continue;
      }
      // Status 0, meaning no answer at all, skips this and is classified by the connect time
      // below.
      if (reading.status > 0 && reading.status != 200 && reading.status != 206) {
        reading.failure = SourceReadFailure::kStatus;
        return reading;
      }
      curl_off_t connected = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
      // A connect time above zero means a connection was made, so a time-out after that is
      // kNoByteInTime; anything else is kNoAnswer.
      reading.failure = reading.curl_code == CURLE_OPERATION_TIMEDOUT && connected > 0
                            ? SourceReadFailure::kNoByteInTime
                            : SourceReadFailure::kNoAnswer;
      return reading;
    } catch (const std::exception&) {
      reading.failure = SourceReadFailure::kNoAnswer;
      return reading;
    }
  }
  reading.failure = SourceReadFailure::kStatus;  // redirected too often
  return reading;
}

std::string RegistryModelFileUrl(const ModelInfo& model) {
  const ModelReference reference = SplitModelReference(model.ollama_model_name);
  if (!IsSafeNamePart(reference.model) || !IsSafeNamePart(reference.tag)) return {};
  const std::string base = RegistryBaseUrl() + "/v2/library/" + reference.model;
  try {
    async_http_client::HttpClient client(base + "/manifests/" + reference.tag);
    client.SetConnectTimeoutMs(kManifestConnectMs);
    client.SetTimeoutMs(kManifestTotalMs);
    const auto response = client.Get({}, {{"Accept", kManifestAccept}}, {}, {});
    if (response.first->status != 200) return {};
    const auto blobs = ReadManifestBlobs(response.first->body);
    if (!blobs) return {};
    const BlobEntry* largest = nullptr;
    for (const BlobEntry& entry : blobs->entries)
      if (IsValidDigest(entry.digest) && (!largest || entry.size > largest->size)) largest = &entry;
    return largest ? base + "/blobs/" + largest->digest : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

std::string ModelScopeFileUrl(const ModelInfo& model) {
  for (const std::string& url : model.download_url)
    if (url.starts_with("https://") || url.starts_with("http://")) return url;
  return {};
}

std::vector<SourceReading> MeasureModelSources(const ProductServices& services,
                                               const SourceReadLimits& limits) {
  std::vector<SourceReading> readings;
  // The registry is read first, then ModelScope, one after the other, each with its own full
  // max_time.
  for (ModelSource source : {ModelSource::kOllamaRegistry, ModelSource::kModelScope}) {
    CatalogueFetchLimits fetch;
    fetch.cancelled = limits.cancelled;
    const auto models = FetchModelList(services, ModelSourceName(source), fetch);
    const ModelInfo* model = models ? FirstLanguageModel(*models) : nullptr;
    const std::string url = !model                                   ? std::string()
                            : source == ModelSource::kOllamaRegistry ? RegistryModelFileUrl(*model)
                                                                     : ModelScopeFileUrl(*model);
    // Exactly one reading is pushed per source, so the vector always holds two.
    readings.push_back(url.empty() ? Unreadable(source) : ReadSourceRange(source, url, limits));
  }
  return readings;
}

std::optional<ModelSource> FasterSource(const std::vector<SourceReading>& readings) {
  const SourceReading* best = nullptr;
  for (const SourceReading& reading : readings) {
    if (!reading.ok()) continue;
    // The higher rate wins; on a tie the earlier reading, the registry's, is kept.
    if (!best || reading.bytes_per_second > best->bytes_per_second) best = &reading;
  }
  if (!best) return std::nullopt;
  return best->source;
}

}  // namespace vantrel

namespace vantrel {

std::optional<ModelSource> ChooseFirstUseSource(const ProductServices& services,
                                                const std::function<bool()>& cancelled) {
  SourceReadLimits limits;
  limits.cancelled = cancelled;
  const std::vector<SourceReading> readings = MeasureModelSources(services, limits);
  // Cancellation is checked after both reads and before the comparison, so partial readings are
  // never compared.
  if (cancelled && cancelled()) return std::nullopt;
  return FasterSource(readings).value_or(ModelSource::kModelScope);
}

}  // namespace vantrel
