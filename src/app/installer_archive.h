#pragma once
// Installing a program from its installer into its folder.
// POSIX: installers are tar archives (gzip, zstd, xz or bzip2 compressed, recognised by
// their content, not their name), unpacked in this process (as the desktop user an
// elevated run works for). Only regular files, folders, symbolic links and hard links to
// files of the archive are unpacked: devices, FIFOs and sockets are refused, and so are
// entries with an absolute path or a ".." part, links whose target (resolved through the
// links already made) leaves the folder and entries that pass through a link. A refused
// or broken archive removes the folder and the archive, so the next attempt downloads
// it again.
#include <functional>
#include <string>

namespace vantrel {

// Result codes of installing Ollama or the chat client.
inline constexpr int kInstalled = 0;
inline constexpr int kInstallerNotStarted = 2;  // also: no executable within the limit
inline constexpr int kInstallFolderFailed = 3;
inline constexpr int kInstallerMissing = 4;
// The archive is unreadable, truncated, holds an unsafe entry or fails its checksum;
// the folder and the archive have been removed.
inline constexpr int kInstallerBroken = 5;

// Unpacks `installer` into `folder` (made when missing). When `expected_sha256` (64
// hexadecimal digits, any case) is not empty, the archive must match it before anything
// is unpacked. A `cancelled` that answers true (asked before each entry) ends it with
// kInstallerNotStarted and removes the partial folder. One of the codes above; with
// kInstallerBroken, `problem` (when given) names why, the refused entry included.
int ExtractInstallerArchive(const std::string& installer, const std::string& folder,
                            const std::string& expected_sha256 = {},
                            const std::function<bool()>& cancelled = {}, std::string* problem = nullptr);

// The SHA-256 of a file as 64 lower-case hexadecimal digits; empty when it cannot be read
// or `cancelled` (asked after every 64 KiB) answered true.
std::string FileSha256(const std::string& path, const std::function<bool()>& cancelled = {});

}  // namespace vantrel
