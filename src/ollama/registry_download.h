#pragma once
// Direct download of a model from the Ollama model registry into Ollama's store: the
// manifest is read from the registry, every blob is downloaded with the download kit as
// one batch, and the manifest file is written once every blob is in "blobs/", so that
// Ollama's pull that follows finds everything in place.
//
// The kit works in "<store>/vantrel-staging" and finished blobs move into "blobs/" only
// when the whole batch is there: a starting Ollama server deletes unfinished and
// unreferenced files in "blobs/", which would throw away the work of an interrupted
// download on every restart.
#include <cstdint>
#include <string>

#include "download/kit_downloader.h"
#include "net/http_client.h"

namespace vantrel {

struct ModelInfo;

// The registry's manifest text for library/<model>:<tag>, or empty (also after 30 s,
// or once `cancelled` answers true).
std::string FetchManifest(const std::string& model, const std::string& tag,
                          const async_http_client::CancelCheck& cancelled = {});

struct RegistryDownloadTimings {
  int64_t settle_ms = 1000;  // pause after the kit's batch, before the files are checked
};

// True when the manifest file has been written. Only one runs at a time; a second call
// meanwhile returns false at once.
// Every blob is checked against its digest before it enters the store; one that fails
// is fetched once more, then the download fails. `stop_requested` ends the transfer
// like the callback's false.
bool RegistryDirectDownload(KitDownloaderHelper& kit, const std::string& store, const ModelInfo& model,
                            const ModelProgress& progress, const RegistryDownloadTimings& timings = {},
                            const std::function<bool()>& stop_requested = {});

// The folder where the kit keeps a direct download's unfinished blobs.
std::string StagingFolder(const std::string& store);

struct RegistryProbeTimings {
  long storage_connect_ms = 5000;  // the request to the storage host the blob redirects to
  long total_ms = 15000;           // each of the probe's requests, whole
};

// True when a blob request answers 307 and its Location answers 200. A request that
// times out, or a `cancelled` that answers true (asked every 50 ms), gives false.
bool ProbeRegistry(const async_http_client::CancelCheck& cancelled = {},
                   const RegistryProbeTimings& timings = {});

}  // namespace vantrel
