// vantrel-cli: Vantrel's jobs without the window.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace vantrel::cli {

// The table is built once, on the first call, and is then shared; the order of the Add calls sets
// both the order of the help listing and the search order of FindCommand, so with duplicate names
// the earlier one wins.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> list;
    AddProbeCommands(list);
    AddCatalogueCommands(list);
    AddDeployCommands(list);
    AddModelStoreCommands(list);
    AddDownloadCommands(list);
    AddSourceCommands(list);
    AddDoctorCommands(list);
    AddCompletionCommands(list);
    AddConfigCommands(list);
    return list;
  }();
  return commands;
}

namespace {

void PrintHelp() {
  std::printf(
      "Vantrel %s: puts DeepSeek-R1 models on this computer.\n\n"
      "Usage: vantrel-cli <command> [options]\n\nCommands:\n",
      VANTREL_VERSION_TEXT);
  // The width is the longest usage text, so every summary starts in one column: usages of 10 and
  // 24 characters are both padded to 24.
  size_t width = 0;
  for (const auto& command : AllCommands()) width = std::max(width, command.usage.size());
  for (const auto& command : AllCommands())
    std::printf("  %-*.*s  %.*s\n", static_cast<int>(width), static_cast<int>(command.usage.size()),
                command.usage.data(), static_cast<int>(command.summary.size()), command.summary.data());
  std::printf(
      "\nOptions:\n  --help       this text\n  --version    the program's version\n\n"
      "Exit codes:\n"
      "  0    done\n"
      "  1    the job failed (the reason is printed)\n"
      "  2    the model catalogue could not be loaded\n"
      "  64   the command line is wrong\n"
      "  130  cancelled (Ctrl-C)\n\n"
      "Configuration: services.ini (see the README); VANTREL_SERVICES_CONFIG names another file.\n");
}

}  // namespace

// An exact, case-sensitive linear search; the pointer refers into the static table and stays valid
// for the program's life, and nullptr means no command matched.
const Command* FindCommand(std::string_view name) {
  for (const auto& command : AllCommands())
    if (command.name == name) return &command;
  return nullptr;
}

// Prints "name: message" and the command's usage to stderr and returns kExitUsage, so a command
// can end with return UsageError(...).
int UsageError(const Command& command, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\nusage: vantrel-cli %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(message.size()), message.data(),
               static_cast<int>(command.usage.size()), command.usage.data());
  return kExitUsage;
}

}  // namespace vantrel::cli

int main(int argc, char** argv) {
  using namespace vantrel::cli;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // With no arguments, help is printed but the exit code is the usage error; an explicit help
  // request exits with kExitOk.
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    PrintHelp();
    return arguments.empty() ? kExitUsage : kExitOk;
  }
  if (arguments[0] == "--version") {
    std::printf("vantrel-cli %s\n", VANTREL_VERSION_TEXT);
    return kExitOk;
  }
  const Command* command = FindCommand(arguments[0]);
  if (!command) {
    std::fprintf(stderr, "unknown command: %s (see vantrel-cli --help)\n", arguments[0].c_str());
    return kExitUsage;
  }
  // Drops the command name so that run receives only the command's own options.
  arguments.erase(arguments.begin());
  // A help flag anywhere after the command wins over running it: "vantrel-cli deploy x --help"
  // only prints the usage.
  for (const auto& argument : arguments)
    if (argument == "--help" || argument == "-h") {
      std::printf("usage: vantrel-cli %.*s\n  %.*s\n", static_cast<int>(command->usage.size()),
                  command->usage.data(), static_cast<int>(command->summary.size()), command->summary.data());
      return kExitOk;
    }
  // The services are built only once the arguments passed the checks, so help, version and unknown
  // commands never construct them.
  vantrel::AppServices services;
  return command->run(services, arguments);
}
