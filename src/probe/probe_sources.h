#pragma once
// Where the probe reads the machine from. A default-constructed value reads this
// machine; tests point the roots at recorded trees and replace the NVML query.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Dedicated memory of every NVML device in bytes: empty when the library is absent
// or has no device, none when the library is present but cannot be queried.
using NvmlMemoryQuery = std::function<std::optional<std::vector<uint64_t>>()>;

// The NVML query of this machine: libnvidia-ml.so.1 loaded with dlopen for the call.
std::optional<std::vector<uint64_t>> QueryNvmlDeviceMemory();

struct ProbeSources {
  std::string sys_root = "/sys";    // cpu topology, drm cards, block devices
  std::string proc_root = "/proc";  // meminfo, cpuinfo
  std::string mount_table = "/proc/self/mountinfo";
  std::vector<std::string> os_release_files = {"/etc/os-release", "/usr/lib/os-release"};
  NvmlMemoryQuery nvml_memory = QueryNvmlDeviceMemory;
};

}  // namespace vantrel
