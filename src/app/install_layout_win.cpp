/*
 * Gives the Windows layout, where both installers are programs run silently.
 * ExtractInstallerArchive tells the chat installer apart by comparing the downloaded file's name
 * with chat_installer_file.
 */
#include "app/install_layout.h"

namespace vantrel {

const InstallLayout& GetInstallLayout() {
  static constexpr InstallLayout kLayout{
      .ollama_installer_file = "OllamaSetup.exe",
      .ollama_executable = "ollama.exe",
      .ollama_app_executable = "ollama app.exe",
      .ollama_uninstaller = "unins000.exe",
      .chat_installer_file = "Parlet-Setup.exe",
      .chat_executable = "Parlet.exe",
      .ollama_public_installer_url = "https://ollama.com/download/OllamaSetup.exe",
  };
  return kLayout;
}

}  // namespace vantrel
