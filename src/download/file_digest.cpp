/*
 * Thin adapters over the installer archive's SHA-256 helper that turn its empty result into
 * nullopt.
 */
#include "download/file_digest.h"

#include "app/installer_archive.h"

namespace vantrel {

std::optional<std::string> Sha256OfFile(const std::string& path, const std::function<bool()>& cancelled) {
  std::string hex = FileSha256(path, cancelled);
  if (hex.empty()) return std::nullopt;
  return hex;
}

bool FileMatchesDigest(const std::string& path, std::string_view digest,
                       const std::function<bool()>& cancelled) {
  constexpr std::string_view kPrefix = "sha256:";
  // Both the prefix and the hex comparison are case-sensitive, so "SHA256:" or an upper-case
  // digest never matches.
  if (digest.substr(0, kPrefix.size()) != kPrefix) return false;
  const auto actual = Sha256OfFile(path, cancelled);
  return actual && *actual == digest.substr(kPrefix.size());
}

}  // namespace vantrel
