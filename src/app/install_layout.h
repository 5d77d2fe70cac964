#pragma once
// The installers and executables of Ollama and the chat client on this platform,
// in one table. Executable paths are relative to their install folder.
#include <string_view>

namespace vantrel {

struct InstallLayout {
  std::string_view ollama_installer_file;  // downloaded into <workspace>/ollama; any tar format
  std::string_view ollama_executable;      // the command-line program
  std::string_view ollama_app_executable;  // the tray program; empty when there is none
  std::string_view ollama_uninstaller;     // empty when the folder is simply deleted
  std::string_view chat_installer_file;    // downloaded into <workspace>/parlet
  std::string_view chat_executable;
  // The release when no address is configured; "{arch}" stands for the machine's
  // release architecture.
  std::string_view ollama_public_installer_url;
};

const InstallLayout& GetInstallLayout();

}  // namespace vantrel
