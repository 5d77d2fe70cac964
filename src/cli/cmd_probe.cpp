#include "cli/commands.h"

namespace vantrel::cli {

void AddProbeCommands(std::vector<Command>& /*commands*/) {}

}  // namespace vantrel::cli
