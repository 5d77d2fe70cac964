/*
 * Members are made in declaration order, each from those before it; the destructor uninitialises
 * the kit before members end.
 */
#include "flows/app_services.h"

#include "ollama/registry_download.h"

namespace vantrel {

AppServices::AppServices(const OllamaEndpoint& endpoint)
    : kit_(product_),
      ollama_(MakeOllamaRuntime(endpoint, kit_)),
      chat_(kit_),
      catalogue_(product_, [](const CancelFn& cancelled) { return ProbeRegistry(cancelled); }),
      reporter_(product_) {}

AppServices::~AppServices() { kit_.Uninit(); }

}  // namespace vantrel
