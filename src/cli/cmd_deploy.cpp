// vantrel-cli deploy, launch, select, clean and repair: the deployment engine
// without the window, with a progress line on the terminal.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "app/model_source.h"
#include "app/paths.h"
#include "app/settings_file.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "chat/chat_client.h"
#include "cli/commands.h"
#include "cli/deploy_display.h"
#include "cli/status_line.h"
#include "flows/deployment_workflow.h"
#include "flows/launch_flow.h"
#include "flows/maintenance.h"
#include "flows/session.h"
#include "ollama/ollama_control.h"
#include "ollama/registry_download.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "present/flow_texts.h"
#include "present/model_label.h"
#include "probe/drives.h"
#include "probe/workspaces.h"

namespace vantrel::cli {

namespace {

using std::chrono::milliseconds;

// Exit code for a catalogue that could not be loaded. It differs from kExitFailed (1), kExitUsage
// (64) and kExitCancelled (130), so a script can tell it apart from a failed deployment.
constexpr int kExitCatalogueFailed = 2;
// Time limit handed to FlushReports by Finish, which every command that began a session ends
// through.
constexpr milliseconds kReportFlushLimit{5000};
// The confirmation question that clean asks on a terminal when --yes is not given.
constexpr const char* kCleanQuestion = "清理缓存将删除已安装的所有软件和模型文件，确定继续执行该操作吗?";

// The session's start: Ctrl-C sets the interrupt flag, the environment is set up and
// the download kit is loaded.
void BeginCommand(AppServices& services) {
  // Installed before any other step, so the catalogue load, the workflows and Finish all see a
  // Ctrl-C pressed at any point of the command.
  platform::InstallInterruptFlag();
  BeginSession();
  // The kit is set up once per command here, so deploy, launch, clean and repair all start with it
  // ready.
  services.kit().Init();
}

// Delivers the queued usage reports.
int Finish(AppServices& services, int code) {
  // Reports are flushed on every path that passes through here, failures included. An interruption
  // then overrides the code passed in, so a run stopped by Ctrl-C exits 130 even when the step it
  // stopped returned kExitFailed.
  services.FlushReports(kReportFlushLimit);
  return platform::Interrupted() ? kExitCancelled : code;
}

// Loads the session catalogue with the interrupt check, so the load can be stopped. On failure it
// prints the failure report and returns nullopt; deploy turns that into exit code 2, while launch
// goes on without it.
std::optional<std::vector<ModelInfo>> LoadCatalogue(AppServices& services) {
  std::optional<std::vector<ModelInfo>> models =
      LoadSessionCatalogue(services.catalogue(), platform::Interrupted);
  if (!models) ReportCatalogueFailure(services);
  return models;
}

// After a failure with no Ollama running: where the installed copies write their output,
// so that a server that would not start can be looked into.
void PointAtOllamaLogs() {
  // Nothing is printed after Ctrl-C or while a server is running, because the logs then say
  // nothing about a server that failed to start.
  if (platform::Interrupted() || IsOllamaRunning()) return;
  // Every drive's workspace is checked, and one line is printed for each whose log file exists, so
  // several installed copies give several lines.
  for (const DeployPaths& workspace : DriveWorkspaces()) {
    const std::string log = OllamaLogPath(workspace);
    if (platform::FileExists(log))
      std::fprintf(stderr, "Ollama is not running; its output: %s\n", log.c_str());
  }
}

// The launch page's startup task, with its launch task run in place of the page's.
int RunLaunchFlow(AppServices& services, DeployOutput& output) {
  TerminalLaunchDisplay display(output);
  LaunchFlow flow(services.flows(), display, platform::Interrupted);
  flow.RunStartup();
  // The launch step runs only when the startup step asked for it on the display and no Ctrl-C came
  // in between.
  if (display.launch_requested && !platform::Interrupted()) flow.RunLaunch();
  // Success needs a requested launch with neither a failure nor a missing model. A startup that
  // never requested a launch also fails, so an interrupted run returns kExitFailed here, which
  // Finish then turns into 130.
  if (display.failed || display.missing_model || !display.launch_requested) {
    PointAtOllamaLogs();
    return kExitFailed;
  }
  output.Line("Parlet 已启动", "launched");
  return kExitOk;
}

// The whole text must be a positive int. "3" gives true; "3x" fails because end stops at the x;
// "0" and "-2" fail the value > 0 test; "99999999999" fails with result_out_of_range.
bool ParseCount(const std::string& text, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

int RunDeploy(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("deploy");
  std::string model_name, root;
  DeploymentOptions options;
  bool launch = true;
  OutputMode mode = OutputMode::kHuman;
  // Options may come in any order, and of --quiet and --json the last one wins. A flag that needs
  // a value but comes last, such as a trailing "--model", has has_value false and ends in the
  // unknown-argument error.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--model" && has_value) {
      model_name = arguments[++i];
    } else if (argument == "--root" && has_value) {
      root = arguments[++i];
    } else if (argument == "--max-attempts" && has_value) {
      if (!ParseCount(arguments[++i], options.max_model_attempts)) {
        return UsageError(self, "--max-attempts needs a positive number");
      }
    } else if (argument == "--no-launch") {
      launch = false;
    } else if (argument == "--quiet" || argument == "-q") {
      mode = OutputMode::kQuiet;
    } else if (argument == "--json") {
      mode = OutputMode::kJson;
    } else {
      return UsageError(self, "unknown argument: " + argument);
    }
  }
  // An explicit root is checked before the session begins, so a refused root ends with exit 64 and
  // the environment untouched. An accepted root is registered as a workspace root first.
  if (!root.empty()) {
    if (std::optional<std::string> refusal = CheckDeployRoot(root)) return UsageError(self, *refusal);
    AddWorkspaceRoot(root);
  }

