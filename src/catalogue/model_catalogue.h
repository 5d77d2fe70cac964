#pragma once
// The model catalogue: the fetch of the maker's model list and the process-wide
// cache of the last list fetched successfully.
//
// With `api_base_url` set, FetchModelList sends a signed GET of
// "<api_base_url>/Index/Ds/getModelListV2" (connect time-out 4000 ms); without it, it
// answers from the catalogue built into the program. Blocking: call on workers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model_info.h"

namespace vantrel {

// The list on success (also when empty; the cache then holds a copy); empty on any
// failure (status other than 200, bad body, transfer error), leaving the cache as it was.
std::optional<std::vector<ModelInfo>> FetchModelList(const std::string& provider);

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
