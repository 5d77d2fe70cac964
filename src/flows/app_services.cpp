#include "flows/app_services.h"

#include "ollama/source_speed.h"

namespace vantrel {

AppServices::AppServices(const OllamaEndpoint& endpoint)
    : kit_(product_),
      ollama_(MakeOllamaRuntime(endpoint, kit_)),
      chat_(kit_),
      catalogue_(product_,
                 [this](const CancelFn& cancelled) -> std::optional<bool> {
                   // The faster source from here (source test's measurement).
                   const auto faster = ChooseFirstUseSource(product_, cancelled);
                   if (!faster) return std::nullopt;
                   return *faster == ModelSource::kModelScope;
                 }),
      reporter_(product_) {}

AppServices::~AppServices() { kit_.Uninit(); }

}  // namespace vantrel
