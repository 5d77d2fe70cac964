// Parlet's config.json: written on the first start, read back, rewritten with every
// member it does not know, never overwritten when damaged, and in a shape Vantrel's own
// writer reads and writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat_contract/chat_config_file.h"
#include "parlet_config.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace parlet {
namespace {

using Json = nlohmann::json;

// Path lies under home()/cfg, matching the XDG_CONFIG_HOME set in the first test. Write takes the
// same file relative to the sandbox home.
class ConfigFileTest : public vantrel::testing::SandboxTest {
 protected:
  std::string Path() const { return home() + "/cfg/Parlet/config.json"; }
  std::string Text() const { return vantrel::platform::ReadWholeFile(Path()).value_or(""); }
  void Write(const std::string& text) { WriteFile("cfg/Parlet/config.json", text); }
};

TEST_F(ConfigFileTest, FirstStartWritesTheDefaultsThatVantrelFills) {
  // DefaultConfigPath follows XDG_CONFIG_HOME, which puts the config inside the sandbox.
  env_.Set("XDG_CONFIG_HOME", home() + "/cfg");
  EXPECT_EQ(DefaultConfigPath(), Path());
  ConfigFile config(DefaultConfigPath());
  EXPECT_EQ(config.Load(), ConfigState::kCreated);
  const Json written = Json::parse(Text());
  EXPECT_EQ(written["settings"]["aiProvider"], "");
  EXPECT_EQ(written["settings"]["ollamaModel"], "");
  EXPECT_EQ(written["settings"]["temperature"], 0.6);
  EXPECT_EQ(written["settings"]["keepAlive"], "30m");
  // The file must be exactly dump(4) plus a newline, with four-space indent, and no .tmp file may
  // remain after the write.
  EXPECT_EQ(Text(), written.dump(4) + "\n");
  EXPECT_FALSE(vantrel::platform::FileExists(Path() + ".tmp"));

  // Vantrel's first-run fill, then Parlet reads the model it set.
  EXPECT_EQ(vantrel::WriteChatConfig(Path(), "deepseek-r1:7b", vantrel::ChatConfigWrite::kGentle),
            vantrel::ChatConfigResult::kWritten);
  // A new ConfigFile reads back what WriteChatConfig wrote in kGentle mode: the provider becomes
  // "ollama" along with the model, and temperature keeps its default 0.6.
  ConfigFile again(Path());
  EXPECT_EQ(again.Load(), ConfigState::kLoaded);
  EXPECT_EQ(again.settings().ai_provider, "ollama");
  EXPECT_EQ(again.settings().ollama_model, "deepseek-r1:7b");
  EXPECT_EQ(again.settings().temperature, 0.6);
}

// Unknown members survive Save both at the top level (windowBounds, zz) and inside settings
// (theme). The fields ChatSettings knows are replaced by the saved values.
TEST_F(ConfigFileTest, SaveKeepsUnknownMembersAndWhatOthersWroteMeanwhile) {
  Write(R"({"windowBounds":{"width":900},"settings":{"aiProvider":"ollama",)"
        R"("ollamaModel":"deepseek-r1:1.5b","theme":"dark"},"zz":[1,2]})");
  ConfigFile config(Path());
  ASSERT_EQ(config.Load(), ConfigState::kLoaded);
  EXPECT_EQ(config.settings().ollama_model, "deepseek-r1:1.5b");
  // Vantrel switches the model while Parlet runs; Parlet then saves its settings.
  ASSERT_EQ(vantrel::WriteChatConfig(Path(), "deepseek-r1:8b", vantrel::ChatConfigWrite::kStrict),
            vantrel::ChatConfigResult::kWritten);
  ChatSettings changed = config.settings();
  changed.ollama_model = "deepseek-r1:8b";
  changed.temperature = 0.8;
  changed.system_prompt = "简洁回答";
  ASSERT_TRUE(config.Save(changed));
  const Json saved = Json::parse(Text());
  EXPECT_EQ(saved["windowBounds"]["width"], 900);
  EXPECT_EQ(saved["zz"], Json({1, 2}));
  EXPECT_EQ(saved["settings"]["theme"], "dark");
  EXPECT_EQ(saved["settings"]["ollamaModel"], "deepseek-r1:8b");
  EXPECT_EQ(saved["settings"]["temperature"], 0.8);
  EXPECT_EQ(saved["settings"]["systemPrompt"], "简洁回答");
  // ReadChatConfigModel, Vantrel's own reader, must read Parlet's saved file.
  EXPECT_EQ(vantrel::ReadChatConfigModel(Path()), "deepseek-r1:8b");
}

TEST_F(ConfigFileTest, DamagedFileIsLeftUntouched) {
  // The three inputs are a truncated object, a top-level array and an empty file. Each must load
  // as damaged with defaults, and Save must refuse, so the bytes on disk stay as they were.
  for (const std::string bad : {"{\"settings\": {", "[1, 2]", ""}) {
    SCOPED_TRACE(bad);
    Write(bad);
    ConfigFile config(Path());
    EXPECT_EQ(config.Load(), ConfigState::kDamaged);
    EXPECT_EQ(config.settings().temperature, 0.6);
    EXPECT_FALSE(config.Save(config.settings()));
    EXPECT_EQ(Text(), bad);
  }
}

TEST_F(ConfigFileTest, MembersOfTheWrongTypeFallBackToDefaults) {
  // Fallback is per member. The wrong-typed aiProvider and temperature take their defaults while
  // ollamaModel and numCtx still load, and the file as a whole counts as loaded.
  Write(R"({"settings":{"aiProvider":3,"ollamaModel":"m","temperature":"hot","numCtx":16384}})");
  ConfigFile config(Path());
  ASSERT_EQ(config.Load(), ConfigState::kLoaded);
  EXPECT_EQ(config.settings().ai_provider, "");
  EXPECT_EQ(config.settings().ollama_model, "m");
  EXPECT_EQ(config.settings().temperature, 0.6);
  EXPECT_EQ(config.settings().num_ctx, 16384);
}

}  // namespace
}  // namespace parlet
