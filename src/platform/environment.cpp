/*
 * Accepts only ASCII letters, digits and '_', and rejects the empty name and a leading digit:
 * "_A1" passes, "1A" and "A-B" fail.
 */
#include "platform/environment.h"

namespace vantrel::platform {

bool IsValidVariableName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return !(name[0] >= '0' && name[0] <= '9');
}

}  // namespace vantrel::platform
