/*
 * PullModel posts to /api/pull and feeds each streamed chunk to a fresh PullWatcher. The watcher
 * splits chunks into lines, reads total and completed, and reports at a full and an interim rate.
 * When the watcher gives up on a stall, the pull is posted again. ListModels reads /api/tags into
 * names, and IsModelListed searches them.
 */
#include "ollama/ollama_pull.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "chat_contract/ollama_host.h"
#include "net/http_client.h"

namespace vantrel {

namespace {

constexpr long kListTimeoutMs = 10000;
constexpr size_t kMaxListBytes = 8 << 20;

}  // namespace

std::string OllamaApiUrl(std::string_view path, std::string_view api_base) {
  if (!api_base.empty()) return std::string(api_base) + std::string(path);
  return OllamaBaseUrlFromEnvironment() + std::string(path);
}

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PullWatcher::PullWatcher(const ModelProgress& progress, const PullTimings& timings, MillisecondClock now)
    : progress_(progress), timings_(timings), now_(std::move(now)) {
  // All three timers start at construction, so the first full report and the stall limit count
  // from the start of the attempt.
  last_report_ = last_progress_ = last_interim_ = now_();
}

bool PullWatcher::OnChunk(std::string_view bytes) {
  pending_.append(bytes);
  size_t start = 0;
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    if (!OnLine(std::string_view(pending_).substr(start, end - start))) {
      // A callback that ends the transfer also drops any lines still buffered after this one.
      pending_.clear();
      return false;
    }
  }
  // Only the unterminated tail stays buffered; e.g. chunks '{"a":1}\n{"b' and '":2}\n' give two
  // lines.
  pending_.erase(0, start);
  return true;
}

bool PullWatcher::OnLine(std::string_view line) {
  auto object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Lines that are not objects, and objects without numeric total and completed, are skipped
  // without ending the transfer.
  if (!object.is_object()) return true;
  auto total = object.find("total"), completed = object.find("completed");
  if (total == object.end() || completed == object.end() || !total->is_number() || !completed->is_number())
    return true;
  return OnProgress(completed->get<uint64_t>(), total->get<uint64_t>());
}

bool PullWatcher::OnProgress(uint64_t completed, uint64_t total) {
  // Only growth counts: the first nonzero value, and any value that does not rise, add nothing to
  // the window.
  if (previous_completed_ != 0 && completed > previous_completed_)
    window_bytes_ += completed - previous_completed_;
  previous_completed_ = completed;
  const double percent = static_cast<double>(completed) / static_cast<double>(total) * 100.0;
  const int64_t now = now_();
  // A full report goes out at most once per report_interval_ms. Its window must exceed
  // progress_window_bytes to count as progress. With the defaults, 4 MiB in a second refreshes
  // last_progress_, while 30 s of windows at or under 3 MiB sets retry_ and ends the attempt.
  if (now - last_report_ >= timings_.report_interval_ms) {
    if (window_bytes_ > timings_.progress_window_bytes) last_progress_ = now;
    if (now - last_progress_ >= timings_.stall_limit_ms) {
      retry_ = true;
      return false;
    }
    speed_ = window_bytes_;
    const bool go_on = !progress_ || progress_(percent, completed, total, speed_);
    last_report_ = now;
    window_bytes_ = 0;
    return go_on;
  }
  // Between full reports, interim reports repeat the last full report's speed.
  if (now - last_interim_ >= timings_.interim_interval_ms) {
    last_interim_ = now;
    return !progress_ || progress_(percent, completed, total, speed_);
  }
  return true;
}

void PullModel(const std::string& model, const ModelProgress& progress, const PullTimings& timings,
               const std::function<bool()>& stop_requested, std::string_view api_base) {
  const std::string body = nlohmann::json{{"model", model}}.dump();
  // Each attempt gets a new watcher, so buffer and counters restart; a client exception ends
  // PullModel without retrying.
  for (bool retry = true; retry;) {
    PullWatcher watcher(progress, timings);
    try {
      async_http_client::HttpClient client(OllamaApiUrl("/api/pull", api_base));
      client.SetConnectTimeoutMs(timings.connect_timeout_ms);
      client.SetCancelCheck(stop_requested);
      client.Post(
          body, "application/json; charset=utf-8", {},
          [&watcher](const char* data, size_t size) { return watcher.OnChunk(std::string_view(data, size)); },
          {});
    } catch (const std::exception&) {
      return;
    }
    retry = watcher.retry() && !(stop_requested && stop_requested());
  }
}

std::vector<std::string> ListModels(std::string_view api_base) {
  std::vector<std::string> names;
  try {
    async_http_client::HttpClient client(OllamaApiUrl("/api/tags", api_base));
    client.SetConnectTimeoutMs(500);
    // A server that takes the connection and never answers (or answers without end)
    // would hold every flow that asks.
    client.SetTimeoutMs(kListTimeoutMs);
    std::string body;
    client.Get([&](const char* data, size_t size) {
      // Returning false stops the read before the body would pass kMaxListBytes.
      if (body.size() + size > kMaxListBytes) return false;
      body.append(data, size);
      return true;
    });
    const auto answer = nlohmann::json::parse(body);
    // Names are pushed one at a time, so an entry without a string model throws after the earlier
    // names were kept; those are returned.
    for (const auto& entry : answer.at("models")) names.push_back(entry.at("model").get<std::string>());
  } catch (const std::exception&) {
  }
  return names;
}

bool IsModelListed(const std::string& model, std::string_view api_base) {
  const auto names = ListModels(api_base);
  // Byte-exact: "llama3" does not match "llama3:latest".
  return std::find(names.begin(), names.end(), model) != names.end();
}

}  // namespace vantrel
