/*
 * Prepares a session by making three Ollama machine variables visible to this process, writing the
 * settings file, setting OLLAMA_HOST, loading the catalogue after the first-use source probe, and
 * picking the drive with the most free space. BeginSession fixes the order: inheritance, then
 * settings, then the address.
 */
#include "flows/session.h"

#include <algorithm>

#include "app/model_source.h"
#include "app/paths.h"
#include "app/settings_file.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "ollama/ollama_control.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "probe/drives.h"

namespace vantrel {

void InheritMachineVariables() {
  for (const char* name : {"OLLAMA_MODELS", "OLLAMA_HOST", "CUDA_VISIBLE_DEVICES"}) {
    // A non-empty value already in this process wins; only missing names are taken from the
    // machine store.
    if (!platform::GetProcessVariable(name).empty()) continue;
    if (std::optional<std::string> value = platform::ReadMachineVariable(name)) {
      platform::SetMachineVariable(name, *value);
    }
  }
}

bool WriteSessionSettings() {
  const std::string settings = SettingsFilePath();
  // Without a settings path nothing is created and false is returned.
  if (settings.empty()) return false;
  platform::CreateDirectories(ParentFolder(settings));
  return WriteAppSettings(settings, platform::ExecutablePath());
}

void BeginSession() {
  InheritMachineVariables();
  WriteSessionSettings();
  SetMachineVariable("OLLAMA_HOST", OllamaHostValue());
}

void RefreshOllamaEnvironment() {
  if (!IsOllamaInstalled()) KillOllama();
  SetMachineVariable("OLLAMA_HOST", OllamaHostValue());
}

std::optional<std::vector<ModelInfo>> LoadSessionCatalogue(ModelCatalogue& catalogue,
                                                           const std::function<bool()>& cancelled) {
  catalogue.ChooseSourceOnce(cancelled);
  // This is checked after the probe, so a cancelled session never starts the fetch.
  if (cancelled && cancelled()) return std::nullopt;
  std::optional<std::vector<ModelInfo>> models = catalogue.Fetch(CatalogueProviderName());
  if (!models || models->empty()) return std::nullopt;
  ChooseDefaultModel(*models);
  return models;
}

std::optional<std::string> ChooseDriveRoot() {
  std::vector<FixedDrive> drives = ListFixedDrives();
  if (drives.empty()) return std::nullopt;
  auto best = std::max_element(drives.begin(), drives.end(),
                               [](const auto& a, const auto& b) { return a.freeBytes < b.freeBytes; });
  return best->root;
}

}  // namespace vantrel
