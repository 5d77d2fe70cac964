#pragma once
// Why Ollama runs a model on the CPU although the machine has a graphics card: read
// from the lines that Ollama writes into its own log (its server output, the
// workspace's "logs/ollama.log"). The lines it looks for are in gpu_log_patterns.cpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// Causes in order of precedence: when the log shows several, the higher one explains
// the others (hidden devices leave no compatible GPU; an old driver too).
enum class GpuFallbackCause {
  kUnknown,              // the log names none of the causes below
  kOutOfGraphicsMemory,  // the model (or a part of it) did not fit into the free graphics memory
  kNoCompatibleGpu,      // Ollama found no graphics card it can use
  kDriverTooOld,         // the graphics driver is older than Ollama's CUDA (or ROCm) needs
  kDevicesHidden,        // CUDA_VISIBLE_DEVICES=-1 hides every card from Ollama
};

struct GpuFallback {
  GpuFallbackCause cause = GpuFallbackCause::kUnknown;
  std::string line;             // the log line that shows the cause; empty for kUnknown
  std::string driver;           // kDriverTooOld: the driver version, when the line names it
  std::string required_driver;  // kDriverTooOld: the driver needed ("550 or newer"), when named
  std::string available;        // kOutOfGraphicsMemory: free graphics memory ("1.2 GiB"), when named
  std::string required;         // kOutOfGraphicsMemory: what the whole model needs ("5.6 GiB"), when named
  std::string devices;          // kDevicesHidden: the CUDA_VISIBLE_DEVICES value
};

// How a pattern's line is read beyond containing the pattern's text.
enum class GpuLogReading {
  kPlain,                // the text alone decides
  kHiddenDevicesInEnv,   // the env="map[…]" attribute holds CUDA_VISIBLE_DEVICES:-1
  kHiddenDevicesAttr,    // an attribute CUDA_VISIBLE_DEVICES=-1
  kDriverAttributes,     // driver= and required_driver= attributes
  kMentionsDriver,       // the text after the pattern mentions the driver
  kMentionsOutOfMemory,  // the text after the pattern says "out of memory"
  kCpuLibrary,           // the attribute library=cpu (the device list holds only the CPU)
  kOffloadEstimate,      // "offload to <library>": fewer layers.offload than layers.model
  kOffloadedLayers,      // "offloaded N/M layers to GPU" with N < M
};

struct GpuLogPattern {
  GpuFallbackCause cause;
  std::string_view text;  // a part of the line, exactly as Ollama writes it
  GpuLogReading reading;
};

// Every pattern, from gpu_log_patterns.cpp.
std::span<const GpuLogPattern> GpuLogPatterns();

// The lines of the server's latest start: from the last "server config" line (the
// first line a starting server writes) on; the whole text when there is none.
std::string_view LatestServerRun(std::string_view log_text);

// The cause that the latest run's lines show (the highest in precedence; of equal ones
// the last). An estimate or layer count that later shows the whole model in graphics
// memory cancels an earlier shortage.
GpuFallback ReadGpuFallback(std::string_view log_text);

// The tail of the log file that ReadGpuFallback reads: its last 4 MiB. Empty when the
// file cannot be read.
inline constexpr uint64_t kGpuLogTailBytes = 4ull << 20;
std::string ReadOllamaLogTail(const std::string& log_path);

}  // namespace vantrel
