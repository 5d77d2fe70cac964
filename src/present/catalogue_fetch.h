#pragma once
// The catalogue fetch of a dialog, which the dialog's close must never wait for.
// `stop_requested` is polled; once it answers true the fetch answers none within 50 ms.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model_catalogue.h"

namespace vantrel::present {

using StopRequested = std::function<bool()>;
using CatalogueFetch =
    std::function<std::optional<std::vector<ModelInfo>>(const StopRequested& stop_requested)>;

// The catalogue's Fetch of CatalogueProviderName() within its time limits; the request
// asks `stop_requested` at least every 50 ms and answers none once it is true.
std::optional<std::vector<ModelInfo>> FetchCatalogueUnlessStopped(ModelCatalogue& catalogue,
                                                                  const StopRequested& stop_requested);

}  // namespace vantrel::present
