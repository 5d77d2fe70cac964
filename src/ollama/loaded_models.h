#pragma once
// The models the Ollama server holds in memory now (its "/api/ps") and where each one
// runs: "size_vram" of its "size" bytes lie in graphics memory, the rest in the
// machine's memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class PlacementKind {
  kGpu,      // the whole model in graphics memory
  kCpu,      // none of it
  kSplit,    // a part of it; gpu_percent tells how much
  kUnknown,  // the server's figures do not add up (no size, more in graphics memory than in all)
};

struct Placement {
  PlacementKind kind = PlacementKind::kUnknown;
  int gpu_percent = 0;  // 100 for kGpu, 0 for kCpu, 1 to 99 for kSplit
};

// The placement of a model of `size_bytes` with `vram_bytes` in graphics memory, as
// Ollama's own "ps" judges it; a split's share is rounded and kept within 1 to 99.
Placement PlacementOf(uint64_t size_bytes, uint64_t vram_bytes);

struct LoadedModel {
  std::string name;  // the answer's "model" ("deepseek-r1:7b"), else its "name"
  uint64_t size_bytes = 0;
  uint64_t vram_bytes = 0;
  Placement placement() const { return PlacementOf(size_bytes, vram_bytes); }
};

// The "models" of an "/api/ps" answer, in its order; none when the text is no such answer.
std::optional<std::vector<LoadedModel>> ParseLoadedModels(std::string_view answer);

// GET /api/ps of the server (`api_base` as OllamaApiUrl's: OLLAMA_HOST's when empty);
// none when it does not answer in `timeout_ms`.
std::optional<std::vector<LoadedModel>> ListLoadedModels(std::string_view api_base = {},
                                                         long timeout_ms = 5000);

// The entry of `model` in the server's list (exact name); none when it is not loaded or
// the server does not answer.
std::optional<LoadedModel> FindLoadedModel(const std::string& model, std::string_view api_base = {},
                                           long timeout_ms = 5000);

// Loads `model` into memory, as "ollama run" does before its first prompt: POST
// /api/generate naming the model alone. True once the server answers that it is
// loaded. Ends after `timeout_ms`, or when `cancelled` (asked every 50 ms) answers true.
bool LoadModel(const std::string& model, long timeout_ms, const std::function<bool()>& cancelled = {},
               std::string_view api_base = {});

}  // namespace vantrel
