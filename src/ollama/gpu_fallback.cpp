#include "ollama/gpu_fallback.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/files.h"
#include "platform/text.h"

namespace vantrel {

namespace {

enum class Reading { kNoMatch, kMatch, kContradicts };

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  return Contains(platform::AsciiLower(std::string(text)), platform::AsciiLower(std::string(part)));
}

// A Go-quoted value ("…" with backslash escapes) from its opening quote on.
std::string Unquote(std::string_view quoted) {
  std::string value;
  for (size_t i = 1; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    value.push_back(quoted[i]);
  }
  return value;
}

// The value of the slog attribute `key` ("key=value" or key="quoted value") in a line.
std::optional<std::string> Attribute(std::string_view line, std::string_view key) {
  const std::string wanted = " " + std::string(key) + "=";
  const size_t at = line.find(wanted);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + wanted.size());
  if (rest.starts_with('"')) return Unquote(rest);
  return std::string(rest.substr(0, rest.find(' ')));
}

std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A CUDA_VISIBLE_DEVICES value that leaves no device: "-1" (what the repair writes) or
// any other negative index, which ends CUDA's list before its first entry.
bool HidesEveryDevice(std::string_view value) { return value.starts_with('-'); }

Reading ReadHiddenDevicesInEnv(std::string_view line, GpuFallback& found) {
  const std::optional<std::string> env = Attribute(line, "env");
  if (!env) return Reading::kNoMatch;
  constexpr std::string_view kKey = "CUDA_VISIBLE_DEVICES:";
  const size_t at = env->find(kKey);
  if (at == std::string::npos) return Reading::kNoMatch;
  const size_t start = at + kKey.size();
  const std::string value = env->substr(start, env->find_first_of(" ]", start) - start);
  if (!HidesEveryDevice(value)) return Reading::kNoMatch;
  found.devices = value;
  return Reading::kMatch;
}

Reading ReadHiddenDevicesAttr(std::string_view line, GpuFallback& found) {
  const std::optional<std::string> value = Attribute(line, "CUDA_VISIBLE_DEVICES");
  if (!value || !HidesEveryDevice(*value)) return Reading::kNoMatch;
  found.devices = *value;
  return Reading::kMatch;
}

Reading ReadDriverAttributes(std::string_view line, GpuFallback& found) {
  found.driver = Attribute(line, "driver").value_or("");
  found.required_driver = Attribute(line, "required_driver").value_or("");
  // The driver library's file name carries the driver's version: libcuda.so.470.256.02.
  constexpr std::string_view kLibrary = "libcuda.so.";
  if (const size_t at = line.rfind(kLibrary); found.driver.empty() && at != std::string_view::npos) {
    const std::string_view rest = line.substr(at + kLibrary.size());
    found.driver = std::string(rest.substr(0, rest.find_first_not_of("0123456789.")));
  }
  return Reading::kMatch;
}

Reading ReadOffloadEstimate(std::string_view line, std::string_view pattern, GpuFallback& found) {
  std::string library = Attribute(line, "library").value_or("");
  if (pattern.ends_with("offload to ")) {
    const std::string_view rest = line.substr(line.find(pattern) + pattern.size());
    library = std::string(rest.substr(0, rest.find('"')));
  }
  if (library.empty() || library == "cpu") return Reading::kNoMatch;
  const auto model = Number(Attribute(line, "layers.model").value_or(""));
  const auto offload = Number(Attribute(line, "layers.offload").value_or(""));
  if (!model || !offload) return Reading::kNoMatch;
  if (*offload >= *model) return Reading::kContradicts;
  std::string available = Attribute(line, "memory.available").value_or("");
  available.erase(
      std::remove_if(available.begin(), available.end(), [](char c) { return c == '[' || c == ']'; }),
      available.end());
  found.available = available;
  found.required = Attribute(line, "memory.required.full").value_or("");
  return Reading::kMatch;
}

// "offloaded N/M layers to GPU".
Reading ReadOffloadedLayers(std::string_view line) {
  constexpr std::string_view kWord = "offloaded ";
  const size_t at = line.find(kWord);
  if (at == std::string_view::npos) return Reading::kNoMatch;
  const std::string_view rest = line.substr(at + kWord.size());
  const size_t slash = rest.find('/');
  const size_t space = rest.find(' ');
  if (slash == std::string_view::npos || space == std::string_view::npos || slash > space)
    return Reading::kNoMatch;
  const auto done = Number(rest.substr(0, slash));
  const auto total = Number(rest.substr(slash + 1, space - slash - 1));
  if (!done || !total || !rest.substr(space).starts_with(" layers to GPU")) return Reading::kNoMatch;
  return *done < *total ? Reading::kMatch : Reading::kContradicts;
}

Reading Read(const GpuLogPattern& pattern, std::string_view line, GpuFallback& found) {
  const std::string_view after = line.substr(line.find(pattern.text) + pattern.text.size());
  switch (pattern.reading) {
    case GpuLogReading::kPlain:
      return Reading::kMatch;
    case GpuLogReading::kHiddenDevicesInEnv:
      return ReadHiddenDevicesInEnv(line, found);
    case GpuLogReading::kHiddenDevicesAttr:
      return ReadHiddenDevicesAttr(line, found);
    case GpuLogReading::kDriverAttributes:
      return ReadDriverAttributes(line, found);
    case GpuLogReading::kMentionsDriver:
      return ContainsIgnoringCase(after, "driver") ? Reading::kMatch : Reading::kNoMatch;
    case GpuLogReading::kMentionsOutOfMemory:
      return ContainsIgnoringCase(after, "out of memory") ? Reading::kMatch : Reading::kNoMatch;
    case GpuLogReading::kCpuLibrary:
      return Attribute(line, "library") == "cpu" ? Reading::kMatch : Reading::kNoMatch;
    case GpuLogReading::kOffloadEstimate:
      return ReadOffloadEstimate(line, pattern.text, found);
    case GpuLogReading::kOffloadedLayers:
      return ReadOffloadedLayers(line);
  }
  return Reading::kNoMatch;
}

}  // namespace

std::string_view LatestServerRun(std::string_view log_text) {
  const size_t start = log_text.rfind("server config");
  if (start == std::string_view::npos) return log_text;
  const size_t line_start = log_text.rfind('\n', start);
  return log_text.substr(line_start == std::string_view::npos ? 0 : line_start + 1);
}

GpuFallback ReadGpuFallback(std::string_view log_text) {
  GpuFallback best;
  std::string_view run = LatestServerRun(log_text);
  while (!run.empty()) {
    const size_t end = run.find('\n');
    std::string_view line = run.substr(0, end);
    run = end == std::string_view::npos ? std::string_view() : run.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (const GpuLogPattern& pattern : GpuLogPatterns()) {
      if (!Contains(line, pattern.text)) continue;
      GpuFallback found;
      const Reading reading = Read(pattern, line, found);
      if (reading == Reading::kContradicts && best.cause == GpuFallbackCause::kOutOfGraphicsMemory) {
        best = GpuFallback();
      } else if (reading == Reading::kMatch && pattern.cause >= best.cause) {
        found.cause = pattern.cause;
        found.line = std::string(line);
        best = std::move(found);
      }
    }
  }
  return best;
}

std::string ReadOllamaLogTail(const std::string& log_path) {
  return platform::ReadFileTail(log_path, kGpuLogTailBytes).value_or("");
}

}  // namespace vantrel
