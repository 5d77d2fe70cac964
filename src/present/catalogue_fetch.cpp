#include "present/catalogue_fetch.h"

#include "catalogue/model_catalogue.h"

namespace vantrel::present {

std::optional<std::vector<ModelInfo>> FetchCatalogueUnlessStopped(const StopRequested& stop_requested) {
  CatalogueFetchLimits limits;
  limits.cancelled = stop_requested;
  try {
    return FetchModelList(CatalogueProviderName(), limits);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vantrel::present