  BeginCommand(services);
  RefreshOllamaEnvironment();

  std::optional<std::vector<ModelInfo>> catalogue = LoadCatalogue(services);
  if (!catalogue) return Finish(services, kExitCatalogueFailed);
  // Without --model the catalogue's first entry is deployed. A name that is not in the catalogue
  // gives a usage error.
  const ModelInfo* chosen = model_name.empty() ? &catalogue->front() : FindModelIn(*catalogue, model_name);
  if (!chosen) return UsageError(self, "no such model in the catalogue: " + model_name);
  if (root.empty()) {
    // Without --root a drive is chosen automatically, and having none ends with kExitFailed.
    std::optional<std::string> drive = ChooseDriveRoot();
    if (!drive) {
      std::fprintf(stderr, "no drive to deploy to\n");
      return Finish(services, kExitFailed);
    }
    root = *drive;
  }
  const ModelInfo model = *chosen;
  // The workspace that is shown and reported is derived from the drive root, not from the root
  // itself.
  const std::string workspace = DeployPaths::ForDriveRoot(root).workspaceRoot;
  DeployOutput output(mode);
  output.Line(model.display_model_name + " → " + workspace, nullptr);
  output.Event({{"event", "start"}, {"model", model.ollama_model_name}, {"workspace", workspace}});
  const std::optional<uint64_t> free_bytes = services.workspace().FreeBytes(root);
  // The free space may be unknown (nullopt), and the check decides with that. The detail line then
  // prints FormatByteSize(0) for the free space.
  if (std::optional<StartRefusal> refusal = CheckDeploymentStart(model, free_bytes)) {
    output.Error(present::StartRefusalText(*refusal),
                 "free in " + root + ": " + FormatByteSize(refusal->free_bytes.value_or(0)) +
                     "; needed: " + FormatByteSize(refusal->needed_bytes));
    return Finish(services, kExitFailed);
  }

  TerminalDeploymentDisplay display(output, model, root);
  DeploymentWorkflow workflow(services.flows(), display, options, platform::Interrupted);
  // The progress display is started before Run and stopped after it, so the outcome messages below
  // are not mixed into the progress line.
  display.Start(workflow.progress());
  const DeploymentOutcome outcome = workflow.Run(root, model);
  display.Stop();
  // Only kLaunchPage goes on to the launch; every other outcome ends the command. With
  // --max-attempts 3, for example, the exhausted case reads "... did not arrive after 3 attempts".
  switch (outcome) {
    case DeploymentOutcome::kLaunchPage:
      break;
    case DeploymentOutcome::kCancelled:
      output.Error("cancelled");
      return Finish(services, kExitCancelled);
    case DeploymentOutcome::kAttemptsExhausted:
      output.Error(model.ollama_model_name + " did not arrive after " +
                       std::to_string(options.max_model_attempts) + " attempts",
                   ModelFailureCause());
      PointAtOllamaLogs();
      return Finish(services, kExitFailed);
    case DeploymentOutcome::kFailed:
      PointAtOllamaLogs();
      return Finish(services, kExitFailed);
  }
  // With --no-launch, a finished deployment counts as success without anything being started.
  const int code = launch ? RunLaunchFlow(services, output) : kExitOk;
  if (code == kExitOk) {
    // The summary and the "done" event are emitted only when the launch succeeded or was skipped.
    output.Line("Model:      " + model.ollama_model_name + "\nWorkspace:  " + workspace +
                    "\nNext:       vantrel-cli launch   (starts Ollama and the chat with this model)",
                nullptr);
    output.Event({{"event", "done"},
                  {"model", model.ollama_model_name},
                  {"workspace", workspace},
                  {"next", "vantrel-cli launch"}});
  }
  return Finish(services, code);
}

int RunLaunch(AppServices& services, const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("launch"), "no arguments expected");
  BeginCommand(services);
  // Without a catalogue no installed model can be matched; the flow says so.
  LoadCatalogue(services);
  // Launch output is always human-readable, because launch accepts no --quiet or --json.
  DeployOutput output(OutputMode::kHuman);
  return Finish(services, RunLaunchFlow(services, output));
}

