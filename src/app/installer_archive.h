#pragma once
// Running a program's installer into its folder.
// POSIX: installers are archives, extracted into the folder in the console user's
// session.
#include <string>

namespace vantrel {

// Result codes of installing Ollama or the chat client.
inline constexpr int kInstalled = 0;
inline constexpr int kInstallerNotStarted = 2;  // also: no executable within the limit
inline constexpr int kInstallFolderFailed = 3;
inline constexpr int kInstallerMissing = 4;

// Installs `installer` into `folder` (made when missing), waiting at most `wait_ms`
// (-1: no limit); one of the codes above.
int ExtractInstallerArchive(const std::string& installer, const std::string& folder, int wait_ms);

}  // namespace vantrel
