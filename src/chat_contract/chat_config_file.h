#pragma once
// Parlet's config.json, as both programs read and write it: a JSON object whose
// "settings" object holds
//   "aiProvider"   string  "ollama" once Vantrel configured it
//   "ollamaModel"  string  the model to chat with (Vantrel writes it)
//   "temperature"  number, "systemPrompt" string, "numCtx" number (0: automatic),
//   "keepAlive"    string  (Parlet's own settings)
// and a top-level "version" (1). Every write keeps the members it does not know, sorts
// every object's members by name, indents by 4 spaces, ends with one line feed, replaces
// text that is not UTF-8, and goes through a temporary file renamed into place.
#include <string>
#include <string_view>

namespace vantrel {

struct ChatSettings {
  std::string ai_provider;
  std::string ollama_model;
  double temperature = 0.6;
  std::string system_prompt;
  int num_ctx = 0;  // 0: chosen by Parlet
  std::string keep_alive = "30m";
};

// ---- Parlet's side

enum class ChatConfigLoad {
  kCreated,    // there was none: the default file was written
  kLoaded,     // read from the file
  kDamaged,    // the file is not a JSON object: defaults in use, the file is left alone
  kUnwritable  // there was none and none could be written
};

// Reads the file into `settings` (members of the wrong type keep their defaults);
// writes the default file first when there is none.
ChatConfigLoad LoadOrCreateChatConfig(const std::string& path, ChatSettings& settings);

// Writes every setting over the file as it is on disk now (members another program wrote
// meanwhile stay). False when the file is damaged (it is never overwritten) or the write
// failed.
bool SaveChatSettings(const std::string& path, const ChatSettings& settings);

// ---- Vantrel's side

enum class ChatConfigWrite {
  kStrict,  // the provider is set; a non-empty model name always replaces the stored one
  kGentle,  // the provider is set; the model is set only where none is stored yet, and a
            // stored model that is not a string fails the write
};

enum class ChatConfigResult { kWritten, kMissing, kFailed };

// Applies the write to one file. kMissing when the file does not exist (nothing done);
// kFailed when it is not the expected JSON (a missing "settings" object included; the
// file is then left as it is) or cannot be written.
ChatConfigResult WriteChatConfig(const std::string& path, std::string_view model_name, ChatConfigWrite mode);

// settings.ollamaModel of the file; empty on every failure.
std::string ReadChatConfigModel(const std::string& path);

}  // namespace vantrel
