#include "app/installer_archive.h"

#include "app/install_layout.h"
#include "platform/command_interaction.h"
#include "platform/files.h"

namespace vantrel {

namespace ci = command_interaction;

namespace {

std::string FileNameOf(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Windows: the installers are programs run silently in the console user's session:
// Ollama's (Inno Setup) with "/verysilent /dir=FOLDER", the chat client's (NSIS) with
// "/S /D=FOLDER" (NSIS takes the rest of the command line, blanks included, as the
// folder, so /D= comes last and unquoted).
int ExtractInstallerArchive(const std::string& installer, const std::string& folder, int wait_ms) {
  if (!platform::FileExists(installer)) return kInstallerMissing;
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  const bool chat = FileNameOf(installer) == GetInstallLayout().chat_installer_file;
  std::vector<std::string> command =
      chat ? std::vector<std::string>{installer, "/S", "/D=" + folder}
           : std::vector<std::string>{installer, "/verysilent", "/SuppressMsgBoxes", "/norestart",
                                      "/dir=" + folder};
  ci::ProcessHandle setup = ci::RunInConsoleSession(command);
  if (!setup) return kInstallerNotStarted;
  ci::WaitForProcessTree(std::move(setup), wait_ms);
  return kInstalled;
}

}  // namespace vantrel
