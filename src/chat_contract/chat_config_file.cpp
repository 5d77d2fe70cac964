/*
 * Reads and writes the shared chat config file for both sides: the chat client loads, creates and
 * saves its settings, and the other side sets the provider and model. Every path starts with
 * ReadObject, which sorts the file into missing, damaged or a parsed object. Each write ends with
 * WriteObject, which creates parent folders and replaces the file atomically. FromJson and
 * IntoJson map between ChatSettings and the "settings" object and touch only the six known keys,
 * so other members survive a save. ApplyWrite edits the parsed tree in place for WriteChatConfig.
 */
#include "chat_contract/chat_config_file.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/files.h"

namespace vantrel {
namespace {

// std::map-backed json: every object serialises with its members in byte order.
using Json = nlohmann::json;

constexpr int kFormatVersion = 1;
constexpr const char* kSettings = "settings";
constexpr const char* kProvider = "aiProvider";
constexpr const char* kModel = "ollamaModel";
constexpr const char* kTemperature = "temperature";
constexpr const char* kSystemPrompt = "systemPrompt";
constexpr const char* kNumCtx = "numCtx";
constexpr const char* kKeepAlive = "keepAlive";

// Missing is kept apart from damaged, so a missing file can be created while an existing
// unreadable or non-object file is never overwritten.
enum class Read { kMissing, kDamaged, kObject };

Read ReadObject(const std::string& path, Json& object) {
  if (!platform::FileExists(path)) return Read::kMissing;
  const std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) return Read::kDamaged;
  object = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // A discarded parse, an array or a scalar all count as damaged.
  return object.is_object() ? Read::kObject : Read::kDamaged;
}

bool WriteObject(const std::string& path, const Json& object) {
  // A bare file name has no folder to create, and slash > 0 skips "/name", whose parent is the
  // root; the result of CreateDirectories is ignored, so a missing folder shows up as a failed
  // write.
  if (const size_t slash = path.find_last_of("/\\"); slash != std::string::npos && slash > 0) {
    platform::CreateDirectories(path.substr(0, slash));
  }
  return platform::WriteFileAtomic(path, object.dump(4, ' ', false, Json::error_handler_t::replace) + "\n");
}

template <typename T>
void Take(const Json& settings, const char* key, T& value) {
  const auto it = settings.find(key);
  if (it == settings.end()) return;
  // A value of the wrong JSON type leaves the field at its default, e.g. "temperature": "hot"
  // keeps 0.6; any JSON number converts to T, so a numCtx of 4096.0 becomes 4096.
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) value = it->get<std::string>();
  } else {
    if (it->is_number()) value = it->get<T>();
  }
}

ChatSettings FromJson(const Json& object) {
  ChatSettings settings;
  const auto it = object.find(kSettings);
  if (it == object.end() || !it->is_object()) return settings;
  Take(*it, kProvider, settings.ai_provider);
  Take(*it, kModel, settings.ollama_model);
  Take(*it, kTemperature, settings.temperature);
  Take(*it, kSystemPrompt, settings.system_prompt);
  Take(*it, kNumCtx, settings.num_ctx);
  Take(*it, kKeepAlive, settings.keep_alive);
  return settings;
}

void IntoJson(const ChatSettings& settings, Json& object) {
  // operator[] creates a null member when it is absent; a "settings" that is a null, string or
  // array is replaced by an empty object before being written into.
  if (!object[kSettings].is_object()) object[kSettings] = Json::object();
  Json& target = object[kSettings];
  target[kProvider] = settings.ai_provider;
  target[kModel] = settings.ollama_model;
  target[kTemperature] = settings.temperature;
  target[kSystemPrompt] = settings.system_prompt;
  target[kNumCtx] = settings.num_ctx;
  target[kKeepAlive] = settings.keep_alive;
}

// Called only after ReadObject returned kObject, so document is an object and find needs no type
// check.
bool ApplyWrite(Json& document, std::string_view model_name, ChatConfigWrite mode) {
  // A file without a "settings" object is the client's own shape, not ours to change.
  auto found = document.find(kSettings);
  if (found == document.end() || !found->is_object()) return false;
  Json& settings = *found;
  settings[kProvider] = "ollama";
  if (mode == ChatConfigWrite::kStrict) {
    if (!model_name.empty()) settings[kModel] = model_name;
    return true;
  }
  auto stored = settings.find(kModel);
  if (stored == settings.end() || !stored->is_string()) return false;
  if (!model_name.empty() && stored->get_ref<const std::string&>().empty()) *stored = model_name;
  return true;
}

}  // namespace

ChatConfigLoad LoadOrCreateChatConfig(const std::string& path, ChatSettings& settings) {
  Json object;
  switch (ReadObject(path, object)) {
    case Read::kObject:
      settings = FromJson(object);
      return ChatConfigLoad::kLoaded;
    case Read::kDamaged:
      settings = ChatSettings();
      return ChatConfigLoad::kDamaged;
    case Read::kMissing:
      break;
  }
  settings = ChatSettings();
  // Only a created file gets the top-level version; a file written by SaveChatSettings keeps
  // whatever version member it already had.
  Json fresh = {{"version", kFormatVersion}};
  IntoJson(settings, fresh);
  return WriteObject(path, fresh) ? ChatConfigLoad::kCreated : ChatConfigLoad::kUnwritable;
}

bool SaveChatSettings(const std::string& path, const ChatSettings& settings) {
  Json object = Json::object();
  // On kMissing ReadObject returns before assigning, so object stays the empty object set above
  // and the save creates the file; a damaged file is never overwritten.
  if (ReadObject(path, object) == Read::kDamaged) return false;
  if (!object.is_object()) object = Json::object();
  IntoJson(settings, object);
  return WriteObject(path, object);
}

ChatConfigResult WriteChatConfig(const std::string& path, std::string_view model_name, ChatConfigWrite mode) {
  Json document;
  switch (ReadObject(path, document)) {
    case Read::kMissing:
      return ChatConfigResult::kMissing;
    case Read::kDamaged:
      return ChatConfigResult::kFailed;
    case Read::kObject:
      break;
  }
  // A file that parses but has no "settings" object fails here and is left untouched.
  if (!ApplyWrite(document, model_name, mode)) return ChatConfigResult::kFailed;
  return WriteObject(path, document) ? ChatConfigResult::kWritten : ChatConfigResult::kFailed;
}

std::string ReadChatConfigModel(const std::string& path) {
  Json document;
  // Missing file, damaged file, absent settings or a non-string model all give an empty string.
  if (ReadObject(path, document) != Read::kObject) return {};
  std::string model;
  const auto settings = document.find(kSettings);
  if (settings != document.end() && settings->is_object()) Take(*settings, kModel, model);
  return model;
}

}  // namespace vantrel
