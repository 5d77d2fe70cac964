// vantrel-cli list, pull, rm: the models in Ollama's store.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "cli/status_line.h"
#include "download/kit_downloader.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_create.h"
#include "ollama/ollama_pull.h"
#include "platform/command_interaction.h"
#include "platform/environment.h"
#include "present/flow_texts.h"

namespace vantrel::cli {

namespace {

// "ollama rm MODEL" with every workspace's Ollama (the one on the search path when no
// workspace has one), each waited for at most 10 s.
void RemoveModel(const std::string& model) {
  // Only the executables that exist are used. The fallback "ollama" is the one found on the search
  // path.
  auto programs = OllamaExecutables(Presence::kExisting);
  if (programs.empty()) programs.push_back("ollama");
  for (const auto& program : programs) {
    const std::vector<std::string> arguments = {program, "rm", model};
    // A process that fails to start is skipped here. RunRemove then judges the result by whether
    // the model is still listed.
    if (auto process = command_interaction::RunInConsoleSession(arguments))
      command_interaction::WaitForProcessTree(std::move(process), 10000);
  }
}

int RunList(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("list");
  // Accepts no arguments or exactly "--json". "--json --json" has size 2, so json stays false and
  // the first argument is reported as unknown.
  const bool json = arguments.size() == 1 && arguments[0] == "--json";
  if (!arguments.empty() && !json) return UsageError(self, "unknown option: " + arguments[0]);
  const auto names = services.ollama().ListModels();
  if (json) {
    std::printf("%s\n", nlohmann::json(names).dump().c_str());
  } else {
    for (const auto& name : names) std::printf("%s\n", name.c_str());
  }
  return kExitOk;
}

int RunPull(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("pull");
  std::string model, store;
  // One positional model and an optional --store with a value; any other "--" option is an error.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--store") {
      if (++i == arguments.size()) return UsageError(self, "--store needs a folder");
      store = arguments[i];
    } else if (arguments[i].starts_with("--")) {
      return UsageError(self, "unknown option: " + arguments[i]);
    } else if (model.empty()) {
      model = arguments[i];
    } else {
      return UsageError(self, "one model at a time");
    }
  }
  if (model.empty()) return UsageError(self, "which model?");
  // The store folder comes from --store, then the process's OLLAMA_MODELS, then the machine
  // variable.
  if (store.empty()) store = platform::GetProcessVariable("OLLAMA_MODELS");
  if (store.empty()) store = platform::ReadMachineVariable("OLLAMA_MODELS").value_or("");
  if (store.empty()) return UsageError(self, "no store folder: set OLLAMA_MODELS or give --store");

  if (!services.catalogue().Fetch(CatalogueProviderName())) {
    ReportCatalogueFailure(services);
    // 2 matches deploy's exit code for a catalogue that could not be loaded.
    return 2;
  }
  const std::optional<ModelInfo> record = services.catalogue().FindModel(model);
  if (!record) {
    std::fprintf(stderr, "pull: the catalogue has no model named %s\n", model.c_str());
    return kExitFailed;
  }

  // A kit that will not start only produces a warning, and the pull goes on.
  if (!services.kit().Init())
    std::fprintf(stderr, "pull: the download kit could not be started; Ollama pulls alone\n");
  platform::InstallInterruptFlag();
  StatusLine status;
  ModelDownloadOptions options;
  // Lets the download ask the catalogue for the same model from the other source.
  options.other_source = [&](const ModelInfo& model) {
    return services.catalogue().SameModelFromOtherSource(model);
  };
  options.source_moved = [&](ModelSource from, ModelSource to) {
    // The progress line is finished first, so the switch message does not land inside it.
    status.Finish();
    std::printf("%s\n", present::SourceMovedText(from, to).c_str());
  };
  services.ollama().DownloadModel(
      store, *record,
      [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
        status.Update(ProgressBar(percent) + "  " + FormatByteSize(done) + " / " + FormatByteSize(total) +
                      "  " + FormatByteSize(speed) + "/s");
        return !platform::Interrupted();
      },
      platform::Interrupted, options);
  status.Finish();
  if (platform::Interrupted()) return kExitCancelled;
  // Success is judged by whether Ollama lists the model afterwards, not by what DownloadModel
  // returned.
  if (!services.ollama().IsModelListed(model)) {
    std::fprintf(stderr, "pull: %s is not in Ollama's list after the download\n", model.c_str());
    return kExitFailed;
  }
  std::printf("%s is ready\n", model.c_str());
  return kExitOk;
}

int RunRemove(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("rm");
  if (arguments.size() != 1) return UsageError(self, "one model name");
  // The listing is checked before and after removal, so an unknown model and a removal that did
  // not take effect are both failures.
  if (!IsModelListed(arguments[0])) {
    std::fprintf(stderr, "rm: Ollama does not list %s\n", arguments[0].c_str());
    return kExitFailed;
  }
  RemoveModel(arguments[0]);
  if (IsModelListed(arguments[0])) {
    std::fprintf(stderr, "rm: %s is still listed\n", arguments[0].c_str());
    return kExitFailed;
  }
  std::printf("deleted %s\n", arguments[0].c_str());
  return kExitOk;
}

}  // namespace

void AddModelStoreCommands(std::vector<Command>& commands) {
  commands.push_back({"list", "list [--json]", "the models Ollama has", RunList});
  commands.push_back({"pull", "pull MODEL [--store DIR]",
                      "download a catalogue model into Ollama's store (default $OLLAMA_MODELS)", RunPull});
  commands.push_back({"rm", "rm MODEL", "remove a model from Ollama's store", RunRemove});
}

}  // namespace vantrel::cli
