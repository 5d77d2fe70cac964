/*
 * Asks the Ollama server which models it holds, and loads one on request, both over HTTP.
 * ListLoadedModels fetches "/api/ps" with a capped body, ParseLoadedModels turns the JSON into
 * LoadedModel entries, and FindLoadedModel picks one of them by exact name. PlacementOf turns an
 * entry's total and graphics-memory bytes into a placement kind and a percentage. LoadModel posts
 * a generate request naming only the model and reads the last line of the answer to decide whether
 * loading finished.
 */
#include "ollama/loaded_models.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "ollama/ollama_pull.h"

namespace vantrel {

namespace {

// An "/api/ps" answer lists a few models; anything longer is not one.
constexpr size_t kMaxAnswerBytes = 1 << 20;

// The server may write a byte count as an unsigned, signed or floating JSON number. An absent or
// non-numeric field gives 0, negative values give 0, and fractions are truncated.
uint64_t UnsignedField(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number()) return 0;
  if (found->is_number_unsigned()) return found->get<uint64_t>();
  if (found->is_number_integer()) return static_cast<uint64_t>(std::max<int64_t>(found->get<int64_t>(), 0));
  return static_cast<uint64_t>(std::max(found->get<double>(), 0.0));
}

std::string TextField(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Placement PlacementOf(uint64_t size_bytes, uint64_t vram_bytes) {
  // This is checked first, so an entry with zero size and zero graphics bytes counts as CPU rather
  // than unknown.
  if (vram_bytes == 0) return {PlacementKind::kCpu, 0};
  if (size_bytes == 0 || vram_bytes > size_bytes) return {PlacementKind::kUnknown, 0};
  if (vram_bytes == size_bytes) return {PlacementKind::kGpu, 100};
  // For example, 3 GiB of 4 GiB gives 75. With 1 byte of 1000 the share is 0.1, which rounds to 0
  // and is lifted to 1; with 999 of 1000 it is 99.9, which rounds to 100 and is lowered to 99. A
  // split therefore never reads as wholly CPU or wholly GPU.
  const double share = static_cast<double>(vram_bytes) / static_cast<double>(size_bytes) * 100.0;
  return {PlacementKind::kSplit, std::clamp(static_cast<int>(std::lround(share)), 1, 99)};
}

std::optional<std::vector<LoadedModel>> ParseLoadedModels(std::string_view answer) {
  // Parsing without exceptions yields a discarded value for bad text, and that value fails the
  // object test below.
  const nlohmann::json document = nlohmann::json::parse(answer, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto models = document.find("models");
  // An object without "models" is taken as some other answer, not as an empty list.
  if (models == document.end()) return std::nullopt;
  std::vector<LoadedModel> loaded;
  if (models->is_null()) return loaded;  // Go writes an empty list as null
  if (!models->is_array()) return std::nullopt;
  for (const nlohmann::json& entry : *models) {
    // Malformed entries are dropped one by one instead of failing the whole answer.
    if (!entry.is_object()) continue;
    LoadedModel model;
    model.name = TextField(entry, "model");
    if (model.name.empty()) model.name = TextField(entry, "name");
    if (model.name.empty()) continue;
    model.size_bytes = UnsignedField(entry, "size");
    model.vram_bytes = UnsignedField(entry, "size_vram");
    loaded.push_back(std::move(model));
  }
  return loaded;
}

std::optional<std::vector<LoadedModel>> ListLoadedModels(std::string_view api_base, long timeout_ms) {
  try {
    async_http_client::HttpClient client(OllamaApiUrl("/api/ps", api_base));
    // The connection gets at most one second even when the overall limit is longer, so an absent
    // server is noticed quickly.
    client.SetConnectTimeoutMs(std::min(timeout_ms, 1000L));
    client.SetTimeoutMs(timeout_ms);
    std::string body;
    const auto [response, code] = client.Get([&](const char* data, size_t size) {
      // Returning false from the callback stops the transfer once the body would pass
      // kMaxAnswerBytes.
      if (body.size() + size > kMaxAnswerBytes) return false;
      body.append(data, size);
      return true;
    });
    // A transport error, a missing response or any status other than 200 gives no list at all,
    // which is distinct from an empty list.
    if (code != 0 || !response || response->status != 200) return std::nullopt;
    return ParseLoadedModels(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<LoadedModel> FindLoadedModel(const std::string& model, std::string_view api_base,
                                           long timeout_ms) {
  const auto loaded = ListLoadedModels(api_base, timeout_ms);
  if (!loaded) return std::nullopt;
  for (const LoadedModel& entry : *loaded)
    if (entry.name == model) return entry;
  return std::nullopt;
}

bool LoadModel(const std::string& model, long timeout_ms, const std::function<bool()>& cancelled,
               std::string_view api_base) {
  try {
    async_http_client::HttpClient client(OllamaApiUrl("/api/generate", api_base));
    client.SetConnectTimeoutMs(std::min(timeout_ms, 1000L));
    client.SetTimeoutMs(timeout_ms);
    if (cancelled) client.SetCancelCheck(cancelled);
    const std::string request = nlohmann::json{{"model", model}}.dump();
    std::string body;
    const auto [response, code] =
        client.Post(request, "application/json", {}, [&](const char* data, size_t size) {
          if (body.size() + size > kMaxAnswerBytes) return false;
          body.append(data, size);
          return true;
        });
    if (!response || response->status != 200) return false;
    // The answer is one object, or a stream of them when the server streams; the last
    // one says "done".
    const size_t last_line = body.find_last_not_of("\r\n");
    // A body that is empty, or holds nothing but line ends, means the model was not loaded.
    if (last_line == std::string::npos) return false;
    // For a body of "{…}\n{…,"done":true}\n", last_line points at the final closing brace, and
    // rfind finds the newline before the last object, so parsing starts just after it. A single
    // unstreamed object has no earlier newline and is parsed from offset 0.
    const size_t start = body.rfind('\n', last_line);
    const nlohmann::json done = nlohmann::json::parse(
        std::string_view(body).substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
    // An answer that parses but says done is false, or that carries an "error" key, counts as not
    // loaded.
    return done.is_object() && done.value("done", false) && !done.contains("error");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vantrel
