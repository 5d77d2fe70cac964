/*
 * Reads the hardware facts from sysfs and procfs under the roots in ProbeSources, and from NVML
 * when a memory query is supplied. Cores come from sysfs topology, falling back to /proc/cpuinfo.
 * RAM comes from MemTotal. Graphics memory is the largest of the NVML totals and the drm VRAM
 * files. QueryNvmlDeviceMemory loads the library at run time, so a machine without it still
 * reports drm memory.
 */
#include "probe/hardware.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "platform/files.h"

namespace vantrel {

namespace {

constexpr uint64_t kBytesPerRamGb = 1048576000;  // 1000 x 1024 x 1024
constexpr uint64_t kBytesPerGpuGb = 1000000000;

// Leading blanks and tabs are skipped and parsing stops at the first non-digit, so a trailing
// newline is harmless. A missing or blank file, or text without a leading number, gives none.
std::optional<long long> ReadNumber(const std::string& path) {
  auto text = platform::ReadWholeFile(path);
  if (!text) return std::nullopt;
  size_t start = text->find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text->data() + start, text->data() + text->size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// Names in `folder` made of `prefix` followed by digits only (cpu0, card1).
std::vector<std::string> NumberedEntries(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    // "cpu0" and "card1" qualify; "cpufreq", "cpu" and "card0-HDMI-A-1" do not.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.push_back(name);
  }
  return names;
}

int32_t CoresFromTopology(const std::string& sys_root) {
  std::string cpu_folder = sys_root + "/devices/system/cpu";
  // Hyperthread siblings share a (package, core) pair, so cpu0..3 with pairs
  // (0,0),(0,1),(0,0),(0,1) count 2.
  std::set<std::pair<long long, long long>> cores;
  for (const auto& cpu : NumberedEntries(cpu_folder, "cpu")) {
    std::string topology = cpu_folder + "/" + cpu + "/topology/";
    auto package = ReadNumber(topology + "physical_package_id");
    auto core = ReadNumber(topology + "core_id");
    if (package && core) cores.emplace(*package, *core);
  }
  return static_cast<int32_t>(cores.size());
}

std::string ValueOfField(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  size_t start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

// Distinct ("physical id", "core id") pairs; the number of processors when the
// file has no core ids (some virtual and ARM machines).
int32_t CoresFromCpuinfo(const std::string& proc_root) {
  auto text = platform::ReadWholeFile(proc_root + "/cpuinfo");
  if (!text) return 0;
  std::set<std::pair<std::string, std::string>> cores;
  std::string package, core;
  int32_t processors = 0;
  // The appended blank lines close the last processor block even when the file does not end with
  // one.
  std::istringstream lines(*text + "\n\n");
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      // A block counts as a core only when it has a core id; a missing physical id stays empty and
      // still forms a pair.
      if (!core.empty()) cores.emplace(package, core);
      package.clear();
      core.clear();
    } else if (line.starts_with("processor")) {
      ++processors;
    } else if (line.starts_with("physical id")) {
      package = ValueOfField(line);
    } else if (line.starts_with("core id")) {
      core = ValueOfField(line);
    }
  }
  // With no core ids at all, each "processor" line counts once.
  return cores.empty() ? processors : static_cast<int32_t>(cores.size());
}

int32_t LargestInGb(const std::vector<uint64_t>& bytes) {
  uint64_t largest = bytes.empty() ? 0 : *std::max_element(bytes.begin(), bytes.end());
  // An empty list gives 0, and huge values clamp to INT32_MAX.
  return static_cast<int32_t>(std::min<uint64_t>(largest / kBytesPerGpuGb, INT32_MAX));
}

}  // namespace

int32_t CountCpuCores(const ProbeSources& sources) {
  int32_t cores = CoresFromTopology(sources.sys_root);
  // Zero from topology, whether the folder is missing or no topology files could be read, falls
  // back to cpuinfo.
  return cores > 0 ? cores : CoresFromCpuinfo(sources.proc_root);
}

