#include "app/installer_archive.h"

#include "platform/command_interaction.h"
#include "platform/files.h"

namespace vantrel {

namespace ci = command_interaction;

int ExtractInstallerArchive(const std::string& installer, const std::string& folder, int wait_ms) {
  if (!platform::FileExists(installer)) return kInstallerMissing;
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  ci::ProcessHandle extraction = ci::RunInConsoleSession({"tar", "-xzf", installer, "-C", folder});
  if (!extraction) return kInstallerNotStarted;
  ci::WaitForProcessTree(std::move(extraction), wait_ms);
  return kInstalled;
}

}  // namespace vantrel
