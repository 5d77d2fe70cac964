#pragma once
// Content digests of files on disk, for checking downloads against the digest their
// source named.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The SHA-256 of the file's bytes in lower-case hexadecimal; empty when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

// True when the file's content has the digest "sha256:<hex>". Any other algorithm, or
// a file that cannot be read, gives false.
bool FileMatchesDigest(const std::string& path, std::string_view digest);

}  // namespace vantrel
