#pragma once
// Client of the local Ollama server's HTTP API: pulls a model while turning the
// streamed progress objects into reports with a speed, restarts a pull that has
// slowed to a stall, and lists the models the server has. The server is the one
// OLLAMA_HOST names (chat_contract/ollama_host.h; http://127.0.0.1:11434 when unset).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/kit_downloader.h"

namespace vantrel {

// The Ollama server's base URL (OLLAMA_HOST as chat_contract/ollama_host.h reads it) with
// `path` appended; `api_base` + `path` when `api_base` (a server's "http://host:port") is given.
std::string OllamaApiUrl(std::string_view path, std::string_view api_base = {});

struct PullTimings {
  int64_t report_interval_ms = 1000;         // full report with a new speed
  int64_t interim_interval_ms = 100;         // reports between full ones
  uint64_t progress_window_bytes = 3145728;  // a full report's window must exceed this…
  int64_t stall_limit_ms = 30000;            // …at least once in this time, or the pull restarts
  int64_t connect_timeout_ms = 5000;
};

using MillisecondClock = std::function<int64_t()>;
int64_t SteadyMilliseconds();

// The watch state of one pull attempt. Chunks may split or join progress lines:
// complete lines are assembled before they are parsed.
class PullWatcher {
 public:
  PullWatcher(const ModelProgress& progress, const PullTimings& timings,
              MillisecondClock now = SteadyMilliseconds);
  // Answers whether the transfer goes on.
  bool OnChunk(std::string_view bytes);
  // Set when the attempt was abandoned as stalled.
  bool retry() const { return retry_; }

 private:
  bool OnLine(std::string_view line);
  bool OnProgress(uint64_t completed, uint64_t total);

  const ModelProgress& progress_;
  const PullTimings& timings_;
  MillisecondClock now_;
  std::string pending_;
  uint64_t previous_completed_ = 0;
  uint64_t window_bytes_ = 0;
  int64_t last_report_;
  int64_t last_progress_;
  int64_t last_interim_;
  uint64_t speed_ = 0;
  bool retry_ = false;
};

// Asks the server to pull `model` ("name:tag"); returns when the pull has ended,
// failed or been cancelled (the callback answered false, or `stop_requested`, asked
// every 50 ms, answered true). Success shows in IsModelListed afterwards.
// `api_base` as OllamaApiUrl's.
void PullModel(const std::string& model, const ModelProgress& progress, const PullTimings& timings = {},
               const std::function<bool()>& stop_requested = {}, std::string_view api_base = {});

// The "model" names of the server's "/api/tags" (answered within 10 s, at most 8 MiB);
// what was read before an error.
std::vector<std::string> ListModels(std::string_view api_base = {});
// Exactly this name, byte for byte, is listed.
bool IsModelListed(const std::string& model, std::string_view api_base = {});

}  // namespace vantrel
