// The causes of a CPU fallback read from Ollama's log: lines in the forms Ollama's
// releases write them (the release noted per case), their precedence, and the latest
// server start as the only run that counts.
#include <gtest/gtest.h>

#include <string>

#include "ollama/gpu_fallback.h"

namespace vantrel {
namespace {

using enum GpuFallbackCause;

// The start of a 0.5.7 server, through Go's standard logger, with CUDA_VISIBLE_DEVICES.
std::string OldServerConfig(const std::string& devices) {
  return "2025/01/20 10:00:00 routes.go:1187: INFO server config env=\"map[CUDA_VISIBLE_DEVICES:" + devices +
         " GPU_DEVICE_ORDINAL: HIP_VISIBLE_DEVICES: HSA_OVERRIDE_GFX_VERSION: HTTPS_PROXY: HTTP_PROXY: "
         "NO_PROXY: "
         "OLLAMA_DEBUG:false OLLAMA_HOST:http://127.0.0.1:11434 OLLAMA_MODELS:/home/u/Vantrel/models]\"\n";
}

std::string WithCrlf(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, "\r");
  return text;
}

const std::string kNoGpu057 =
    "time=2025-07-01T17:59:51.470Z level=INFO source=gpu.go:377 msg=\"no compatible GPUs were discovered\"\n"
    "time=2025-07-01T17:59:51.470Z level=INFO source=types.go:130 msg=\"inference compute\" id=0 library=cpu "
    "variant=\"\" compute=\"\" driver=0.0 name=\"\" total=\"31.3 GiB\" available=\"30.4 GiB\"\n";

const std::string kCudaGpu =
    "time=2025-07-01T19:33:43.162Z level=INFO source=types.go:130 msg=\"inference compute\" "
    "id=GPU-452cac9f-6960-839c-4fb3-0cec83699196 library=cuda variant=v12 compute=6.1 driver=12.7 "
    "name=\"NVIDIA GeForce GT 1030\" total=\"3.9 GiB\" available=\"3.9 GiB\"\n";

struct LogCase {
  const char* name;
  std::string log;
  GpuFallbackCause cause;
  std::string driver = {}, required_driver = {}, available = {}, required = {}, devices = {};
};

const LogCase kCases[] = {
    {"no GPU (0.5.7)", OldServerConfig("") + kNoGpu057, kNoCompatibleGpu},
    {"no GPU (0.12.4 on: only the CPU device)",
     "time=2025-11-18T09:00:00.000Z level=INFO source=types.go:60 msg=\"inference compute\" id=cpu "
     "library=cpu "
     "compute=\"\" name=cpu description=cpu libdirs=ollama driver=\"\" pci_id=\"\" type=\"\" total=\"31.3 "
     "GiB\" "
     "available=\"29.0 GiB\"\n",
     kNoCompatibleGpu},
    {"card too old for CUDA (0.5.7)",
     OldServerConfig("") +
         "time=2025-01-20T10:00:00.100+08:00 level=INFO source=gpu.go:318 msg=\"[0] CUDA GPU is too old. "
         "Compute "
         "Capability detected: 3.0\"\n" +
         kNoGpu057,
     kNoCompatibleGpu},
    {"card not in the compiled architectures (0.30 on)",
     "time=2026-08-01T10:00:00.000Z level=INFO source=llama_server.go:299 msg=\"skipping CUDA device "
     "\xE2\x80\x94 "
     "compute capability not in compiled architectures\" device=\"NVIDIA GeForce GTX 680\" compute=3.0\n",
     kNoCompatibleGpu},
    {"amd card without ROCm (0.5.7)",
     "time=2025-01-20T10:00:00.000Z level=WARN source=amd_linux.go:415 msg=\"amdgpu detected, but no "
     "compatible "
     "rocm library found.  Either install rocm v6, or follow manual install instructions at "
     "https://github.com/ollama/ollama/blob/main/docs/linux.md#manual-install\"\n",
     kNoCompatibleGpu},
    {"discovery failed (0.13)",
     "time=2025-11-18T09:00:00.000Z level=INFO source=runner.go:449 msg=\"failure during GPU discovery\" "
     "OLLAMA_LIBRARY_PATH=[/usr/lib/ollama] extra_envs=map[] error=\"runner crashed\"\n",
     kNoCompatibleGpu},
    {"discovery failed (0.30 on)",
     "time=2026-08-01T10:00:00.000Z level=INFO source=runner.go:522 msg=\"failure during llama-server GPU "
     "discovery\" OLLAMA_LIBRARY_PATH=[/usr/lib/ollama/cuda_v12] extra_envs=map[] error=\"exit status 1\" "
     "detail=\"\"\n",
     kNoCompatibleGpu},
    {"ggml finds no device",
     "ggml_cuda_init: failed to initialize CUDA: no CUDA-capable device is detected\n", kNoCompatibleGpu},

    {"driver older than the CUDA library (0.5.7)",
     OldServerConfig("") +
         "time=2025-01-20T10:00:00.100+08:00 level=WARN source=gpu.go:617 msg=\"version mismatch between "
         "driver "
         "and cuda driver library - reboot or upgrade may be required: library "
         "/usr/lib/x86_64-linux-gnu/libcuda.so.470.256.02\"\n" +
         kNoGpu057,
     kDriverTooOld, "470.256.02"},
    {"cudart refuses the driver (0.5.7)",
     "time=2025-01-20T10:00:00.100+08:00 level=INFO source=gpu.go:630 msg=\"Unable to load cudart library "
     "/usr/lib/ollama/libcudart.so.12.4.127: your nvidia driver is too old or missing.  If you have a CUDA "
     "GPU "
     "please upgrade to run ollama\"\n" +
         kNoGpu057,
     kDriverTooOld},
    {"driver below the runtime's floor (0.30 on)",
     "time=2026-08-01T10:00:00.000Z level=WARN source=cuda_compat.go:65 msg=\"NVIDIA driver too old\" "
     "device=\"NVIDIA GeForce GTX 1080\" compute=6.1 driver=535 required_driver=\"550 or newer\"\n",
     kDriverTooOld, "535", "550 or newer"},
    {"amd driver too old (0.30 on)",
     "time=2026-08-01T10:00:00.000Z level=WARN source=amd.go:485 msg=\"AMD driver is too old. Update your "
     "AMD "
     "driver to enable GPU inference.\"\n",
     kDriverTooOld},
    {"ggml's driver error",
     "ggml_cuda_init: failed to initialize CUDA: CUDA driver version is insufficient for CUDA runtime "
     "version\n",
     kDriverTooOld},

    {"devices hidden (0.5.7: the server config line)",
     OldServerConfig("-1") +
         "time=2025-01-20T10:00:00.100+08:00 level=INFO source=gpu.go:620 msg=\"no nvidia devices detected "
         "by "
         "library /usr/lib/x86_64-linux-gnu/libcuda.so.550.54.15\"\n" +
         kNoGpu057,
     kDevicesHidden,
     {},
     {},
     {},
     {},
     "-1"},
    {"devices hidden (0.13 on: the override warning)",
     "time=2025-11-18T09:00:00.000Z level=INFO source=routes.go:1544 msg=\"server config\" "
     "env=\"map[CUDA_VISIBLE_DEVICES:-1 GPU_DEVICE_ORDINAL: OLLAMA_HOST:http://127.0.0.1:11434]\"\n"
     "time=2025-11-18T09:00:00.010Z level=WARN source=runner.go:470 msg=\"user overrode visible devices\" "
     "CUDA_VISIBLE_DEVICES=-1\n"
     "time=2025-11-18T09:00:00.011Z level=WARN source=runner.go:474 msg=\"if GPUs are not correctly "
     "discovered, "
     "unset and try again\"\n"
     "time=2025-11-18T09:00:00.500Z level=INFO source=types.go:60 msg=\"inference compute\" id=cpu "
     "library=cpu "
     "compute=\"\" name=cpu description=cpu libdirs=ollama driver=\"\" pci_id=\"\" type=\"\" total=\"31.3 "
     "GiB\" "
     "available=\"29.0 GiB\"\n",
     kDevicesHidden,
     {},
     {},
     {},
     {},
     "-1"},
    {"device 0 chosen: nothing hidden",
     "time=2025-11-18T09:00:00.010Z level=WARN source=runner.go:470 msg=\"user overrode visible devices\" "
     "CUDA_VISIBLE_DEVICES=0\n" +
         kCudaGpu,
     kUnknown},

    {"no layer fits the free memory (0.5.7)",
     OldServerConfig("") + kCudaGpu +
         "time=2025-01-20T10:01:00.000+08:00 level=INFO source=memory.go:356 msg=\"offload to cuda\" "
         "layers.requested=-1 layers.model=29 layers.offload=0 layers.split=\"\" memory.available=\"[1.2 "
         "GiB]\" "
         "memory.gpu_overhead=\"0 B\" memory.required.full=\"5.6 GiB\" memory.required.partial=\"0 B\" "
         "memory.required.kv=\"448.0 MiB\"\n",
     kOutOfGraphicsMemory,
     {},
     {},
     "1.2 GiB",
     "5.6 GiB"},
    {"a part fits (0.6: the estimate as attributes)",
     kCudaGpu + "time=2025-05-03T10:01:00.000Z level=INFO source=server.go:138 msg=offload library=cuda "
                "layers.requested=-1 layers.model=29 layers.offload=12 layers.split=\"\" "
                "memory.available=\"[2.3 GiB]\" "
                "memory.gpu_overhead=\"0 B\" memory.required.full=\"5.6 GiB\"\n",
     kOutOfGraphicsMemory,
     {},
     {},
     "2.3 GiB",
     "5.6 GiB"},
    {"a part fits (llama.cpp's layer count)", kCudaGpu + "load_tensors: offloaded 12/29 layers to GPU\n",
     kOutOfGraphicsMemory},
    {"allocation failed on the card",
     kCudaGpu + "ggml_backend_cuda_buffer_type_alloc_buffer: allocating 4460.45 MiB on device 0: cudaMalloc "
                "failed: out "
                "of memory\n",
     kOutOfGraphicsMemory},
    {"the card ran out of memory while running",
     kCudaGpu + "CUDA error: out of memory\n  current device: 0, in function alloc at ggml-cuda.cu:452\n",
     kOutOfGraphicsMemory},
    {"the scheduler's out-of-memory (0.30 on)",
     kCudaGpu + "time=2026-08-01T10:00:00.000Z level=WARN source=sched.go:800 msg=\"runtime OOM detected; "
                "expiring loaded "
                "models to clear memory before next request\"\n",
     kOutOfGraphicsMemory},
    {"a CPU estimate is no shortage",
     kNoGpu057 + "time=2025-01-20T10:01:00.000+08:00 level=INFO source=memory.go:356 msg=\"offload to cpu\" "
                 "layers.requested=-1 layers.model=29 layers.offload=0 layers.split=\"\"\n",
     kNoCompatibleGpu},
    {"a later load that fits cancels a shortage",
     kCudaGpu + "load_tensors: offloaded 12/29 layers to GPU\nload_tensors: offloaded 29/29 layers to GPU\n",
     kUnknown},
    {"the GPU line alone names no cause", OldServerConfig("") + kCudaGpu, kUnknown},

    {"only the latest start counts", OldServerConfig("-1") + kNoGpu057 + OldServerConfig("") + kCudaGpu,
     kUnknown},
    {"Windows line ends", WithCrlf(OldServerConfig("-1") + kNoGpu057), kDevicesHidden, {}, {}, {}, {}, "-1"},
};

TEST(GpuLog, EachReleasesLinesNameTheirCause) {
  for (const LogCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const GpuFallback found = ReadGpuFallback(c.log);
    EXPECT_EQ(found.cause, c.cause);
    EXPECT_EQ(found.driver, c.driver);
    EXPECT_EQ(found.required_driver, c.required_driver);
    EXPECT_EQ(found.available, c.available);
    EXPECT_EQ(found.required, c.required);
    EXPECT_EQ(found.devices, c.devices);
    if (c.cause != kUnknown) {
      EXPECT_FALSE(found.line.empty());
      EXPECT_NE(c.log.find(found.line), std::string::npos) << found.line;
    }
  }
}

// Every pattern of the table meets a line of some case above, so none is a dead entry.
TEST(GpuLog, EveryPatternHasALineOfItsOwn) {
  for (const GpuLogPattern& pattern : GpuLogPatterns()) {
    bool seen = false;
    for (const LogCase& c : kCases) seen = seen || c.log.find(pattern.text) != std::string::npos;
    EXPECT_TRUE(seen) << pattern.text;
  }
}

TEST(GpuLog, LatestServerRunStartsAtTheLastConfigurationLine) {
  const std::string first = OldServerConfig("-1") + kNoGpu057;
  const std::string second = OldServerConfig("") + kCudaGpu;
  EXPECT_EQ(LatestServerRun(first + second), second);
  EXPECT_EQ(LatestServerRun(kCudaGpu), kCudaGpu);
  EXPECT_EQ(LatestServerRun(""), "");
  // A log cut off in the middle of a line still reads.
  EXPECT_EQ(ReadGpuFallback(kNoGpu057.substr(20)).cause, kNoCompatibleGpu);
}

}  // namespace
}  // namespace vantrel
