#include "present/catalogue_fetch.h"

#include "catalogue/model_catalogue.h"

namespace vantrel::present {

std::optional<std::vector<ModelInfo>> FetchCatalogueUnlessStopped(ModelCatalogue& catalogue,
                                                                  const StopRequested& stop_requested) {
  CatalogueFetchLimits limits;
  limits.cancelled = stop_requested;
  try {
    return catalogue.Fetch(CatalogueProviderName(), limits);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vantrel::present
