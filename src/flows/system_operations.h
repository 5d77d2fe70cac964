#pragma once
// The flows' operations bound to the real system: this machine's drives, the Ollama
// and chat client control, the model download paths, the catalogue cache and usage
// reports. Pauses end early once `cancelled` answers true.
#include <functional>

#include "catalogue/model_info.h"
#include "flows/deploy_operations.h"

namespace vantrel {

DeployOperations MakeSystemOperations(std::function<bool()> cancelled);

DeployModel ToDeployModel(const ModelInfo& record);

}  // namespace vantrel
