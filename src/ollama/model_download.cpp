/*
 * Downloads a catalogue model by the route its provider selects, and can switch to another record
 * of the model when nothing arrives in time. DownloadModel wraps the caller's progress callback to
 * notice the first new byte. It also wraps the stop check, so that once the first-byte limit
 * passes without a byte it asks options.other_source for a replacement. If that record comes from
 * the other source, the first download is stopped and DownloadFromSource runs again with the
 * replacement.
 */
#include "ollama/model_download.h"

#include <cstdlib>

#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"
#include "platform/environment.h"

namespace vantrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Brings `model` in by its own source's way.
void DownloadFromSource(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                        const ModelProgress& progress, const std::function<bool()>& stop) {
  if (SourceOf(model) == ModelSource::kOllamaRegistry) {
    // The direct registry download runs first when the record allows it. The pull runs after it
    // unless the stop check already answers true.
    if (model.HasDownloadMethod("kit")) RegistryDirectDownload(kit, store, model, progress, {}, stop);
    if (!stop()) PullModel(model.ollama_model_name, progress, {}, stop);
  } else {
    ModelScopeDownload(kit, store, model, progress, {}, stop);
  }
}

}  // namespace

std::chrono::milliseconds FirstByteLimit() {
  // VANTREL_FIRST_BYTE_LIMIT_MS overrides the 60-second default only when it is a positive whole
  // number with nothing after the digits. Values such as "0", "-5" or "30s" keep the default.
  constexpr std::chrono::milliseconds kFirstByteLimit{60000};
  const std::string text = platform::GetProcessVariable("VANTREL_FIRST_BYTE_LIMIT_MS");
  char* end = nullptr;
  const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  if (value > 0 && end && *end == '\0') return std::chrono::milliseconds(value);
  return kFirstByteLimit;
}

ModelSource SourceOf(const ModelInfo& model) {
  // Any provider other than "ollama", an empty one included, is treated as ModelScope.
  return model.provider == "ollama" ? ModelSource::kOllamaRegistry : ModelSource::kModelScope;
}

bool DownloadModel(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                   const ModelProgress& progress, const std::function<bool()>& stop_requested,
                   const ModelDownloadOptions& options) {
  const auto stopped = [&] { return stop_requested && stop_requested(); };
  // The watch of the start: no byte yet, and since when.
  const SteadyClock::time_point started = SteadyClock::now();
  std::optional<uint64_t> first_done;
  bool got_byte = false;
  std::optional<std::optional<ModelInfo>> other;  // looked up once, when the limit has passed
  bool moving = false;
  const ModelProgress watched = [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
    if (!first_done) first_done = done;  // what a resumed download already had
    // Only a later report with more bytes than the first one counts. If the first report says 500
    // MB, another report of 500 MB leaves got_byte false, while 501 MB sets it.
    if (done > *first_done) got_byte = true;
    return progress ? progress(percent, done, total, speed) : true;
  };
  const auto stop_first = [&] {
    // Once moving is set it stays true, so every later stop check of the first download answers
    // true and all of its steps end.
    if (stopped() || moving) return true;
    if (got_byte || !options.other_source || SteadyClock::now() - started < options.first_byte_limit)
      return false;
    // The lookup runs at most once. After it, other holds its result even when no replacement
    // exists, so the lookup is not repeated on each check.
    if (!other) other = options.other_source(model);
    // A replacement from the same source would take the same route, so only a different source
    // triggers the switch.
    moving = other->has_value() && SourceOf(**other) != SourceOf(model);
    return moving;
  };
  DownloadFromSource(kit, store, model, watched, stop_first);
  // The function returns true in every case. A stop by the user ends here without a second
  // attempt.
  if (!moving || stopped()) return true;
  const ModelInfo& next = **other;
  if (options.source_moved) options.source_moved(SourceOf(model), SourceOf(next));
  // The second download uses the caller's own callbacks, with no further watch and no further
  // switch.
  DownloadFromSource(kit, store, next, progress, stopped);
  return true;
}

}  // namespace vantrel
