/*
 * Tests WriteChatConfig and ReadChatConfigModel on a JSON config file. A successful write sets
 * settings.aiProvider to "ollama". A strict write also sets ollamaModel, while a gentle one fills
 * it only when it is an empty string. The whole file is then written back with four-space
 * indentation, members sorted by name, UTF-8 text kept and a final newline. A failed write and a
 * missing file both leave the file byte for byte as it was, and reading gives the model name or an
 * empty string.
 */
#include "chat_contract/chat_config_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

using testing::SandboxTest;

class ChatConfigTest : public SandboxTest {};

struct WriteCase {
  const char* name;
  const char* before;
  const char* model;
  ChatConfigWrite mode;
  ChatConfigResult result;
  const char* after;  // nullptr: the file is unchanged
};

TEST_F(ChatConfigTest, WritesFollowTheirRule) {
  // Gentle mode needs an existing string ollamaModel. Both modes need a settings object, and a
  // non-empty name is needed for the model to change.
  const WriteCase cases[] = {
      {"strict replaces a stored model", R"({"settings":{"ollamaModel":"old","aiProvider":"x"}})",
       "deepseek-r1:7b", ChatConfigWrite::kStrict, ChatConfigResult::kWritten,
       "{\n    \"settings\": {\n        \"aiProvider\": \"ollama\",\n"
       "        \"ollamaModel\": \"deepseek-r1:7b\"\n    }\n}\n"},
      {"gentle keeps a stored model", R"({"settings":{"ollamaModel":"old"}})", "new",
       ChatConfigWrite::kGentle, ChatConfigResult::kWritten,
       "{\n    \"settings\": {\n        \"aiProvider\": \"ollama\",\n"
       "        \"ollamaModel\": \"old\"\n    }\n}\n"},
      {"gentle fills an empty model", R"({"settings":{"ollamaModel":""}})", "new", ChatConfigWrite::kGentle,
       ChatConfigResult::kWritten,
       "{\n    \"settings\": {\n        \"aiProvider\": \"ollama\",\n"
       "        \"ollamaModel\": \"new\"\n    }\n}\n"},
      {"an empty name changes only the provider", R"({"settings":{"ollamaModel":"old"}})", "",
       ChatConfigWrite::kStrict, ChatConfigResult::kWritten,
       "{\n    \"settings\": {\n        \"aiProvider\": \"ollama\",\n"
       "        \"ollamaModel\": \"old\"\n    }\n}\n"},
      {"other members kept and sorted, UTF-8 kept",
       R"({"z":[1,{"b":2,"a":"模型"}],"settings":{"theme":"dark","ollamaModel":""},"A":true})", "m",
       ChatConfigWrite::kStrict, ChatConfigResult::kWritten,
       "{\n    \"A\": true,\n    \"settings\": {\n        \"aiProvider\": \"ollama\",\n"
       "        \"ollamaModel\": \"m\",\n        \"theme\": \"dark\"\n    },\n"
       "    \"z\": [\n        1,\n        {\n            \"a\": \"模型\",\n"
       "            \"b\": 2\n        }\n    ]\n}\n"},
      {"gentle fails without a stored model", R"({"settings":{}})", "m", ChatConfigWrite::kGentle,
       ChatConfigResult::kFailed, nullptr},
      {"gentle fails on a model that is no string", R"({"settings":{"ollamaModel":3}})", "m",
       ChatConfigWrite::kGentle, ChatConfigResult::kFailed, nullptr},
      {"settings of the wrong type", R"({"settings":"x"})", "m", ChatConfigWrite::kStrict,
       ChatConfigResult::kFailed, nullptr},
      {"strict fails without settings, the file untouched", R"({"theme":"dark"})", "m",
       ChatConfigWrite::kStrict, ChatConfigResult::kFailed, nullptr},
      {"gentle fails without settings", R"({"theme":"dark"})", "m", ChatConfigWrite::kGentle,
       ChatConfigResult::kFailed, nullptr},
      {"not JSON", "{\"settings\":", "m", ChatConfigWrite::kStrict, ChatConfigResult::kFailed, nullptr},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own starting text to the same path, so no case sees another's result.
    const std::string path = WriteFile("Parlet/config.json", c.before);
    EXPECT_EQ(WriteChatConfig(path, c.model, c.mode), c.result);
    // Compares the raw bytes, so indentation, member order and the final newline all count.
    EXPECT_EQ(*platform::ReadWholeFile(path), c.after ? c.after : c.before);
  }
}

TEST_F(ChatConfigTest, MissingFileIsLeftAlone) {
  const std::string path = home() + "/Parlet/config.json";
  // A missing file gives kMissing and is not created.
  EXPECT_EQ(WriteChatConfig(path, "m", ChatConfigWrite::kStrict), ChatConfigResult::kMissing);
  EXPECT_FALSE(platform::FileExists(path));
  EXPECT_EQ(ReadChatConfigModel(path), "");
}

TEST_F(ChatConfigTest, ReadsTheModelOrNothing) {
  EXPECT_EQ(ReadChatConfigModel(WriteFile("a.json", R"({"settings":{"ollamaModel":"x:1b"}})")), "x:1b");
  // A non-string model, a top level that is not an object and text that is not JSON all read as an
  // empty name.
  EXPECT_EQ(ReadChatConfigModel(WriteFile("b.json", R"({"settings":{"ollamaModel":1}})")), "");
  EXPECT_EQ(ReadChatConfigModel(WriteFile("c.json", R"([])")), "");
  EXPECT_EQ(ReadChatConfigModel(WriteFile("d.json", "nonsense")), "");
}

}  // namespace
}  // namespace vantrel
