#include "platform/console_user.h"

namespace vantrel::platform {

// The tool runs elevated by design on Windows; what it makes keeps the owner the
// system gives it, and programs reach the desktop user through RunInConsoleSession.
std::optional<ConsoleUser> ElevatedConsoleUser() { return std::nullopt; }

bool GiveToConsoleUser(const std::string& /*path*/) { return true; }

bool GiveTreeToConsoleUser(const std::string& /*path*/) { return true; }

void GiveToConsoleUserLikeItsFolder(const std::string& /*path*/) {}

// No console user: the thread keeps its own rights.
ConsoleUserFileAccess::ConsoleUserFileAccess() = default;
ConsoleUserFileAccess::~ConsoleUserFileAccess() = default;

}  // namespace vantrel::platform
