/*
 * Derives a model's part, placeholder and description paths, fetches each missing part through the
 * download kit in order, and writes the filled template only once every part is present.
 */
#include "download/modelscope_download.h"

#include "app/paths.h"
#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "platform/files.h"

namespace vantrel {

std::optional<ModelScopeFiles> DeriveModelScopeFiles(std::string_view store, std::string_view model_name,
                                                     size_t url_count) {
  std::string base(model_name);
  // Only the first colon changes: "name:7b:q4" gives base "name-7b:q4", which IsSafeNamePart still
  // judges; a rejected base yields no files at all.
  if (auto colon = base.find(':'); colon != std::string::npos) base[colon] = '-';
  if (!IsSafeNamePart(base)) return std::nullopt;
  ModelScopeFiles files;
  files.work_folder = JoinPath(store, "modelscope");
  for (size_t i = 1; i <= url_count; ++i) {
    files.part_names.push_back(base + "-partial" + std::to_string(i));
    // One URL gives the single placeholder "{MODEL_PATH}"; three give "{MODEL_PATH1}" to
    // "{MODEL_PATH3}", matching parts "<base>-partial1" to "<base>-partial3".
    files.placeholders.push_back(url_count <= 1 ? "{MODEL_PATH}" : "{MODEL_PATH" + std::to_string(i) + "}");
  }
  files.description_file = JoinPath(files.work_folder, base + ".template");
  return files;
}

std::string FillTemplate(std::string text, const std::vector<std::string>& placeholders,
                         const std::vector<std::string>& part_paths) {
  // Pairs run up to the shorter list; a placeholder absent from the text leaves it unchanged.
  for (size_t i = 0; i < placeholders.size() && i < part_paths.size(); ++i) {
    if (auto at = text.find(placeholders[i]); at != std::string::npos)
      text.replace(at, placeholders[i].size(), part_paths[i]);
  }
  return text;
}

bool DownloadModelScopeFiles(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                             const ModelProgress& progress, const std::function<bool()>& stop_requested) {
  const auto files = DeriveModelScopeFiles(store, model.ollama_model_name, model.download_url.size());
  if (!files) return false;
  for (size_t i = 0; i < model.download_url.size(); ++i) {
    const std::string part = JoinPath(files->work_folder, files->part_names[i]);
    // A part finished by an earlier run is kept and not fetched again.
    if (platform::FileExists(part)) continue;
    bool cancelled = false;
    ModelProgress watch = [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
      const bool go_on = !progress || progress(percent, done, total, speed);
      // Latches a false from the caller's callback so the cleanup below can tell a cancel from a
      // failure.
      cancelled = cancelled || !go_on;
      return go_on;
    };
    // A task id of 0 skips the kit run, so the file check below decides.
    const auto task = kit.GetTaskID(files->work_folder, files->part_names[i], model.download_url[i]);
    if (task != 0) kit.RunKitTask(task, watch, std::nullopt, {stop_requested});
    if (platform::FileExists(part)) continue;
    cancelled = cancelled || (stop_requested && stop_requested());
    // Any missing part ends the whole download; the kit's partial files are deleted only when
    // nothing cancelled it.
    if (!cancelled) {
      platform::RemoveFile(part + ".dkpart");
      platform::RemoveFile(part + ".dkpart.cfg");
    }
    return false;
  }

  std::vector<std::string> part_paths;
  for (const auto& name : files->part_names) part_paths.push_back(JoinPath(files->work_folder, name));
  const std::string text = FillTemplate(model.template_text, files->placeholders, part_paths);
  return platform::WriteFileAtomic(files->description_file, text);
}

}  // namespace vantrel
