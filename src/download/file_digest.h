#pragma once
// Content digests of files on disk, for checking downloads against the digest their
// source named.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The SHA-256 of the file's bytes in lower-case hexadecimal; none when it cannot be read
// or `cancelled` (asked after every 64 KiB) answered true.
std::optional<std::string> Sha256OfFile(const std::string& path, const std::function<bool()>& cancelled = {});

// True when the file's content has the digest "sha256:<hex>". Any other algorithm, or
// a file that cannot be read (or a cancelled read), gives false.
bool FileMatchesDigest(const std::string& path, std::string_view digest,
                       const std::function<bool()>& cancelled = {});

}  // namespace vantrel
