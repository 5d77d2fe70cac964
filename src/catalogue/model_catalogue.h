#pragma once
// The model catalogue: the fetch of the maker's model list and the process-wide
// cache of the last list fetched successfully.
//
// With `api_base_url` set, FetchModelList sends a signed GET of
// "<api_base_url>/Index/Ds/getModelListV2" (connect time-out 4000 ms, 20 s in all,
// cancellable); without it, it answers from the catalogue built into the program.
// Blocking: call on workers.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model_info.h"

namespace vantrel {

struct CatalogueFetchLimits {
  long connect_ms = 4000;
  long total_ms = 20000;
  // Asked at least every 50 ms during the request; true ends the fetch as a failure
  // (a dialog being closed stops it this way).
  std::function<bool()> cancelled;
};

// The list on success (also when empty; the cache then holds a copy); empty on any
// failure (status other than 200, bad body, transfer error, time-out, cancel), leaving
// the cache as it was.
std::optional<std::vector<ModelInfo>> FetchModelList(const std::string& provider,
                                                     const CatalogueFetchLimits& limits = {});

// The same list, leaving the cache alone (a look at the other provider's list).
std::optional<std::vector<ModelInfo>> ReadModelList(const std::string& provider,
                                                    const CatalogueFetchLimits& limits = {});

// A copy of the cached list; empty until a fetch succeeded.
std::vector<ModelInfo> CatalogueSnapshot();

// "modelscope" or "ollama", from the model-source setting.
std::string CatalogueProviderName();

// Reads a response body: {"code":200,"result":[records…]}. A record whose text
// members are missing or not strings, or an element that is not an object, is
// skipped; numbers that are missing, fractional, out of range or strings read as 0.
std::optional<std::vector<ModelInfo>> ParseModelList(std::string_view body);

// The built-in response body for "ollama" or "modelscope"; empty for other names.
std::string_view EmbeddedCatalogue(std::string_view provider);

}  // namespace vantrel
