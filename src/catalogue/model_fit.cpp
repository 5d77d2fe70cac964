/*
 * Decides whether a catalogue model fits the machine, puts the deployment page's default model
 * first, and builds the texts that show a model. The hardware source lives in a function-local
 * static guarded by its own mutex. AskHardware copies the source under the lock and calls it
 * outside the lock, so a slow source never blocks SetHardwareSource.
 */
#include "catalogue/model_fit.h"

#include <algorithm>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace vantrel {

namespace {

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

HardwareSource& CurrentSource() {
  static HardwareSource source;
  return source;
}

HardwareProfile AskHardware() {
  HardwareSource source;
  {
    std::lock_guard lock(SourceMutex());
    source = CurrentSource();
  }
  // An unset source falls back to ProbeHardware on every call; nothing is cached.
  return source ? source() : ProbeHardware();
}

}  // namespace

void SetHardwareSource(HardwareSource source) {
  std::lock_guard lock(SourceMutex());
  CurrentSource() = std::move(source);
}

bool ModelFits(const ModelInfo& model, const HardwareProfile& hardware) {
  // Sums in 64 bits: two large 32-bit values must not overflow.
  int64_t have = int64_t{hardware.ramGb} + hardware.gpuMemGb;
  int64_t need = int64_t{model.ram_gb} + model.gpu_mem_gb;
  // Memory is pooled: 8 GB of RAM plus 4 GB of graphics memory gives 12, short of a model needing
  // 8 + 6 = 14, so that model does not fit even with enough cores.
  return hardware.cpuCores >= model.cpu_core_num && have >= need;
}

bool ModelFits(const ModelInfo& model) { return ModelFits(model, AskHardware()); }

void ChooseDefaultModel(std::vector<ModelInfo>& models) {
  auto find = [&](std::string_view name) {
    return std::find_if(models.begin(), models.end(),
                        [&](const ModelInfo& m) { return m.model_name == name; });
  };
  auto small = find(kSmallDefaultModel);
  auto large = find(kLargeDefaultModel);
  if (small == models.end() || large == models.end()) return;
  // Only the 7b model is tested; the 1.5b model is chosen without any fit test.
  auto chosen = ModelFits(*large) ? large : small;
  // This is a swap, not a rotate: the former first record moves into the chosen record's old
  // place.
  if (chosen != models.begin()) std::iter_swap(models.begin(), chosen);
}

std::string FormatByteSize(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  uint64_t scaled = bytes;
  uint64_t unit = 1;
  int index = 0;
  // Divides only while the value is above 1024, so exactly 1024 of a unit stays in the smaller
  // unit. For example, 1048576 bytes stops at KB and prints "1024.00KB", while 1100000 bytes
  // reaches MB and prints "1.05MB".
  while (index < 4 && scaled > 1024) {
    scaled /= 1024;
    unit *= 1024;
    ++index;
  }
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << static_cast<double>(bytes) / static_cast<double>(unit)
      << kUnits[index];
  return out.str();
}

std::string_view RecommendSuffix() { return kRecommendSuffix; }

ModelItemTexts MakeItemTexts(const ModelInfo& model, bool fits) {
  ModelItemTexts texts;
  texts.display_name = model.display_model_name;
  texts.size = "大小 " + FormatByteSize(model.model_size);
  texts.cpu = "CPU " + std::to_string(model.cpu_core_num) + "核";
  texts.ram = "内存 " + std::to_string(model.ram_gb) + "GB+";
  // Zero or negative graphics memory is shown as not required instead of as a number.
  texts.gpu = model.gpu_mem_gb < 1 ? "显卡 非必须" : "显卡 " + std::to_string(model.gpu_mem_gb) + "GB+";
  texts.update_time = model.update_time;
  texts.recommended = model.display_recommend;
  texts.badge_skin = std::string(fits ? kBadgeSkinRecommended : kBadgeSkinUnrecommended);
  return texts;
}

std::string DefaultModelBoxText(const ModelInfo& model) {
  return model.display_model_name + std::string(kRecommendSuffix);
}

std::string PickedModelBoxText(const ModelInfo& model, bool fits) {
  return fits ? DefaultModelBoxText(model) : model.display_model_name;
}

}  // namespace vantrel
