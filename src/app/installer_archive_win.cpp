#include "app/installer_archive.h"

#include "app/install_layout.h"
#include "platform/command_interaction.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vantrel {

namespace ci = command_interaction;

namespace {

// A silent installer that has not ended within this has hung; its tree is ended.
constexpr int32_t kInstallerBudgetMs = 15 * 60 * 1000;

std::string FileNameOf(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Windows: the installers are programs run silently in the console user's session:
// Ollama's (Inno Setup) with "/verysilent /dir=FOLDER", the chat client's (NSIS) with
// "/S /D=FOLDER" (NSIS takes the rest of the command line, blanks included, as the
// folder, so /D= comes last and unquoted). A checksum that does not match removes the
// installer before it can run.
int ExtractInstallerArchive(const std::string& installer, const std::string& folder,
                            const std::string& expected_sha256, const std::function<bool()>& cancelled,
                            std::string* problem) {
  if (!platform::FileExists(installer)) return kInstallerMissing;
  if (!expected_sha256.empty() && FileSha256(installer) != platform::AsciiLower(expected_sha256)) {
    platform::RemoveFile(installer);
    if (problem) *problem = "its SHA-256 differs from the one expected";
    return kInstallerBroken;
  }
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  if (cancelled && cancelled()) return kInstallerNotStarted;
  const bool chat = FileNameOf(installer) == GetInstallLayout().chat_installer_file;
  std::vector<std::string> command =
      chat ? std::vector<std::string>{installer, "/S", "/D=" + folder}
           : std::vector<std::string>{installer, "/verysilent", "/SuppressMsgBoxes", "/norestart",
                                      "/dir=" + folder};
  ci::ProcessHandle setup = ci::RunInConsoleSession(command);
  if (!setup) return kInstallerNotStarted;
  const bool finished = ci::WaitForProcessTree(
      std::move(setup), kInstallerBudgetMs, cancelled ? cancelled : [] { return false; });
  return finished ? kInstalled : kInstallerNotStarted;
}

}  // namespace vantrel
