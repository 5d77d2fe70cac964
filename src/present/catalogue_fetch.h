#pragma once
// The catalogue fetch of a dialog, which the dialog's close must never wait for.
// `stop_requested` is polled; once it answers true the fetch answers none at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model_info.h"

namespace vantrel::present {

using StopRequested = std::function<bool()>;
using CatalogueFetch =
    std::function<std::optional<std::vector<ModelInfo>>(const StopRequested& stop_requested)>;

// FetchModelList(CatalogueProviderName()) on a thread of its own whose result this call
// waits for, checking `stop_requested` every 20 ms. When a stop is requested the call
// returns none and the request finishes unobserved, its result dropped with the state
// only it still holds; a successful late result still refreshes the catalogue cache.
std::optional<std::vector<ModelInfo>> FetchCatalogueUnlessStopped(const StopRequested& stop_requested);

}  // namespace vantrel::present
