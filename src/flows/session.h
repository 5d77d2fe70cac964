#pragma once
// What the deployment and launch pages do before their tasks, shared by the window and
// vantrel-cli: the environment a new process inherits, the settings file, Ollama's
// address, the catalogue with the first-use model source probe, the drive choice.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model_catalogue.h"

namespace vantrel {

// A new process sees the machine variables that the tool wrote, as a new process does
// on Windows; values already in this process's environment win.
void InheritMachineVariables();

// Writes the settings file that the chat client gets a copy of (making its folder).
bool WriteSessionSettings();

// The start of every session of the window and of vantrel-cli: the machine variables
// are inherited, the settings file is written, and OLLAMA_HOST is set to Ollama's
// address (a free port when another server holds the configured one).
void BeginSession();

// The deployment page's refresh: a stray server without an installed copy goes, and
// OLLAMA_HOST is set to Ollama's address.
void RefreshOllamaEnvironment();

// The model source probe of the first use (a reachable registry selects Ollama),
// then the catalogue of the current source with its default model first. None when
// the catalogue could not be loaded or is empty. `cancelled` stops the probe.
std::optional<std::vector<ModelInfo>> LoadSessionCatalogue(ModelCatalogue& catalogue,
                                                           const std::function<bool()>& cancelled = {});

// The root of the fixed drive with the most free bytes (the first one on a tie); none
// without a fixed drive.
std::optional<std::string> ChooseDriveRoot();

}  // namespace vantrel
