#include "cli/commands.h"

namespace vantrel::cli {

void AddDownloadCommands(std::vector<Command>& /*commands*/) {}

}  // namespace vantrel::cli
