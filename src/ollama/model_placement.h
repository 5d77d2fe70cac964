#pragma once
// Where the chat model runs once Ollama has loaded it, set against the graphics card
// that the machine probe sees: when that card holds the whole model but Ollama keeps
// some or all of it in the machine's memory, the cause is read from Ollama's log.
// The report carries facts only; presenters and the command line choose the words.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ollama/gpu_fallback.h"
#include "ollama/loaded_models.h"

namespace vantrel {

struct PlacementReport {
  std::string model;
  Placement placement;
  uint64_t model_bytes = 0;      // what the loaded model takes ("size" of /api/ps)
  uint64_t probe_gpu_bytes = 0;  // the probe's largest graphics memory; 0: no card seen
  // Set when the probe's card holds the whole model yet not all of it runs there.
  std::optional<GpuFallback> fallback;
  std::string log_path;  // the Ollama log the cause was read from
};

// The probe's card holds a model of `model_bytes`.
bool CardHoldsModel(uint64_t probe_gpu_bytes, uint64_t model_bytes);

// The cause is wanted: the model runs on the CPU, wholly or in part, although the probe's
// card would hold it.
bool FallbackWanted(const LoadedModel& loaded, uint64_t probe_gpu_bytes);

// The report for a loaded model; `log_text` is read when the cause is wanted.
PlacementReport ExplainPlacement(const LoadedModel& loaded, uint64_t probe_gpu_bytes,
                                 std::string_view log_text, std::string log_path);

// The graphics memory the probe sees, in bytes (its whole gigabytes).
uint64_t ProbeGpuBytes();

// The log of the workspace whose Ollama runs now; else the first workspace's log that
// exists; empty without one.
std::string RunningOllamaLogPath();

// Where the server is asked and its log read: the workspace's own server (at OLLAMA_HOST,
// its log the running workspace's) or a server at an address (its log is not ours).
struct PlacementSource {
  std::string api_base;  // as OllamaApiUrl's; empty: OLLAMA_HOST
  bool workspace_log = true;
};

// The report for `model` as the server holds it now; none when it is not loaded or the
// server does not answer.
std::optional<PlacementReport> FindPlacement(const std::string& model, const PlacementSource& source = {});

// Loads `model` (as the chat's first question would, waiting at most `timeout_ms`),
// then reports where it runs; none when it could not be loaded.
inline constexpr long kModelLoadTimeoutMs = 180000;
std::optional<PlacementReport> LoadAndFindPlacement(const std::string& model,
                                                    const std::function<bool()>& cancelled = {},
                                                    const PlacementSource& source = {},
                                                    long timeout_ms = kModelLoadTimeoutMs);

}  // namespace vantrel
