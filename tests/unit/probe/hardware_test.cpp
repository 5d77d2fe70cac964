/*
 * Tests the Linux hardware probes against fake sysfs and procfs trees built under a temporary
 * directory, plus one live check against the kernel. RecordedMachine writes the files and points
 * ProbeSources at them, and each case builds a fresh machine so no file carries over between
 * cases. Core counting, memory size and graphics memory are each read through those sources.
 * Graphics memory also takes a replaceable NVML callback that can report sizes or fail.
 */
#include "probe/hardware.h"

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

#include <thread>

#include <filesystem>
#include <fstream>

#include "support/sandbox.h"

namespace vantrel {
namespace {

// A recorded machine: files below a temporary root.
class RecordedMachine {
 public:
  // The assignments sit in the body, not an initializer list, because sources is declared before
  // dir_ and would otherwise be built from an unconstructed directory. The default NVML callback
  // reports no devices, so only drm files count unless a test replaces it.
  RecordedMachine() {
    sources.sys_root = dir_ / "sys";
    sources.proc_root = dir_ / "proc";
    sources.nvml_memory = [] { return std::vector<uint64_t>{}; };
  }
  // Missing parent folders are created first. The temporary stream closes at the end of the
  // statement, so the file is complete before any probe reads it.
  void Write(const std::string& relative_path, const std::string& text) {
    std::filesystem::path path = dir_ / relative_path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // One logical processor in /sys/devices/system/cpu.
  void AddCpu(int index, int package, int core) {
    std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(index) + "/topology/";
    Write(topology + "physical_package_id", std::to_string(package) + "\n");
    Write(topology + "core_id", std::to_string(core) + "\n");
  }
  // Only the byte total is written, with a trailing newline.
  void AddCard(const std::string& name, uint64_t vram_bytes) {
    Write("sys/class/drm/" + name + "/device/mem_info_vram_total", std::to_string(vram_bytes) + "\n");
  }
  // Paths and callbacks handed to the probe functions; tests may overwrite members after
  // construction.
  ProbeSources sources;

 private:
  testing::TempDir dir_;
};

// Binary sizes used to describe card memory in the cases below.
constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// cpus, packages and threads_per_core build a sysfs topology. When cpus is 0 no processors are
// added, and only cpuinfo is there, if given. In the cpuinfo cases the expected count comes from
// distinct core ids (ids 0 and 1 over 4 processors give 2) or, with no core ids, from the number
// of processor entries (3).
TEST(HardwareTest, CountsPhysicalCoresNotLogicalProcessors) {
  struct Case {
    const char* name;
    int cpus, packages, threads_per_core;
    const char* cpuinfo;  // used when cpus is 0
    int32_t cores;
  } cases[] = {
      {"4 cores, 8 threads", 8, 1, 2, nullptr, 4},
      {"2 packages of 2 cores with the same core ids", 4, 2, 1, nullptr, 4},
      {"6 cores without threads", 6, 1, 1, nullptr, 6},
      {"cpuinfo with core ids, 2 cores, 4 threads", 0, 0, 0,
       "processor\t: 0\nphysical id\t: 0\ncore id\t: 0\n\nprocessor\t: 1\nphysical id\t: 0\ncore id\t: 1\n\n"
       "processor\t: 2\nphysical id\t: 0\ncore id\t: 0\n\nprocessor\t: 3\nphysical id\t: 0\ncore id\t: 1\n",
       2},
      {"cpuinfo without core ids", 0, 0, 0,
       "processor\t: 0\nBogoMIPS\t: 50\n\nprocessor\t: 1\n\nprocessor\t: 2\n", 3},
      {"nothing readable", 0, 0, 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedMachine machine;
    machine.Write("sys/devices/system/cpu/cpufreq/policy0/scaling_max_freq", "1\n");  // not a processor
    // Siblings get neighbouring numbers. For 8 cpus, 1 package and 2 threads per core, cpu 5 gets
    // core 5 / 2 = 2, so ids run 0,0,1,1,2,2,3,3 and give 4 cores. With 2 packages of 2
    // single-thread cpus the core ids repeat as 0,1,0,1, so the count must key on package and core
    // together. The divisions run only inside the loop, so cases with cpus 0 never divide by a
    // zero package count.
    for (int cpu = 0; cpu < c.cpus; ++cpu) {
      int per_package = c.cpus / c.packages;
      int package = cpu / per_package;
      machine.AddCpu(cpu, package, (cpu % per_package) / c.threads_per_core);
    }
    if (c.cpuinfo) machine.Write("proc/cpuinfo", c.cpuinfo);
    EXPECT_EQ(CountCpuCores(machine.sources), c.cores);
  }
}

// The expected value is MemTotal in kB times 1024, divided by 1048576000 and truncated. 8388608 kB
// is 8589934592 bytes, 8.19 units, so 8. 16672358 kB gives 16.28, so 16. 1000000 kB is 1024000000
// bytes, under one unit, so 0. MemTotal is found even when it is not the first line, and a missing
// line or file gives 0.
TEST(HardwareTest, MemoryIsCountedInUnitsOf1048576000Bytes) {
  struct Case {
    const char* meminfo;
    int32_t ram_gb;
  } cases[] = {
      {"MemTotal:        8388608 kB\nMemFree: 1 kB\n", 8},
      {"MemTotal:       16777216 kB\n", 16},
      {"MemTotal:       33554432 kB\n", 32},
      {"MemFree: 5 kB\nMemTotal:       16672358 kB\n", 16},  // 15.9 GiB usable
      {"MemTotal:        1000000 kB\n", 0},
      {"nothing\n", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    RecordedMachine machine;
    if (c.meminfo) machine.Write("proc/meminfo", c.meminfo);
    EXPECT_EQ(TotalRamGb(machine.sources), c.ram_gb) << (c.meminfo ? c.meminfo : "no file");
  }
}

// The result is the largest single size from drm cards and NVML together, in whole units, so 128
// MiB alone truncates to 0. An optional holding an empty vector means NVML answered with no
// devices; nullopt means it failed. In that case the drm card still counts and exactly one fixed
// line must reach stderr. card0-DP-1 style names are skipped even when they have a size file.
TEST(HardwareTest, GraphicsMemoryIsTheLargestDedicatedMemory) {
  using Cards = std::vector<std::pair<const char*, uint64_t>>;
  struct Case {
    const char* name;
    Cards cards;
    std::optional<std::vector<uint64_t>> nvml;
    int32_t gpu_gb;
    bool failure_line;
  } cases[] = {
      {"integrated 128 MiB and a 6 GiB card", {{"card0", 128 * kMiB}, {"card1", 6 * kGiB}}, {{}}, 6, false},
      {"integrated 128 MiB only", {{"card0", 128 * kMiB}}, {{}}, 0, false},
      {"no card", {}, {{}}, 0, false},
      {"NVML 8 GiB beside a 6 GiB drm card", {{"card1", 6 * kGiB}}, {{8 * kGiB}}, 8, false},
      {"NVML 512 MiB and 12 GiB", {}, {{512 * kMiB, 12 * kGiB}}, 12, false},
      {"connector folders are not cards", {{"card0-DP-1", 16 * kGiB}}, {{}}, 0, false},
      {"NVML present but failing", {{"card0", 6 * kGiB}}, std::nullopt, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedMachine machine;
    for (const auto& [name, bytes] : c.cards) machine.AddCard(name, bytes);
    // Captures the loop's case by reference; it is only called within this iteration, while c
    // still refers to the array element.
    machine.sources.nvml_memory = [&c] { return c.nvml; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MaxGpuMemoryGb(machine.sources), c.gpu_gb);
    // Only output between the capture start and here is compared, and a successful NVML answer
    // must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.failure_line ? "Failed to create DXGI factory\n" : "");
  }
}

TEST(HardwareTest, ProfileOfThisMachineAgreesWithTheKernel) {
  HardwareProfile profile = ProbeHardware();
  struct sysinfo memory {};
  ASSERT_EQ(::sysinfo(&memory), 0);
  // totalram is widened to 64 bits before multiplying by mem_unit, so the byte count cannot
  // overflow a 32-bit long. The divisor is the same unit as in the recorded memory cases.
  EXPECT_EQ(profile.ramGb, static_cast<int32_t>(uint64_t{memory.totalram} * memory.mem_unit / 1048576000));
  EXPECT_GT(profile.cpuCores, 0);
  // hardware_concurrency counts logical processors, so physical cores can equal it but never
  // exceed it.
  EXPECT_LE(static_cast<unsigned>(profile.cpuCores), std::thread::hardware_concurrency());
  EXPECT_GE(profile.gpuMemGb, 0);
}

}  // namespace
}  // namespace vantrel
