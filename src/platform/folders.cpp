/*
 * Derives the executable's folder once, cutting its path at the last slash or backslash; empty
 * when there is none.
 */
#include "platform/folders.h"

namespace vantrel::platform {

const std::string& ExecutableFolder() {
  static const std::string folder = [] {
    const std::string& path = ExecutablePath();
    auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
  }();
  return folder;
}

}  // namespace vantrel::platform
