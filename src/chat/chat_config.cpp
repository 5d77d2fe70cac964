/*
 * Rewrites the chat client's JSON config so that its "settings" object names the ollama provider
 * and, depending on the mode, the model; it can also read that model back. WriteChatConfig checks
 * that the file exists, reads it, and parses it without exceptions. ApplyWrite then edits the
 * parsed tree in place, and the result is dumped with a 4-space indent and written atomically. Any
 * failing step returns kFailed before anything is written. ReadChatConfigModel walks the same path
 * without writing and returns an empty string on any mismatch.
 */
#include "chat/chat_config.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace vantrel {
namespace {

// std::map-backed json: every object serialises with its members in byte order.
using Json = nlohmann::json;

bool ApplyWrite(Json& document, std::string_view model_name, ChatConfigWrite mode) {
  // A file without a "settings" object is the client's own shape, not ours to change.
  if (!document.is_object()) return false;
  auto found = document.find("settings");
  if (found == document.end() || !found->is_object()) return false;
  Json& settings = *found;
  settings["aiProvider"] = "ollama";
  if (mode == ChatConfigWrite::kStrict) {
    if (!model_name.empty()) settings["ollamaModel"] = model_name;
    return true;
  }
  // In kGentle mode a missing or non-string ollamaModel fails the write even though aiProvider was
  // already set in the tree; the caller discards that tree, so nothing reaches disk.
  auto stored = settings.find("ollamaModel");
  if (stored == settings.end() || !stored->is_string()) return false;
  // Only an empty stored model is filled: a stored "llama" with model_name "qwen" stays "llama".
  if (!model_name.empty() && stored->get_ref<const std::string&>().empty()) {
    *stored = model_name;
  }
  return true;
}

}  // namespace

ChatConfigResult WriteChatConfig(const std::string& path, std::string_view model_name, ChatConfigWrite mode) {
  if (!platform::FileExists(path)) return ChatConfigResult::kMissing;
  std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) return ChatConfigResult::kFailed;
  // With exceptions off, malformed text yields a discarded value instead of throwing, which the
  // next line checks.
  Json document = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !ApplyWrite(document, model_name, mode)) {
    return ChatConfigResult::kFailed;
  }
  // error_handler_t::replace substitutes invalid UTF-8 in strings during the dump instead of
  // throwing.
  std::string out = document.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
  return platform::WriteFileAtomic(path, out) ? ChatConfigResult::kWritten : ChatConfigResult::kFailed;
}

std::string ReadChatConfigModel(const std::string& path) {
  std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) return {};
  Json document = Json::parse(*text, nullptr, false);
  if (!document.is_object()) return {};
  auto settings = document.find("settings");
  if (settings == document.end() || !settings->is_object()) return {};
  auto model = settings->find("ollamaModel");
  if (model == settings->end() || !model->is_string()) return {};
  return model->get<std::string>();
}

}  // namespace vantrel
