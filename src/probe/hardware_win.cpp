/*
 * Windows hardware facts: physical cores from GetLogicalProcessorInformationEx, installed RAM from
 * GlobalMemoryStatusEx, and graphics memory from the DXGI adapters. ProbeSources is ignored. Each
 * query returns 0 when its system call fails.
 */
#include "probe/hardware.h"

#include <windows.h>

#include <dxgi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace vantrel {

namespace {

constexpr uint64_t kBytesPerRamGb = 1048576000ULL;
constexpr uint64_t kBytesPerGpuGb = 1000000000ULL;

// Releases the held COM pointer at scope exit, so early returns and the adapter loop's break
// release every object obtained.
template <typename T>
struct ComReleaser {
  T* pointer = nullptr;
  ~ComReleaser() {
    if (pointer) pointer->Release();
  }
};

}  // namespace

// Physical cores: one RelationProcessorCore record per core, whatever its logical
// processors (the Ex form also sees machines with more than 64 of them).
int32_t CountCpuCores(const ProbeSources&) {
  DWORD size = 0;
  ::GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
  // The first call, with no buffer, only reports the needed size; any other error, or a zero size,
  // gives 0.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return 0;
  std::vector<unsigned char> buffer(size);
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
  if (!::GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) return 0;
  int32_t cores = 0;
  // Records vary in size, so the walk advances by each record's Size; a zero Size stops it rather
  // than looping forever.
  for (DWORD at = 0; at < size;) {
    auto* record = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + at);
    if (record->Size == 0) break;
    if (record->Relationship == RelationProcessorCore) ++cores;
    at += record->Size;
  }
  return cores;
}

int32_t TotalRamGb(const ProbeSources&) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  // 17179869184 bytes / 1048576000 = 16.
  return static_cast<int32_t>(std::min<uint64_t>(status.ullTotalPhys / kBytesPerRamGb, INT32_MAX));
}

// The largest dedicated video memory of the DXGI adapters; software adapters have none.
int32_t MaxGpuMemoryGb(const ProbeSources&) {
  ComReleaser<IDXGIFactory1> factory;
  if (FAILED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory.pointer)))) {
    std::fputs("Failed to create DXGI factory\n", stderr);
    return 0;
  }
  uint64_t largest = 0;
  for (UINT index = 0;; ++index) {
    ComReleaser<IDXGIAdapter1> adapter;
    // The loop ends when no adapter exists at the index; an adapter whose description fails is
    // skipped.
    if (factory.pointer->EnumAdapters1(index, &adapter.pointer) == DXGI_ERROR_NOT_FOUND) break;
    DXGI_ADAPTER_DESC1 description{};
    if (adapter.pointer && SUCCEEDED(adapter.pointer->GetDesc1(&description)))
      largest = std::max<uint64_t>(largest, description.DedicatedVideoMemory);
  }
  // 8589934592 bytes / 1000000000 = 8.
  return static_cast<int32_t>(std::min<uint64_t>(largest / kBytesPerGpuGb, INT32_MAX));
}

HardwareProfile ProbeHardware(const ProbeSources& sources) {
  return {CountCpuCores(sources), TotalRamGb(sources), MaxGpuMemoryGb(sources)};
}

// NVML is not asked on Windows: DXGI covers every adapter.
std::optional<std::vector<uint64_t>> QueryNvmlDeviceMemory() { return std::vector<uint64_t>{}; }

}  // namespace vantrel
