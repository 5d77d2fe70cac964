/*
 * Reports where a loaded model runs and, when the model falls back to the CPU although the probed
 * graphics card would hold it, the cause read from Ollama's log. FindPlacement asks the server for
 * the model, converts the probe's gigabytes to bytes, and locates the log of the running workspace
 * server. It reads the log's tail only when FallbackWanted holds, and ExplainPlacement then fills
 * the report. LoadAndFindPlacement loads the model before doing the same.
 */
#include "ollama/model_placement.h"

#include "app/install_layout.h"
#include "app/paths.h"
#include "ollama/ollama_control.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "probe/hardware.h"
#include "probe/workspaces.h"

namespace vantrel {

namespace {

// Each probe gigabyte is counted as 10^9 bytes, so a probe figure of 12 becomes 12,000,000,000
// bytes.
constexpr uint64_t kBytesPerProbeGb = 1000000000ull;

bool RunsFrom(const std::vector<command_interaction::ProcessInfo>& processes, const std::string& executable) {
  // Zombie processes have exited and do not count as running.
  for (const auto& process : processes)
    if (!process.zombie && process.executablePath == executable) return true;
  return false;
}

}  // namespace

bool CardHoldsModel(uint64_t probe_gpu_bytes, uint64_t model_bytes) {
  // When either figure is zero nothing can be concluded, so the card is not said to hold the
  // model.
  return probe_gpu_bytes > 0 && model_bytes > 0 && probe_gpu_bytes >= model_bytes;
}

PlacementReport ExplainPlacement(const LoadedModel& loaded, uint64_t probe_gpu_bytes,
                                 std::string_view log_text, std::string log_path) {
  PlacementReport report;
  report.model = loaded.name;
  report.placement = loaded.placement();
  report.model_bytes = loaded.size_bytes;
  report.probe_gpu_bytes = probe_gpu_bytes;
  report.log_path = std::move(log_path);
  // The log is parsed only when the cause is wanted; otherwise fallback stays empty.
  if (FallbackWanted(loaded, probe_gpu_bytes)) report.fallback = ReadGpuFallback(log_text);
  return report;
}

bool FallbackWanted(const LoadedModel& loaded, uint64_t probe_gpu_bytes) {
  const PlacementKind kind = loaded.placement().kind;
  // A placement that is wholly on the GPU or unknown needs no cause, and neither does a model
  // larger than the card.
  return (kind == PlacementKind::kCpu || kind == PlacementKind::kSplit) &&
         CardHoldsModel(probe_gpu_bytes, loaded.size_bytes);
}

uint64_t ProbeGpuBytes() {
  const int32_t gigabytes = MaxGpuMemoryGb();
  return gigabytes > 0 ? static_cast<uint64_t>(gigabytes) * kBytesPerProbeGb : 0;
}

std::string RunningOllamaLogPath() {
  const std::vector<DeployPaths> workspaces = DriveWorkspaces();
  const auto processes = command_interaction::ListProcesses();
  // A workspace whose Ollama is running wins regardless of workspace order. Only when none is
  // running does the first existing log count.
  for (const DeployPaths& workspace : workspaces) {
    if (RunsFrom(processes, JoinPath(workspace.ollamaDir, GetInstallLayout().ollama_executable)))
      return OllamaLogPath(workspace);
  }
  for (const DeployPaths& workspace : workspaces)
    if (platform::FileExists(OllamaLogPath(workspace))) return OllamaLogPath(workspace);
  return {};
}

std::optional<PlacementReport> FindPlacement(const std::string& model, const PlacementSource& source) {
  const std::optional<LoadedModel> loaded = FindLoadedModel(model, source.api_base);
  if (!loaded) return std::nullopt;
  const uint64_t probe_gpu_bytes = ProbeGpuBytes();
  // A server at another address has no log of ours, so no path is looked for.
  const std::string log_path = source.workspace_log ? RunningOllamaLogPath() : std::string();
  const std::string log_text = FallbackWanted(*loaded, probe_gpu_bytes) && !log_path.empty()
                                   ? ReadOllamaLogTail(log_path)
                                   : std::string();
  return ExplainPlacement(*loaded, probe_gpu_bytes, log_text, log_path);
}

std::optional<PlacementReport> LoadAndFindPlacement(const std::string& model,
                                                    const std::function<bool()>& cancelled,
                                                    const PlacementSource& source, long timeout_ms) {
  // An empty name or a failed load yields no report, and the server's list is not asked.
  if (model.empty() || !LoadModel(model, timeout_ms, cancelled, source.api_base)) return std::nullopt;
  return FindPlacement(model, source);
}

}  // namespace vantrel
