#pragma once
// How fast each model source answers from here: a short range of a real model file is
// read from the Ollama registry (a model layer's blob, through the registry's redirect to
// its storage host) and from the ModelScope mirror (a model file of its catalogue), and
// each read gives its time to the first byte and its speed. Blocking: call on workers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy.h"

namespace vantrel {

struct ModelInfo;
class ProductServices;

enum class ModelSource { kOllamaRegistry, kModelScope };

// "ollama" or "modelscope": the names the setting and the catalogue use.
const char* ModelSourceName(ModelSource source);

struct SourceReadLimits {
  uint64_t max_bytes = 1 << 20;              // the range asked for
  std::chrono::milliseconds max_time{3000};  // the whole read, redirects included
  std::function<bool()> cancelled;           // asked every 50 ms
};

enum class SourceReadFailure {
  kNone,
  kNoFile,        // no model file to read (no catalogue, no manifest, no address)
  kNoAnswer,      // no connection, or a transfer error before any byte
  kStatus,        // the server answered with another status than 200/206 (`status`)
  kNoByteInTime,  // connected, but no byte before max_time
  kProxy,         // the proxy would not carry the request (`proxy_failure`)
  kCancelled,
};

struct SourceReading {
  ModelSource source = ModelSource::kOllamaRegistry;
  std::string url;  // the file asked for (before redirects)
  SourceReadFailure failure = SourceReadFailure::kNone;
  int status = -1;  // the last HTTP status
  int curl_code = 0;
  std::optional<ProxyFailure> proxy_failure;
  std::string proxy;                        // the last request's proxy, without credentials; empty: direct
  std::chrono::milliseconds first_byte{0};  // from the first request to the first body byte
  uint64_t bytes = 0;                       // body bytes read
  double bytes_per_second = 0;              // bytes over the time from the first byte to the last

  bool ok() const { return failure == SourceReadFailure::kNone && bytes > 0; }
};

// Reads the range of `url`, following up to five redirects, each hop through the proxy
// that its own host takes (loopback hosts direct).
SourceReading ReadSourceRange(ModelSource source, const std::string& url,
                              const SourceReadLimits& limits = {});

// The registry's blob address of the largest layer of `model` (its manifest fetched
// from the registry), or empty.
std::string RegistryModelFileUrl(const ModelInfo& model);
// The first file address of a ModelScope record, or empty.
std::string ModelScopeFileUrl(const ModelInfo& model);

// Both sources, one after the other, each on the first language model of that source's
// catalogue (fetched as `services` configure it).
std::vector<SourceReading> MeasureModelSources(const ProductServices& services,
                                               const SourceReadLimits& limits = {});

// The source that delivered faster: the one with bytes when the other failed, else the
// higher speed. None when neither gave a byte.
std::optional<ModelSource> FasterSource(const std::vector<SourceReading>& readings);

// The first use's source: both measured, the faster taken; ModelScope when neither gave
// a byte (as a registry that does not answer chooses it). None when `cancelled` stopped
// the measurement: a cancelled measurement tells nothing.
std::optional<ModelSource> ChooseFirstUseSource(const ProductServices& services,
                                                const std::function<bool()>& cancelled = {});

}  // namespace vantrel
