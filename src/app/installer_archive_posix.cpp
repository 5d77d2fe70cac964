#include "app/installer_archive.h"

#include "platform/command_interaction.h"
#include "platform/files.h"

namespace vantrel {

namespace ci = command_interaction;

int ExtractInstallerArchive(const std::string& installer, const std::string& folder, int wait_ms,
                            const std::function<bool()>& cancelled) {
  if (!platform::FileExists(installer)) return kInstallerMissing;
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectories(folder)) {
    return kInstallFolderFailed;
  }
  ci::ProcessHandle extraction = ci::RunInConsoleSession({"tar", "-xzf", installer, "-C", folder});
  if (!extraction) return kInstallerNotStarted;
  if (!ci::WaitForProcessTree(std::move(extraction), wait_ms, cancelled) && cancelled && cancelled())
    return kInstallerNotStarted;
  return kInstalled;
}

}  // namespace vantrel
