#pragma once
// The machine facts that decide which models fit. Every call queries the system
// afresh; a fact that cannot be read is 0 ("unknown") and never an error.
//
// POSIX meaning of each fact:
//   CountCpuCores   distinct (package, core) pairs of /sys/devices/system/cpu/cpu*/topology,
//                   else of /proc/cpuinfo ("physical id", "core id"), else its processors
//   TotalRamGb      MemTotal of /proc/meminfo in bytes / 1048576000, rounded down
//   MaxGpuMemoryGb  the largest dedicated memory of the NVML devices and of
//                   /sys/class/drm/card*/device/mem_info_vram_total, / 1000000000 rounded down
//   OsBitness       64 for a 64-bit machine word of the kernel (uname), else 32
//   OsBuildNumber   the kernel release as major * 1000000 + minor * 1000 + patch
//                   ("6.1.27" gives 6001027), 0 when unreadable
//   OsProductName   PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), "unknown" without
#include <cstdint>
#include <string>
#include <string_view>

#include "probe/probe_sources.h"

namespace vantrel {

struct HardwareProfile {
  int32_t cpuCores = 0;  // physical cores
  int32_t ramGb = 0;     // bytes / 1048576000
  int32_t gpuMemGb = 0;  // bytes / 1000000000 of the largest dedicated graphics memory
};

int32_t CountCpuCores(const ProbeSources& sources = {});
int32_t TotalRamGb(const ProbeSources& sources = {});
// Writes "Failed to create DXGI factory" to standard error when the graphics library
// is present but cannot be queried; the drm cards still count then.
int32_t MaxGpuMemoryGb(const ProbeSources& sources = {});
// The three queries above together.
HardwareProfile ProbeHardware(const ProbeSources& sources = {});

int32_t OsBitness();
// uname's machine name to a bitness: 64 for x86_64, aarch64 and the other 64-bit machines.
int32_t BitnessOfMachine(std::string_view machine);
// The architecture name of release downloads for this machine ("amd64", "arm64").
std::string ReleaseArchitecture();
// uname's machine name to that name: "amd64" for x86_64, "arm64" for aarch64 and arm64;
// other names as they are.
std::string ReleaseArchitectureOfMachine(std::string_view machine);
int32_t OsBuildNumber();
// "6.1.0-18-amd64" gives 6001000; text without leading digits gives 0.
int32_t BuildNumberOfRelease(std::string_view release);
std::string OsProductName(const ProbeSources& sources = {});

}  // namespace vantrel
