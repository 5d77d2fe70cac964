#pragma once
// vantrel-cli: each module contributes its commands through one Add…Commands
// function; main.cpp lists them in help order.
#include <string>
#include <string_view>
#include <vector>

#include "flows/app_services.h"

namespace vantrel::cli {

using Arguments = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;    // e.g. "source [show|toggle|ollama|modelscope]"
  std::string_view summary;  // one line for --help
  // `services`: the program's, made once by main; `arguments`: those after the command name.
  int (*run)(AppServices& services, const Arguments& arguments);
};

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitCancelled = 130;

void AddSourceCommands(std::vector<Command>& commands);      // source
void AddProbeCommands(std::vector<Command>& commands);       // probe
void AddCatalogueCommands(std::vector<Command>& commands);   // models
void AddDownloadCommands(std::vector<Command>& commands);    // download
void AddModelStoreCommands(std::vector<Command>& commands);  // list, pull, rm
void AddDeployCommands(std::vector<Command>& commands);      // deploy, launch, select, clean, repair
void AddCompletionCommands(std::vector<Command>& commands);  // completion
void AddConfigCommands(std::vector<Command>& commands);      // config
void AddDoctorCommands(std::vector<Command>& commands);      // doctor

// Every command, in help order (the table --help and the completion script are made from).
const std::vector<Command>& AllCommands();

// "加载失败，请稍后重试" to standard error, and the proxy and its answer when a proxy
// would not carry the catalogue's request.
void ReportCatalogueFailure(AppServices& services);

// Prints "<command>: <message>" and the command's usage to standard error.
int UsageError(const Command& command, std::string_view message);
const Command* FindCommand(std::string_view name);

}  // namespace vantrel::cli
