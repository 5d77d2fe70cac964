#pragma once
// The model catalogue: the fetch of the maker's model list, and ModelCatalogue, which
// keeps the last list fetched successfully for the flows.
//
// With `api_base_url` set, FetchModelList sends a signed GET of
// "<api_base_url>/Index/Ds/getModelListV2" (connect time-out 4000 ms, 20 s in all,
// cancellable); without it, it answers from the catalogue built into the program.
// Blocking: call on workers.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/model_info.h"

namespace vantrel {

struct CatalogueFetchLimits {
  long connect_ms = 4000;
  long total_ms = 20000;
  // Asked at least every 50 ms during the request; true ends the fetch as a failure
  // (a dialog being closed stops it this way).
  std::function<bool()> cancelled;
};

class ProductServices;

// The list on success (also when empty); none on any failure (status other than 200,
// bad body, transfer error, time-out, cancel). `services` gives "api_base_url" and
// signs the request.
std::optional<std::vector<ModelInfo>> FetchModelList(const ProductServices& services,
                                                     const std::string& provider,
                                                     const CatalogueFetchLimits& limits = {});

// The catalogue of a session: Fetch keeps a copy of each list it got, which Models
// answers until the next success. Every call may come from any thread.
class ModelCatalogue final : public Catalogue {
 public:
  // The first use's choice as the model-source setting's value (true: ModelScope, false:
  // the registry); none when there is nothing to go by (a cancelled measurement).
  using SourceProbe = std::function<std::optional<bool>(const CancelFn& cancelled)>;
  ModelCatalogue(const ProductServices& services, SourceProbe probe);

  // FetchModelList of `provider`; a success replaces the kept list.
  std::optional<std::vector<ModelInfo>> Fetch(const std::string& provider,
                                              const CatalogueFetchLimits& limits = {});
  std::vector<ModelInfo> Models() override;
  // Without a model-source setting yet, writes the probe's choice; a cancelled probe
  // writes nothing.
  void ChooseSourceOnce(const CancelFn& cancelled) override;
  // The other provider's catalogue, fetched afresh (the kept list stays as it is).
  std::optional<ModelInfo> SameModelFromOtherSource(const ModelInfo& model) override;

 private:
  const ProductServices& services_;
  SourceProbe probe_;
  std::mutex mutex_;
  std::vector<ModelInfo> models_;  // under mutex_
};

// "modelscope" or "ollama", from the model-source setting.
std::string CatalogueProviderName();

// Reads a response body: {"code":200,"result":[records…]}. A record whose text
// members are missing or not strings, or an element that is not an object, is
// skipped; numbers that are missing, fractional, out of range or strings read as 0.
std::optional<std::vector<ModelInfo>> ParseModelList(std::string_view body);

// The built-in response body for "ollama" or "modelscope"; empty for other names.
std::string_view EmbeddedCatalogue(std::string_view provider);

}  // namespace vantrel
