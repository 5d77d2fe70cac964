// The lines of Ollama's server log that tell why a model runs on the CPU. Each text is
// a part of a line exactly as Ollama writes it; the comment names where Ollama's source
// (github.com/ollama/ollama) makes the line, with the releases that write it. Ollama logs
// through Go's slog text handler: `time=… level=… source=file.go:N msg="…" key=value…`.
#include "ollama/gpu_fallback.h"

namespace vantrel {

namespace {

using enum GpuFallbackCause;
using enum GpuLogReading;

constexpr GpuLogPattern kPatterns[] = {
    // --- every graphics card hidden by CUDA_VISIBLE_DEVICES=-1
    // server/routes.go, Serve: slog.Info("server config", "env", envconfig.Values()), the
    // first line of every start (0.1.34 on); envconfig/config.go lists CUDA_VISIBLE_DEVICES
    // in that map on Linux and Windows: env="map[CUDA_VISIBLE_DEVICES:-1 …]". Before its
    // handler was set first (0.9 and later) the line went through Go's standard logger:
    // `2025/01/20 10:00:00 routes.go:1187: INFO server config env="map[…]"`.
    {kDevicesHidden, "server config", kHiddenDevicesInEnv},
    // discover/runner.go, overrideWarnings (0.13.0 on):
    // msg="user overrode visible devices" CUDA_VISIBLE_DEVICES=-1
    {kDevicesHidden, "user overrode visible devices", kHiddenDevicesAttr},

    // --- a graphics driver too old for Ollama's GPU libraries
    // discover/gpu.go (gpu/gpu.go before 0.4), loadNVCUDAMgmt on CUDA_ERROR_INSUFFICIENT_DRIVER
    // (0.2.0 to 0.12.3): "… - reboot or upgrade may be required: library <libcuda.so.VERSION>".
    {kDriverTooOld, "version mismatch between driver and cuda driver library", kDriverAttributes},
    // discover/gpu_info_cudart.c (gpu/ before 0.4), cudart_init on CUDART_ERROR_INSUFFICIENT_DRIVER,
    // logged by gpu.go as "Unable to load cudart library <path>: <this>" (0.1.32 to 0.12.3).
    {kDriverTooOld, "your nvidia driver is too old or missing", kPlain},
    // discover/cuda_compat.go, filterOldCUDADriver (0.30.0 on):
    // msg="NVIDIA driver too old" device=… compute=… driver=535 required_driver="550 or newer"
    {kDriverTooOld, "msg=\"NVIDIA driver too old\"", kDriverAttributes},
    // discover/amd.go (0.30.0 on): the ROCm counterpart.
    {kDriverTooOld, "AMD driver is too old. Update your AMD driver to enable GPU inference.", kPlain},
    // ml/backend/ggml/ggml/src/ggml-cuda/ggml-cuda.cu (llama/ggml-cuda/ before 0.6), ggml_cuda_init:
    // "%s: failed to initialize CUDA: %s" with the CUDA runtime's text for its error; the
    // driver errors (cudaErrorInsufficientDriver, cudaErrorSystemDriverMismatch) name the driver.
    {kDriverTooOld, "failed to initialize CUDA:", kMentionsDriver},

    // --- no graphics card Ollama can use
    // discover/gpu.go (gpu/gpu.go before 0.4), GetGPUInfo (0.2.0 to 0.12.3).
    {kNoCompatibleGpu, "no compatible GPUs were discovered", kPlain},
    // discover/gpu.go, GetGPUInfo (0.1.33 to 0.12.3): "[%d] CUDA GPU is too old. Compute
    // Capability detected: %d.%d".
    {kNoCompatibleGpu, "CUDA GPU is too old. Compute Capability detected", kPlain},
    // discover/gpu.go, loadNVCUDAMgmt on CUDA_ERROR_NO_DEVICE (0.3.14 to 0.12.3).
    {kNoCompatibleGpu, "no nvidia devices detected by library", kPlain},
    // discover/amd_linux.go and amd_windows.go (0.1.29 to 0.12.3).
    {kNoCompatibleGpu, "amdgpu detected, but no compatible rocm library found", kPlain},
    // discover/llama_server.go (0.30.0 on).
    {kNoCompatibleGpu, "skipping CUDA device \xE2\x80\x94 compute capability not in compiled architectures",
     kPlain},
    // discover/runner.go (0.12.4 to 0.24.0, then with "llama-server" in it).
    {kNoCompatibleGpu, "msg=\"failure during GPU discovery\"", kPlain},
    {kNoCompatibleGpu, "msg=\"failure during llama-server GPU discovery\"", kPlain},
    // The ggml line above with any other runtime error (no CUDA-capable device).
    {kNoCompatibleGpu, "failed to initialize CUDA:", kPlain},
    // discover/types.go (gpu/types.go before 0.4), the device list at start (0.2.0 on):
    // msg="inference compute" id=0 library=cpu … (id=cpu from 0.12.4), written only
    // when no graphics device was found.
    {kNoCompatibleGpu, "msg=\"inference compute\"", kCpuLibrary},

    // --- the model does not fit into the free graphics memory
    // llm/memory.go, MemoryEstimate.log (0.1.45 to 0.5.11): msg="offload to cuda"
    // layers.model=29 layers.offload=0 … memory.available="[1.2 GiB]" … memory.required.full="5.6 GiB"
    {kOutOfGraphicsMemory, "msg=\"offload to ", kOffloadEstimate},
    // llm/server.go, slog.Info("offload", "", estimate) with llm/memory.go's LogValue
    // (0.5.12 to 0.12.x): msg=offload library=cuda layers.model=29 layers.offload=0 …
    {kOutOfGraphicsMemory, "msg=offload ", kOffloadEstimate},
    // ml/backend/ggml/ggml.go (0.9.6 to 0.24.0): "offloaded %d/%d layers to GPU"; the same
    // words from llama.cpp's load_tensors in llama-server's output, which Ollama passes into
    // its log and reads (llm/llama_server.go, offloadedLayersRegex, 0.30.0 on).
    {kOutOfGraphicsMemory, "layers to GPU", kOffloadedLayers},
    // ml/backend/ggml/ggml/src/ggml-cuda/ggml-cuda.cu: "%s: allocating %.2f MiB on device %d:
    // cudaMalloc failed: %s"; Ollama's llm/status.go counts it as out of memory.
    {kOutOfGraphicsMemory, "cudaMalloc failed", kPlain},
    // ggml-cuda.cu, ggml_cuda_error: "CUDA error: %s" with the runtime's "out of memory".
    {kOutOfGraphicsMemory, "CUDA error:", kMentionsOutOfMemory},
    // server/sched.go (0.30.0 on).
    {kOutOfGraphicsMemory, "runtime OOM detected; expiring loaded models", kPlain},
};

}  // namespace

std::span<const GpuLogPattern> GpuLogPatterns() { return kPatterns; }

}  // namespace vantrel
