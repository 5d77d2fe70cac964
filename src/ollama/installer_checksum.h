#pragma once
// The digest an Ollama archive must match before it is unpacked: "ollama_sha256" when
// set, else the line for the archive in a "sha256sum.txt" published beside the
// archive's address (fetched after the download and recorded beside the archive as
// "<archive>.sha256"), else none.
#include <string>
#include <string_view>

namespace vantrel {

// The address of "sha256sum.txt" in the folder of `archive_url` (query and fragment
// dropped); empty when the address has no path.
std::string ChecksumListUrl(std::string_view archive_url);
// The digest listed for `file_name` in sha256sum-style text ("<hex>  name", the name
// possibly written "./name" or "*name"); empty when no line names it.
std::string DigestFromChecksumList(std::string_view listing, std::string_view file_name);

// Fetches the list beside `archive_url` and records the archive's digest beside
// `archive`; records nothing when the list is missing or does not name the archive.
void RecordPublishedDigest(const std::string& archive, const std::string& archive_url);
// The digest `archive` must match; empty when none is known.
std::string ExpectedArchiveDigest(const std::string& archive);

}  // namespace vantrel
