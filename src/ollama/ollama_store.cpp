/*
 * Reads Ollama's on-disk store layout. Model references are split into model and tag, and digests
 * are checked and turned into blob file names. Registry addresses come from the services config,
 * with public defaults. A manifest's config and layers become blob entries with a summed size.
 */
#include "ollama/ollama_store.h"

#include <nlohmann/json.hpp>

#include "app/paths.h"
#include "app/services_config.h"

namespace vantrel {

namespace {

// A missing digest or size is allowed; a present one of the wrong JSON type, or a non-empty digest
// that fails IsValidDigest, rejects the entry.
std::optional<BlobEntry> ReadBlobEntry(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  BlobEntry entry;
  if (auto digest = object.find("digest"); digest != object.end()) {
    if (!digest->is_string()) return std::nullopt;
    entry.digest = digest->get<std::string>();
  }
  if (auto size = object.find("size"); size != object.end()) {
    if (!size->is_number_unsigned()) return std::nullopt;
    entry.size = size->get<uint64_t>();
  }
  if (!entry.digest.empty() && !IsValidDigest(entry.digest)) return std::nullopt;
  return entry;
}

}  // namespace

ModelReference SplitModelReference(std::string_view reference) {
  // Only exactly one colon splits: "llama3:8b" gives llama3 and 8b, while "llama3" or
  // "host:5000/m:tag" keeps the whole string with tag "latest".
  const auto colon = reference.find(':');
  if (colon != std::string_view::npos && reference.find(':', colon + 1) == std::string_view::npos)
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
  return {std::string(reference), "latest"};
}

bool IsValidDigest(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  // Needs "sha256:" plus 64 lowercase hex characters, 71 in all; uppercase hex fails.
  if (digest.size() != kPrefix.size() + 64 || !digest.starts_with(kPrefix)) return false;
  for (char c : digest.substr(kPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string BlobFileName(std::string_view digest) {
  std::string name(digest);
  // Only the first colon becomes a dash: "sha256:ab…" gives "sha256-ab…".
  if (auto colon = name.find(':'); colon != std::string::npos) name[colon] = '-';
  return name;
}

std::string RegistryBaseUrl() {
  std::string url = ServiceValue("registry_base_url");
  if (url.empty()) url = "https://registry.ollama.ai";
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::string RegistryHost() {
  std::string host = ServiceValue("registry_host");
  return host.empty() ? "registry.ollama.ai" : host;
}

std::string BlobsFolder(std::string_view store) { return JoinPath(store, "blobs"); }

std::string ManifestPath(std::string_view store, std::string_view registry_host,
                         const ModelReference& reference) {
  std::string path = JoinPath(store, "manifests");
  // With the default host, "llama3:8b" gives store/manifests/registry.ollama.ai/library/llama3/8b.
  for (std::string_view part : {registry_host, std::string_view("library"), std::string_view(reference.model),
                                std::string_view(reference.tag)})
    path = JoinPath(path, part);
  return path;
}

std::optional<ManifestBlobs> ReadManifestBlobs(std::string_view manifest_text) {
  auto manifest = nlohmann::json::parse(manifest_text, nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object()) return std::nullopt;
  ManifestBlobs blobs;
  auto config = manifest.find("config");
  auto layers = manifest.find("layers");
  if (config == manifest.end() || layers == manifest.end() || !layers->is_array()) return std::nullopt;
  // The config comes first, then the layers in order. One bad entry rejects the whole manifest,
  // and expected_total adds every entry's size.
  std::vector<const nlohmann::json*> objects = {&*config};
  for (const auto& layer : *layers) objects.push_back(&layer);
  for (const auto* object : objects) {
    auto entry = ReadBlobEntry(*object);
    if (!entry) return std::nullopt;
    blobs.expected_total += entry->size;
    blobs.entries.push_back(std::move(*entry));
  }
  return blobs;
}

}  // namespace vantrel
