#pragma once
// Whether a catalogue model fits this machine, the deployment page's default model,
// and the texts that show a model (sizes, requirements, the recommendation mark).
//
// Fit rule: cores >= cpu_core_num and ram + graphics memory >= ram_gb + gpu_mem_gb
// (memory and graphics memory are pooled); an unknown machine value counts as 0.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model_info.h"

namespace vantrel {

// The machine facts the fit rule reads; 0 means unknown.
struct FitHardware {
  int32_t cpu_cores = 0;
  int32_t ram_gb = 0;
  int32_t gpu_mem_gb = 0;
};

using HardwareSource = std::function<FitHardware()>;

// The machine as the hardware probe sees it now (the default source).
FitHardware ProbeFitHardware();
// Replaces the source that ModelFits(model) asks; an empty function restores the probe.
void SetHardwareSource(HardwareSource source);

bool ModelFits(const ModelInfo& model, const FitHardware& hardware);
// Asks the hardware source afresh on every call; any thread.
bool ModelFits(const ModelInfo& model);

// Moves the default model to the front: "deepseek-r1:7b" when it fits, else
// "deepseek-r1:1.5b" (an exchange with the first record). When either is missing the
// order stays as it is.
void ChooseDefaultModel(std::vector<ModelInfo>& models);

// Two decimals and B, KB, MB, GB or TB; a unit is used up to 1024 of it ("1024.00KB").
std::string FormatByteSize(uint64_t bytes);

inline constexpr std::string_view kRecommendSuffix = "（推荐）";
inline constexpr std::string_view kBadgeSkinRecommended = "skin_icon_model_recommended";
inline constexpr std::string_view kBadgeSkinUnrecommended = "skin_icon_model_unrecommended";
inline constexpr std::string_view kSmallDefaultModel = "deepseek-r1:1.5b";
inline constexpr std::string_view kLargeDefaultModel = "deepseek-r1:7b";

std::string_view RecommendSuffix();

// The texts of one list item in the model dialogs.
struct ModelItemTexts {
  std::string display_name;  // text_display_name
  std::string size;          // text_model_size: "大小 1.02GB"
  std::string cpu;           // text_cpu_core_num: "CPU 4核"
  std::string ram;           // text_ram_gb: "内存 8GB+"
  std::string gpu;           // text_gpu_mem_gb: "显卡 非必须" or "显卡 6GB+"
  std::string update_time;   // text_update_time
  std::string recommended;   // text_model_recommended (the badge caption)
  std::string badge_skin;    // icon_model_recommended
};
ModelItemTexts MakeItemTexts(const ModelInfo& model, bool fits);

// The deployment page's model box: the default model always carries the suffix, a
// model picked in the dialog only when it fits.
std::string DefaultModelBoxText(const ModelInfo& model);
std::string PickedModelBoxText(const ModelInfo& model, bool fits);

}  // namespace vantrel