int32_t TotalRamGb(const ProbeSources& sources) {
  auto text = platform::ReadWholeFile(sources.proc_root + "/meminfo");
  if (!text) return 0;
  size_t at = text->find("MemTotal:");
  if (at == std::string::npos) return 0;
  // The text from "MemTotal:" to the line's end gives "16384000 kB"; from_chars stops at the
  // blank, and a failed parse leaves 0.
  std::string value = ValueOfField(text->substr(at, text->find('\n', at) - at));
  uint64_t total_kib = 0;
  std::from_chars(value.data(), value.data() + value.size(), total_kib);
  // 16384000 KiB * 1024 = 16777216000 bytes, / 1048576000 = 16.
  return static_cast<int32_t>(std::min<uint64_t>(total_kib * 1024 / kBytesPerRamGb, INT32_MAX));
}

int32_t MaxGpuMemoryGb(const ProbeSources& sources) {
  std::vector<uint64_t> dedicated;
  // An empty result from the supplied query prints the message; the drm cards are still read, so
  // the result may still be non-zero.
  if (sources.nvml_memory) {
    auto nvml = sources.nvml_memory();
    if (nvml)
      dedicated = std::move(*nvml);
    else
      std::fputs("Failed to create DXGI factory\n", stderr);
  }
  std::string drm = sources.sys_root + "/class/drm";
  for (const auto& card : NumberedEntries(drm, "card")) {
    auto vram = ReadNumber(drm + "/" + card + "/device/mem_info_vram_total");
    // Zero or unreadable VRAM files are ignored.
    if (vram && *vram > 0) dedicated.push_back(static_cast<uint64_t>(*vram));
  }
  return LargestInGb(dedicated);
}

HardwareProfile ProbeHardware(const ProbeSources& sources) {
  return {CountCpuCores(sources), TotalRamGb(sources), MaxGpuMemoryGb(sources)};
}

namespace {

// The few NVML entry points used here, with their C ABI.
struct NvmlMemory {
  // The three fields follow the C layout NVML fills, in this order.
  unsigned long long total, free, used;
};
using NvmlDevice = void*;
using NvmlInit = int (*)();
using NvmlShutdown = int (*)();
using NvmlDeviceGetCount = int (*)(unsigned int*);
using NvmlDeviceGetHandleByIndex = int (*)(unsigned int, NvmlDevice*);
using NvmlDeviceGetMemoryInfo = int (*)(NvmlDevice, NvmlMemory*);

// Used with unique_ptr, so dlclose runs on every return after a successful dlopen.
struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};

template <typename Function>
Function Symbol(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

std::optional<std::vector<uint64_t>> QueryNvmlDeviceMemory() {
  std::unique_ptr<void, LibraryCloser> library(dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL));
  // A machine without the library gives an empty list rather than none, so no message is printed.
  if (!library) return std::vector<uint64_t>{};
  auto init = Symbol<NvmlInit>(library.get(), "nvmlInit_v2");
  auto shutdown = Symbol<NvmlShutdown>(library.get(), "nvmlShutdown");
  auto get_count = Symbol<NvmlDeviceGetCount>(library.get(), "nvmlDeviceGetCount_v2");
  auto get_handle = Symbol<NvmlDeviceGetHandleByIndex>(library.get(), "nvmlDeviceGetHandleByIndex_v2");
  auto get_memory = Symbol<NvmlDeviceGetMemoryInfo>(library.get(), "nvmlDeviceGetMemoryInfo");
  // A missing entry point or a failed init returns none without calling nvmlShutdown; the library
  // is still closed.
  if (!init || !shutdown || !get_count || !get_handle || !get_memory || init() != 0) return std::nullopt;
  std::vector<uint64_t> dedicated;
  unsigned int count = 0;
  // A failed device count skips the loop but still shuts NVML down, and then gives none.
  bool ok = get_count(&count) == 0;
  for (unsigned int index = 0; ok && index < count; ++index) {
    NvmlDevice device = nullptr;
    NvmlMemory memory{};
    // A device whose handle or memory query fails is left out; the rest still count.
    if (get_handle(index, &device) == 0 && get_memory(device, &memory) == 0)
      dedicated.push_back(memory.total);
  }
  shutdown();
  if (!ok) return std::nullopt;
  return dedicated;
}

}  // namespace vantrel
