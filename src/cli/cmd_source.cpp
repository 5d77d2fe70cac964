// vantrel-cli source: shows or changes where models come from.
#include <cstdio>

#include "app/model_source.h"
#include "cli/commands.h"

namespace vantrel::cli {

namespace {

const char* SourceName(bool model_source_v2) { return model_source_v2 ? "modelscope" : "ollama"; }

int RunSource(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("source");
  if (arguments.size() > 1) return UsageError(self, "too many arguments");
  std::string action = arguments.empty() ? "show" : arguments[0];
  if (action == "show") {
    std::printf("%s\n", SourceName(GetModelSourceV2()));
    return kExitOk;
  }
  bool ok = true;
  if (action == "toggle") {
    // Saved only when the store now holds the new value (a full disk keeps the old one).
    const bool next = ToggleModelSourceV2();
    ok = HasModelSourceSetting() && GetModelSourceV2() == next;
  } else if (action == "ollama" || action == "modelscope") {
    ok = SetModelSourceV2(action == "modelscope");
  } else {
    return UsageError(self, "unknown action: " + action);
  }
  if (!ok) {
    std::fprintf(stderr, "the model source could not be saved\n");
    return kExitFailed;
  }
  std::printf("更换模型源成功！\n");
  return kExitOk;
}

}  // namespace

void AddSourceCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"source", "source [show|toggle|ollama|modelscope]", "show or change the model source", RunSource});
}

}  // namespace vantrel::cli
