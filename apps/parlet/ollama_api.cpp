#include "ollama_api.h"

#include <algorithm>
#include <cmath>

namespace parlet {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string OllamaBaseUrl(const std::string& ollama_host) {
  std::string value = ollama_host;
  std::string scheme = "http";
  if (const size_t at = value.find("://"); at != std::string::npos) {
    scheme = value.substr(0, at);
    value = value.substr(at + 3);
  }
  while (!value.empty() && value.back() == '/') value.pop_back();
  std::string host = value;
  std::string port = "11434";
  if (const size_t colon = value.rfind(':');
      colon != std::string::npos && value.find(']', colon) == std::string::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  if (host == "[::]") host = "[::1]";
  if (port.empty()) port = "11434";
  return scheme + "://" + host + ":" + port;
}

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

std::string PlacementOfModel(const nlohmann::json& ps, const std::string& model) {
  const auto models = ps.find("models");
  if (models == ps.end() || !models->is_array()) return {};
  for (const auto& entry : *models) {
    if (!entry.is_object() || entry.value("model", entry.value("name", std::string())) != model) continue;
    const auto number = [&](const char* key) {
      const auto found = entry.find(key);
      return found != entry.end() && found->is_number_unsigned() ? found->get<uint64_t>() : uint64_t{0};
    };
    const uint64_t size = number("size");
    const uint64_t vram = number("size_vram");
    if (vram == 0) return "CPU";
    if (size == 0 || vram > size) return {};
    if (vram == size) return "GPU";
    const long share = std::lround(static_cast<double>(vram) / static_cast<double>(size) * 100.0);
    return "GPU " + std::to_string(std::clamp(share, 1L, 99L)) + "% + CPU";
  }
  return {};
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
