#pragma once
// The chat client's configuration files: a JSON object whose "settings" object holds
// "aiProvider" and "ollamaModel". A rewrite keeps every other member, sorts every
// object's members by name, indents by 4 spaces, ends with one line feed, and goes
// through a temporary file renamed into place.
#include <string>
#include <string_view>

namespace vantrel {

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
