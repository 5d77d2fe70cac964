/*
 * Fetches a ModelScope model's files, derives its description file, and runs create with each
 * installed workspace executable. After a fixed wait, the server's model list alone decides the
 * result.
 */
#include "ollama/ollama_create.h"

#include <chrono>
#include <thread>

#include "catalogue/model_info.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_pull.h"
#include "platform/command_interaction.h"

namespace vantrel {

bool ModelScopeDownload(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                        const ModelProgress& progress, const ModelScopeTimings& timings,
                        const std::function<bool()>& stop_requested) {
  if (!DownloadModelScopeFiles(kit, store, model, progress, stop_requested)) return false;
  const auto files = DeriveModelScopeFiles(store, model.ollama_model_name, model.download_url.size());
  CreateModel(model.ollama_model_name, files->description_file, stop_requested);
  // The result of CreateModel is not checked; the pause gives the server time to list the new
  // model before IsModelListed asks.
  std::this_thread::sleep_for(std::chrono::milliseconds(timings.listed_check_delay_ms));
  return IsModelListed(model.ollama_model_name);
}

void CreateModel(const std::string& model_name, const std::string& description_file,
                 const std::function<bool()>& stop_requested) {
  for (const auto& ollama : OllamaExecutables(Presence::kExisting)) {
    // Checked before each executable, so a stop skips the remaining drives as well as ending the
    // current wait.
    if (stop_requested && stop_requested()) return;
    const std::vector<std::string> arguments = {ollama, "create", model_name, "-f", description_file};
    auto process = command_interaction::RunInConsoleSession(arguments);
    // A create that could not be started is skipped, and the next drive's executable is still
    // tried.
    if (process)
      command_interaction::WaitForProcessTree(std::move(process), kCreateModelBudgetMs, stop_requested);
  }
}

}  // namespace vantrel
