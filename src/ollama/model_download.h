#pragma once
// The one entry point that brings a catalogue model into Ollama's store, by the way
// its record selects: Ollama's pull (after a direct registry download when the record
// allows "kit"), or the ModelScope files and Ollama's create command.
#include <string>

#include "download/kit_downloader.h"

namespace vantrel {

struct ModelInfo;

// Always true; the caller judges success with IsModelListed.
bool DownloadModel(const std::string& store, const ModelInfo& model, const ModelProgress& progress);

}  // namespace vantrel
