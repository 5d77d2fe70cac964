#include "cli/commands.h"

namespace vantrel::cli {

void AddDeployCommands(std::vector<Command>& /*commands*/) {}

}  // namespace vantrel::cli
