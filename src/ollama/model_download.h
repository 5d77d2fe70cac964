#pragma once
// The one entry point that brings a catalogue model into Ollama's store, by the way
// its record selects: Ollama's pull (after a direct registry download when the record
// allows "kit"), or the ModelScope files and Ollama's create command.
#include <string>

#include "download/kit_downloader.h"

namespace vantrel {

struct ModelInfo;

// Always true; the caller judges success with IsModelListed. `stop_requested` ends
// every step early (it is asked at least every 100 ms) as the callback's false does.
bool DownloadModel(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model, const ModelProgress& progress,
                   const std::function<bool()>& stop_requested = {});

}  // namespace vantrel
