/*
 * Finds the SHA-256 digest an installer archive must match. After a download,
 * RecordPublishedDigest builds the checksum list's address from the archive's address, fetches the
 * list, picks the archive's line with DigestFromChecksumList and writes that digest to a sidecar
 * file beside the archive. ExpectedArchiveDigest prefers the configured "ollama_sha256" value and
 * otherwise reads the sidecar back, so the record must be written before the digest is asked for.
 */
#include "ollama/installer_checksum.h"

#include <sstream>

#include "app/services_config.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vantrel {
namespace {

// This bounds only the connection to the list's server; no limit on the transfer itself is set
// here.
constexpr long kListConnectTimeoutMs = 5000;

// A hex SHA-256 digest has exactly 64 digits. Either case passes, and DigestFromChecksumList
// lowers the digest afterwards.
bool IsHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string SidecarPath(const std::string& archive) { return archive + ".sha256"; }

}  // namespace

std::string ChecksumListUrl(std::string_view archive_url) {
  const size_t end = archive_url.find_first_of("?#");
  const std::string_view address = archive_url.substr(0, end);
  const size_t scheme = address.find("://");
  const size_t slash = address.rfind('/');
  if (scheme == std::string_view::npos || slash == std::string_view::npos || slash < scheme + 3 ||
      address.find('/', scheme + 3) == std::string_view::npos) {
    return {};
  }
  return std::string(address.substr(0, slash + 1)) + "sha256sum.txt";
}

std::string DigestFromChecksumList(std::string_view listing, std::string_view file_name) {
  std::istringstream lines{std::string(listing)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string digest;
    std::string name;
    // Blank lines, one-field lines and lines whose first field is not a digest (such as "# note"
    // lines) are skipped. The first line naming the file wins.
    if (!(fields >> digest >> name) || !IsHexDigest(digest)) continue;
    // A '*' marks binary mode in sha256sum output, and "./" comes from listing the current folder.
    // Both are dropped before the names are compared.
    if (name.starts_with('*')) name.erase(0, 1);
    if (name.starts_with("./")) name.erase(0, 2);
    if (name == file_name) return platform::AsciiLower(digest);
  }
  return {};
}

void RecordPublishedDigest(const std::string& archive, const std::string& archive_url) {
  const std::string list_url = ChecksumListUrl(archive_url);
  if (list_url.empty() || !platform::FileExists(archive)) return;
  // The name is taken from the address, not the local path, because the list names files as they
  // are published.
  std::string_view file_name = std::string_view(archive_url).substr(0, archive_url.find_first_of("?#"));
  file_name = file_name.substr(file_name.rfind('/') + 1);
  try {
    async_http_client::HttpClient client(list_url);
    client.SetConnectTimeoutMs(kListConnectTimeoutMs);
    const auto response = client.Get().first;
    if (!response || response->status != 200) return;
    const std::string digest = DigestFromChecksumList(response->body, file_name);
    // The trailing newline is stripped again by ExpectedArchiveDigest.
    if (!digest.empty()) platform::WriteFileAtomic(SidecarPath(archive), digest + "\n");
  } catch (const std::exception&) {
    // No list: the archive is unpacked unchecked, as when none is published.
  }
}

std::string ExpectedArchiveDigest(const std::string& archive) {
  const std::string configured = ServiceValue("ollama_sha256");
  // A configured digest overrides any recorded one, for every archive.
  if (!configured.empty()) return configured;
  const std::optional<std::string> recorded = platform::ReadWholeFile(SidecarPath(archive));
  if (!recorded) return {};
  std::string digest = *recorded;
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
  return digest;
}

}  // namespace vantrel
