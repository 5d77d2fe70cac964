// vantrel-cli doctor: every part of the deployment checked, one line per check.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/doctor_words.h"
#include "flows/doctor.h"
#include "flows/session.h"
#include "ollama/ollama_control.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace vantrel::cli {

namespace {

// The fields cause, logLine and logPath appear only when the report has a fallback, so readers of
// the JSON must treat them as optional.
nlohmann::ordered_json PlacementJson(const PlacementReport& report) {
  nlohmann::ordered_json out = {{"model", report.model},
                                {"placement", PlacementName(report.placement.kind)},
                                {"gpuPercent", report.placement.gpu_percent},
                                {"modelBytes", report.model_bytes},
                                {"probeGpuBytes", report.probe_gpu_bytes}};
  if (report.fallback) {
    out["cause"] = CauseName(report.fallback->cause);
    out["logLine"] = report.fallback->line;
    out["logPath"] = report.log_path;
  }
  return out;
}

// One check as a JSON object whose key order is kept by ordered_json. "placement" is present only
// for results that carry a placement report.
nlohmann::ordered_json ResultJson(const DoctorResult& result, const DoctorWords& words) {
  nlohmann::ordered_json out = {{"check", CheckName(result.check)},
                                {"passed", result.passed},
                                {"finding", FindingName(result.finding)},
                                {"subject", result.subject},
                                {"detail", result.detail},
                                {"bytes", result.bytes},
                                {"text", words.text},
                                {"fix", words.fix}};
  if (result.placement) out["placement"] = PlacementJson(*result.placement);
  return out;
}

int RunDoctorCommand(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("doctor");
  bool json = false;
  for (const std::string& argument : arguments) {
    // Only --json is accepted, and it may be repeated.
    if (argument != "--json") return UsageError(self, "unknown argument: " + argument);
    json = true;
  }
  platform::InstallInterruptFlag();
  // The session's environment without its writes: the machine's variables, and the
  // configured port as the address every request of the checks goes to.
  InheritMachineVariables();
  platform::SetProcessVariable("OLLAMA_HOST", "127.0.0.1:" + std::to_string(ConfiguredOllamaPort()));

  // The callback updates these once per reported result. all_passed is false exactly when failed
  // is above zero.
  bool all_passed = true;
  int failed = 0;
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  // RunDoctor calls the lambda as each check finishes. In text mode every line is flushed at once,
  // so results show while later checks run; JSON mode collects them and prints once at the end.
  RunDoctor(services,
            [&](const DoctorResult& result) {
              const DoctorWords words = WordsFor(result);
              all_passed = all_passed && result.passed;
              if (!result.passed) ++failed;
              if (json) {
                checks.push_back(ResultJson(result, words));
                return;
              }
              if (result.passed)
                std::printf("\xE2\x9C\x93 %s\n", words.text.c_str());
              else
                std::printf("\xE2\x9C\x97 %s \xE2\x80\x94 fix: %s\n", words.text.c_str(), words.fix.c_str());
              std::fflush(stdout);
            },
            {platform::Interrupted});
  // Ctrl-C returns 130 with no summary, and in JSON mode with no output at all.
  if (platform::Interrupted()) return kExitCancelled;
  if (json) {
    std::printf("%s\n", nlohmann::ordered_json({{"passed", all_passed}, {"checks", checks}}).dump(2).c_str());
  } else if (all_passed) {
    std::printf("All checks passed.\n");
  } else {
    // For example, 1 prints "1 check failed." and 3 prints "3 checks failed."
    std::printf("%d %s failed.\n", failed, failed == 1 ? "check" : "checks");
  }
  return all_passed ? kExitOk : kExitFailed;
}

}  // namespace

void AddDoctorCommands(std::vector<Command>& commands) {
  commands.push_back({"doctor", "doctor [--json]",
                      "check the deployment part by part, each failure with its fix (exit 0: all passed)",
                      RunDoctorCommand});
}

}  // namespace vantrel::cli
