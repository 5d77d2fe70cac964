#include "ollama_api.h"

#include <algorithm>

namespace parlet {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

int ContextForMemory(uint64_t memory_bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  if (memory_bytes >= 32 * kGiB) return 32768;
  if (memory_bytes >= 16 * kGiB) return 16384;
  return 8192;
}

nlohmann::json BuildChatRequest(const std::string& model, const std::vector<ChatTurn>& turns,
                                const ChatSettings& settings, int num_ctx, bool think) {
  nlohmann::json messages = nlohmann::json::array();
  if (!settings.system_prompt.empty()) {
    messages.push_back({{"role", "system"}, {"content", settings.system_prompt}});
  }
  for (const ChatTurn& turn : turns) {
    messages.push_back({{"role", turn.role}, {"content", turn.content}});
  }
  nlohmann::json body = {
      {"model", model},
      {"messages", messages},
      {"stream", true},
      {"keep_alive", settings.keep_alive.empty() ? "30m" : settings.keep_alive},
      {"options", {{"temperature", settings.temperature}, {"num_ctx", std::max(num_ctx, 2048)}}},
  };
  if (think) body["think"] = true;
  return body;
}

std::vector<std::string> ChatModels(const nlohmann::json& tags) {
  std::vector<std::string> names;
  const auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) return names;
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    const std::string name = entry.value("name", entry.value("model", std::string()));
    if (name.empty()) continue;
    std::string family;
    if (const auto details = entry.find("details"); details != entry.end() && details->is_object()) {
      family = Lower(details->value("family", std::string()));
      if (const auto families = details->find("families");
          families != details->end() && families->is_array()) {
        for (const auto& f : *families) {
          if (f.is_string()) family += " " + Lower(f.get<std::string>());
        }
      }
    }
    if (Contains(Lower(name), "embed") || Contains(family, "bert")) continue;
    names.push_back(name);
  }
  return names;
}

bool ModelThinks(const nlohmann::json& show) {
  const auto capabilities = show.find("capabilities");
  if (capabilities == show.end() || !capabilities->is_array()) return false;
  return std::find(capabilities->begin(), capabilities->end(), "thinking") != capabilities->end();
}

ChatErrorKind ClassifyChatError(int status, const std::string& server_error) {
  const std::string lower = Lower(server_error);
  if (status == 404 || (Contains(lower, "model") && Contains(lower, "not found"))) {
    return ChatErrorKind::kModelMissing;
  }
  if (status == 0) return server_error.empty() ? ChatErrorKind::kUnreachable : ChatErrorKind::kCutOff;
  if (Contains(lower, "memory")) return ChatErrorKind::kMemory;
  return ChatErrorKind::kServer;
}

}  // namespace parlet
