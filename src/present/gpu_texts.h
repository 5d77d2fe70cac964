#pragma once
// The window's words for where the model runs and why it runs on the CPU: the label
// beside the model's name ("GPU", "CPU", "GPU 43% + CPU") and, for a fallback, what
// happened and the user's next step.
#include <string>

#include "ollama/model_placement.h"

namespace vantrel::present {

// "GPU", "CPU", "GPU 43% + CPU"; empty when the server's figures do not add up.
// The same in every language.
std::string PlacementLabel(const Placement& placement);

struct CauseText {
  std::string what;  // what keeps the model off the graphics card
  std::string next;  // what the user does about it
};

// The words for a fallback's cause; an unknown one points at the log.
CauseText FallbackText(const GpuFallback& fallback, const std::string& log_path);

}  // namespace vantrel::present