int RunSelect(AppServices& services, const Arguments& arguments) {
  if (arguments.size() != 1) return UsageError(*FindCommand("select"), "one model name expected");
  BeginCommand(services);
  const std::string& model = arguments[0];
  // If either chat config file exists, the existing configs are updated. A fresh one is
  // bootstrapped only when neither exists.
  const bool written = platform::FileExists(ChatConfigPath()) || platform::FileExists(ChatDefaultConfigPath())
                           ? UpdateChatConfigs(model)
                           : BootstrapChatConfig(model);
  if (!written) {
    std::fprintf(stderr, "the chat client's configuration could not be written (is Parlet installed?)\n");
    return kExitFailed;
  }
  std::printf("已选中%s\n", model.c_str());
  return kExitOk;
}

int RunClean(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("clean");
  bool confirmed = false;
  // Any argument other than --yes is a usage error; a repeated --yes is accepted.
  for (const std::string& argument : arguments) {
    if (argument != "--yes") return UsageError(self, "unknown argument: " + argument);
    confirmed = true;
  }
  if (!confirmed) {
    // Without --yes and without a terminal on standard input, clean refuses instead of waiting for
    // an answer that cannot come.
    if (!platform::StdinIsTerminal()) return UsageError(self, "not a terminal: confirm with --yes");
    std::printf("%s [y/N] ", kCleanQuestion);
    // Flushed so that the question shows before getline blocks, since no newline ends it.
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y", "Y" or "yes" proceed. Pressing just Enter, reaching end of input or typing
    // anything else returns 130 before any session starts.
    if (answer != "y" && answer != "Y" && answer != "yes") return kExitCancelled;
  }
  // The session begins only after confirmation, so a declined clean changes nothing.
  BeginCommand(services);
  std::printf("正在清理缓存...\n");
  CleanAllWorkspaces(services.flows(), platform::Interrupted);
  return Finish(services, kExitOk);
}

int RunRepair(AppServices& services, const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("repair"), "no arguments expected");
  BeginCommand(services);
  std::printf("正在修复程序...\n");
  // RepairOllama returns the value it wrote for CUDA_VISIBLE_DEVICES, and that value is printed
  // along with the done text.
  const std::string written = RepairOllama(services.flows(), platform::Interrupted);
  std::printf("CUDA_VISIBLE_DEVICES=%s\n%s\n", written.c_str(),
              std::string(present::kRepairDoneText).c_str());
  return Finish(services, kExitOk);
}

}  // namespace

// Appends the five commands in this order. main calls each entry's run pointer with the arguments
// that follow the command name.
void AddDeployCommands(std::vector<Command>& commands) {
  commands.push_back({"deploy",
                      "deploy [--model NAME] [--root DIR] [--max-attempts N] [--no-launch] [--quiet|--json]",
                      "install Ollama and Parlet, bring the model in, start the chat", RunDeploy});
  commands.push_back({"launch", "launch", "start Ollama and Parlet with the deployed model", RunLaunch});
  commands.push_back({"select", "select MODEL", "make MODEL the chat client's model", RunSelect});
  commands.push_back({"clean", "clean [--yes]", "remove every workspace, its models and programs", RunClean});
  commands.push_back({"repair", "repair", "switch Ollama's graphics use and restart it", RunRepair});
}

}  // namespace vantrel::cli
