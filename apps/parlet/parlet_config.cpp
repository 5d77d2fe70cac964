#include "parlet_config.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "machine.h"

namespace parlet {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

enum class Read { kMissing, kDamaged, kOk };

Read ReadObject(const std::string& path, Json& object) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::filesystem::exists(path) ? Read::kDamaged : Read::kMissing;
  std::stringstream text;
  text << in.rdbuf();
  object = Json::parse(text.str(), nullptr, false);
  return object.is_object() ? Read::kOk : Read::kDamaged;
}

template <typename T>
void Take(const Json& settings, const char* key, T& value) {
  const auto it = settings.find(key);
  if (it == settings.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) value = it->get<std::string>();
  } else {
    if (it->is_number()) value = it->get<T>();
  }
}

ChatSettings FromJson(const Json& object) {
  ChatSettings settings;
  const auto it = object.find("settings");
  if (it == object.end() || !it->is_object()) return settings;
  Take(*it, "aiProvider", settings.ai_provider);
  Take(*it, "ollamaModel", settings.ollama_model);
  Take(*it, "temperature", settings.temperature);
  Take(*it, "systemPrompt", settings.system_prompt);
  Take(*it, "numCtx", settings.num_ctx);
  Take(*it, "keepAlive", settings.keep_alive);
  return settings;
}

void IntoJson(const ChatSettings& settings, Json& object) {
  if (!object["settings"].is_object()) object["settings"] = Json::object();
  Json& target = object["settings"];
  target["aiProvider"] = settings.ai_provider;
  target["ollamaModel"] = settings.ollama_model;
  target["temperature"] = settings.temperature;
  target["systemPrompt"] = settings.system_prompt;
  target["numCtx"] = settings.num_ctx;
  target["keepAlive"] = settings.keep_alive;
}

std::string Serialise(const Json& object) { return object.dump(4) + "\n"; }

}  // namespace

std::string DefaultConfigPath() { return (fs::path(ConfigFolder()) / "Parlet" / "config.json").string(); }

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::error_code error;
  const fs::path target(path);
  fs::create_directories(target.parent_path(), error);
  const fs::path temporary = target.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, target, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

ConfigState ConfigFile::Load() {
  Json object;
  switch (ReadObject(path_, object)) {
    case Read::kOk:
      settings_ = FromJson(object);
      return ConfigState::kLoaded;
    case Read::kDamaged:
      settings_ = ChatSettings();
      return ConfigState::kDamaged;
    case Read::kMissing:
      break;
  }
  settings_ = ChatSettings();
  Json fresh = {{"version", 1}};
  IntoJson(settings_, fresh);
  return WriteFileAtomically(path_, Serialise(fresh)) ? ConfigState::kCreated : ConfigState::kUnwritable;
}

bool ConfigFile::Save(const ChatSettings& settings) {
  Json object = Json::object();
  if (ReadObject(path_, object) == Read::kDamaged) return false;
  if (!object.is_object()) object = Json::object();
  IntoJson(settings, object);
  if (!WriteFileAtomically(path_, Serialise(object))) return false;
  settings_ = settings;
  return true;
}

}  // namespace parlet
