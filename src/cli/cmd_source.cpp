// vantrel-cli source: shows or changes where models come from, and measures how fast
// each source answers from here.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/model_source.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "ollama/source_speed.h"
#include "platform/terminal.h"

namespace vantrel::cli {

namespace {

// Maps the stored flag to the name that show prints: true is "modelscope", false is "ollama".
const char* SourceName(bool model_source_v2) { return model_source_v2 ? "modelscope" : "ollama"; }

// Why a source gave no byte, in the command line's words.
std::string FailureText(const SourceReading& reading) {
  // Suffix naming the proxy the reading went through; it is empty without a proxy.
  const std::string through = reading.proxy.empty() ? "" : " (through the proxy " + reading.proxy + ")";
  switch (reading.failure) {
    case SourceReadFailure::kNone:
      // No failure yet zero bytes still reads "no bytes"; with bytes the text is "".
      return reading.bytes == 0 ? "no bytes" : "";
    case SourceReadFailure::kNoFile:
      return "no model file to read (catalogue or manifest not available)";
    case SourceReadFailure::kNoAnswer:
      return "no answer (curl error " + std::to_string(reading.curl_code) + ")" + through;
    case SourceReadFailure::kStatus:
      return "answered HTTP " + std::to_string(reading.status) + through;
    case SourceReadFailure::kNoByteInTime:
      return "connected, but no byte in time" + through;
    case SourceReadFailure::kProxy:
      return ProxyFailureText(*reading.proxy_failure);
    case SourceReadFailure::kCancelled:
      return "cancelled";
  }
  return {};
}

std::string SpeedText(double bytes_per_second) {
  // Truncated to whole bytes per second before formatting.
  return FormatByteSize(static_cast<uint64_t>(bytes_per_second)) + "/s";
}

int RunSourceTest(AppServices& services, bool json) {
  SourceReadLimits limits;
  // The cancel check is attached before the flag is installed, and both happen before any source
  // is measured.
  limits.cancelled = platform::Interrupted;
  platform::InstallInterruptFlag();
  const std::vector<SourceReading> readings = MeasureModelSources(services.product(), limits);
  // nullopt when no source gave a byte, which leads to exit 1 below.
  const std::optional<ModelSource> faster = FasterSource(readings);
  if (json) {
    nlohmann::json sources = nlohmann::json::array();
    for (const SourceReading& reading : readings) {
      nlohmann::json item = {{"source", ModelSourceName(reading.source)},
                             {"url", reading.url},
                             {"ok", reading.ok()},
                             {"bytes", reading.bytes}};
      // Readings that succeeded carry their timing and speed; failed ones carry the failure text
      // instead.
      if (reading.ok()) {
        item["first_byte_ms"] = reading.first_byte.count();
        item["bytes_per_second"] = static_cast<uint64_t>(reading.bytes_per_second);
      } else {
        item["failure"] = FailureText(reading);
      }
      sources.push_back(std::move(item));
    }
    nlohmann::json out = {{"sources", sources},
                          {"faster", faster ? nlohmann::json(ModelSourceName(*faster)) : nlohmann::json()},
                          {"current", SourceName(GetModelSourceV2())}};
    std::printf("%s\n", out.dump().c_str());
  } else {
    for (const SourceReading& reading : readings) {
      if (reading.ok()) {
        std::printf("%-11s first byte %5lld ms  %12s  (%s read of %s)\n", ModelSourceName(reading.source),
                    static_cast<long long>(reading.first_byte.count()),
                    SpeedText(reading.bytes_per_second).c_str(), FormatByteSize(reading.bytes).c_str(),
                    reading.url.c_str());
      } else {
        std::printf("%-11s failed: %s%s%s\n", ModelSourceName(reading.source), FailureText(reading).c_str(),
                    reading.url.empty() ? "" : " — ", reading.url.c_str());
      }
    }
    if (faster) {
      std::printf("faster: %s (in use: %s)\n", ModelSourceName(*faster), SourceName(GetModelSourceV2()));
    } else {
      std::printf("neither source gave a byte\n");
    }
  }
  // Ctrl-C overrides the result and exits 130.
  if (platform::Interrupted()) return kExitCancelled;
  return faster ? kExitOk : kExitFailed;
}

int RunSource(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("source");
  // With no arguments the action is "show".
  std::string action = arguments.empty() ? "show" : arguments[0];
  if (action == "test") {
    // test accepts only an optional "--json": "test --json" prints JSON, while "test x" or three
    // arguments is a usage error.
    if (arguments.size() > 2 || (arguments.size() == 2 && arguments[1] != "--json"))
      return UsageError(self, "test takes only --json");
    return RunSourceTest(services, arguments.size() == 2);
  }
  // Every other action takes no further argument.
  if (arguments.size() > 1) return UsageError(self, "too many arguments");
  if (action == "show") {
    std::printf("%s\n", SourceName(GetModelSourceV2()));
    return kExitOk;
  }
  bool ok = true;
  if (action == "toggle") {
    // Saved only when the store now holds the new value (a full disk keeps the old one).
    const bool next = ToggleModelSourceV2();
    // Counts as saved only when the setting exists and now holds the toggled value.
    ok = HasModelSourceSetting() && GetModelSourceV2() == next;
  } else if (action == "ollama" || action == "modelscope") {
    // An explicit source name is set directly, and success is what the setter returns.
    ok = SetModelSourceV2(action == "modelscope");
  } else {
    return UsageError(self, "unknown action: " + action);
  }
  if (!ok) {
    std::fprintf(stderr, "the model source could not be saved\n");
    return kExitFailed;
  }
  std::printf("更换模型源成功！\n");
  return kExitOk;
}

}  // namespace

void AddSourceCommands(std::vector<Command>& commands) {
  commands.push_back({"source", "source [show|toggle|ollama|modelscope|test] [--json]",
                      "show or change the model source; test: time to first byte and speed of each",
                      RunSource});
}

}  // namespace vantrel::cli
