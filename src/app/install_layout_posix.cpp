/*
 * Gives the POSIX layout: Ollama comes as a tar archive that is unpacked in this process. There is
 * no tray program and no uninstaller, so its folder is simply deleted.
 */
#include "app/install_layout.h"

namespace vantrel {

const InstallLayout& GetInstallLayout() {
  static constexpr InstallLayout kLayout{
      .ollama_installer_file = "ollama-linux-amd64.tgz",
      .ollama_executable = "bin/ollama",
      .ollama_app_executable = "",
      .ollama_uninstaller = "",
      .chat_installer_file = "Parlet-Setup.tar.gz",
      .chat_executable = "Parlet",
      .ollama_public_installer_url = "https://ollama.com/download/ollama-linux-amd64.tgz",
  };
  return kLayout;
}

}  // namespace vantrel
