/*
 * Turns a model placement and a GPU fallback cause into the window's words: a short label for
 * where the model runs, and a what/next pair of sentences for why it runs on the CPU. Both
 * functions switch over the kind or cause, and any value without a case of its own falls through
 * to the code after the switch.
 */
#include "present/gpu_texts.h"

namespace vantrel::present {

std::string PlacementLabel(const Placement& placement) {
  switch (placement.kind) {
    case PlacementKind::kGpu:
      return "GPU";
    case PlacementKind::kCpu:
      return "CPU";
    case PlacementKind::kSplit:
      // The percentage is printed as a plain integer, so a gpu_percent of 43 gives "GPU 43% +
      // CPU".
      return "GPU " + std::to_string(placement.gpu_percent) + "% + CPU";
    case PlacementKind::kUnknown:
      break;
  }
  // An unknown kind yields an empty label, which LabelWithPlacement takes to mean that nothing is
  // appended to the model line.
  return {};
}

CauseText FallbackText(const GpuFallback& fallback, const std::string& log_path) {
  switch (fallback.cause) {
    case GpuFallbackCause::kDevicesHidden:
      return {"显卡被 CUDA_VISIBLE_DEVICES=" + fallback.devices + " 关闭了（之前的“程序修复”留下的设置）",
              "请再执行一次“程序修复”，它会重新打开显卡并重启 Ollama"};
    case GpuFallbackCause::kDriverTooOld: {
      std::string what = "显卡驱动版本太旧，Ollama 的 CUDA 无法使用";
      // The bracketed detail is added only when at least one version is known. The comma appears
      // only when both are, so a lone required version reads as just "（需要 …）".
      if (!fallback.driver.empty() || !fallback.required_driver.empty()) {
        what += "（";
        if (!fallback.driver.empty()) what += "当前驱动 " + fallback.driver;
        if (!fallback.driver.empty() && !fallback.required_driver.empty()) what += "，";
        if (!fallback.required_driver.empty()) what += "需要 " + fallback.required_driver;
        what += "）";
      }
      return {what, "请更新显卡驱动，然后重新启动部署工具"};
    }
    case GpuFallbackCause::kNoCompatibleGpu:
      return {"Ollama 没有找到可以使用的显卡", "请确认显卡驱动已正确安装，然后重新启动部署工具"};
    case GpuFallbackCause::kOutOfGraphicsMemory: {
      std::string what = "可用显存不足，模型放不进显卡";
      // The available and required amounts are shown only as a pair; if either is missing, the
      // sentence stays bare.
      if (!fallback.available.empty() && !fallback.required.empty())
        what += "（可用 " + fallback.available + "，需要 " + fallback.required + "）";
      return {what, "请关闭占用显存的程序（游戏、其他模型）后重新启动部署工具，或换用更小的模型"};
    }
    case GpuFallbackCause::kUnknown:
      break;
  }
  // When the log path is empty, the next step names the log without a location.
  return {"Ollama 的日志没有说明原因",
          log_path.empty() ? std::string("请查看 Ollama 的日志") : "请查看 Ollama 的日志：" + log_path};
}

}  // namespace vantrel::present
