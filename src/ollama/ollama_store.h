#pragma once
// Ollama's model store on disk and the names that become parts of its paths:
// "<store>/blobs/sha256-<hex>" and "<store>/manifests/<registry host>/library/<model>/<tag>".
// Names from outside are checked here before they reach a path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"

namespace vantrel {

struct ModelReference {
  std::string model;
  std::string tag;
};

// Split at every ":": exactly two pieces give (model, tag); otherwise the whole
// reference is the model and the tag is "latest".
ModelReference SplitModelReference(std::string_view reference);

// "sha256:" followed by 64 lower-case hexadecimal digits.
bool IsValidDigest(std::string_view digest);
// "sha256:abc" → "sha256-abc" (the first ":" replaced).
std::string BlobFileName(std::string_view digest);

// The registry's URL without a trailing "/" ("registry_base_url", default the public
// registry) and its folder name in the store ("registry_host").
std::string RegistryBaseUrl();
std::string RegistryHost();

std::string BlobsFolder(std::string_view store);
std::string ManifestPath(std::string_view store, std::string_view registry_host,
                         const ModelReference& reference);

// The config and layers of a manifest, config first.
struct BlobEntry {
  std::string digest;  // empty when the manifest gives none
  uint64_t size = 0;
};
struct ManifestBlobs {
  std::vector<BlobEntry> entries;
  uint64_t expected_total = 0;  // sum of every entry's size
};
// Empty when the text is not a manifest or a non-empty digest is malformed.
std::optional<ManifestBlobs> ReadManifestBlobs(std::string_view manifest_text);

}  // namespace vantrel
