#include "cli/commands.h"

namespace vantrel::cli {

void AddCatalogueCommands(std::vector<Command>& /*commands*/) {}

}  // namespace vantrel::cli
