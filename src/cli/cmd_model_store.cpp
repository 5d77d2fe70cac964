#include "cli/commands.h"

namespace vantrel::cli {

void AddModelStoreCommands(std::vector<Command>& /*commands*/) {}

}  // namespace vantrel::cli
