// What Parlet sends to Ollama and how it reads the model list and errors.
#include <gtest/gtest.h>

#include <tuple>

#include "ollama_api.h"

namespace parlet {
namespace {

using Json = nlohmann::json;

TEST(OllamaApi, ChatRequestCarriesNoEarlierReasoningAndTheR1Options) {
  ChatSettings settings;
  // ContextForMemory(0) gives 8192, the num_ctx checked below; the final true asks for thinking.
  const Json body = BuildChatRequest("deepseek-r1:7b", {{"user", "a"}, {"assistant", "b"}, {"user", "c"}},
                                     settings, ContextForMemory(0), true);
  EXPECT_EQ(body["model"], "deepseek-r1:7b");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["think"], true);
  EXPECT_EQ(body["keep_alive"], "30m");
  EXPECT_EQ(body["options"]["temperature"], 0.6);
  EXPECT_EQ(body["options"]["num_ctx"], 8192);
  ASSERT_EQ(body["messages"].size(), 3u);
  // Earlier turns carry only role and content: no reasoning is sent back to the model.
  EXPECT_EQ(body["messages"][1], Json({{"role", "assistant"}, {"content", "b"}}));

  settings.system_prompt = "简洁";
  // false omits the "think" key entirely instead of sending false; the system prompt goes first,
  // and the given context passes straight through.
  const Json with_system = BuildChatRequest("m", {{"user", "a"}}, settings, 16384, false);
  EXPECT_FALSE(with_system.contains("think"));
  EXPECT_EQ(with_system["messages"][0], Json({{"role", "system"}, {"content", "简洁"}}));
  EXPECT_EQ(with_system["options"]["num_ctx"], 16384);
}

TEST(OllamaApi, ContextGrowsWithMemory) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Steps by total memory: 0 and 8 GiB give 8192, 16 GiB gives 16384, 64 GiB gives 32768.
  EXPECT_EQ(ContextForMemory(0), 8192);
  EXPECT_EQ(ContextForMemory(8 * kGiB), 8192);
  EXPECT_EQ(ContextForMemory(16 * kGiB), 16384);
  EXPECT_EQ(ContextForMemory(64 * kGiB), 32768);
}

TEST(OllamaApi, ContextFitsTheFreeMemoryBesideTheModel) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    const char* name;
    uint64_t model, available, total;
    int context;
  };
  // Arguments are model size, free memory and total memory. The total caps the context as
  // ContextForMemory does, and a known model size shrinks it to what fits beside the model: 6 GiB
  // free less 4683 MiB leaves about 1.4 GiB, giving 4096; 5900 MiB free leaves about 1.2 GiB,
  // giving 2048; a model larger than the free memory still gets 2048.
  const Case cases[] = {
      {"nothing known: by the total", 0, 0, 16 * kGiB, 16384},
      {"7B with plenty free: capped by the total", 4683 * kMiB, 40 * kGiB, 64 * kGiB, 32768},
      {"7B on 16 GiB with 8 free", 4683 * kMiB, 8 * kGiB, 16 * kGiB, 16384},
      {"7B with 6 GiB free", 4683 * kMiB, 6 * kGiB, 16 * kGiB, 4096},
      {"7B with barely room", 4683 * kMiB, 5900 * kMiB, 16 * kGiB, 2048},
      {"32B with too little free", 20 * kGiB, 12 * kGiB, 32 * kGiB, 2048},
      {"1.5B on 8 GiB with 3 free", 1100 * kMiB, 3 * kGiB, 8 * kGiB, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(ContextFor(c.model, c.available, c.total), c.context) << c.name;
}

TEST(OllamaApi, APromptIsCutWhenItOutgrewItsContext) {
  // Arguments are the prompt size Ollama reported, the text's size and the context; 1000 of 8192
  // is plainly not cut.
  EXPECT_FALSE(PromptWasCut(1000, 3000, 8192));
  EXPECT_TRUE(PromptWasCut(8000, 3000, 8192));      // Ollama read (nearly) the whole context
  EXPECT_TRUE(PromptWasCut(4096, 3 * 9000, 8192));  // the text alone is larger: it was halved
  EXPECT_FALSE(PromptWasCut(8000, 3000, 0));        // unknown context
}

TEST(OllamaApi, ModelListHidesEmbeddingModels) {
  const Json tags = Json::parse(R"({"models":[
    {"name":"deepseek-r1:7b","details":{"family":"qwen2"}},
    {"name":"nomic-embed-text:latest","details":{"family":"nomic-bert"}},
    {"name":"bge-m3:latest","details":{"family":"bert","families":["bert"]}},
    {"model":"llama3:8b"},
    {"details":{}}]})");
  // Entries whose family is BERT-like are dropped; "model" stands in when "name" is absent; an
  // entry with neither is skipped.
  EXPECT_EQ(ChatModels(tags), (std::vector<std::string>{"deepseek-r1:7b", "llama3:8b"}));
  EXPECT_TRUE(ChatModels(Json::object()).empty());
  const Json sized = Json::parse(R"({"models":[{"name":"a:1b","size":1100000000},{"name":"b","size":"x"}]})");
  // A size that is not a number drops that model from the map.
  EXPECT_EQ(ModelSizes(sized), (std::map<std::string, uint64_t>{{"a:1b", 1100000000}}));
  // Thinking is read from the "capabilities" list; a missing list means no thinking.
  EXPECT_TRUE(ModelThinks(Json::parse(R"({"capabilities":["completion","thinking"]})")));
  EXPECT_FALSE(ModelThinks(Json::parse(R"({"capabilities":["completion"]})")));
  EXPECT_FALSE(ModelThinks(Json::object()));
}

TEST(OllamaApi, PlacementOfTheLoadedModel) {
  const Json ps = Json::parse(R"({"models":[
      {"name":"a:1","model":"a:1","size":1000,"size_vram":1000},
      {"name":"b:1","model":"b:1","size":1000,"size_vram":0},
      {"name":"c:1","model":"c:1","size":1000,"size_vram":430},
      {"name":"d:1","model":"d:1","size":100000,"size_vram":1},
      {"name":"e:1","model":"e:1","size":1000,"size_vram":2000}]})");
  // The share on the GPU is size_vram over size: 430/1000 gives 43%, and 1/100000 still shows as
  // 1%. VRAM larger than the size, or a model not loaded, gives an empty placement.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a:1", "GPU"},          {"b:1", "CPU"}, {"c:1", "GPU 43% + CPU"},
      {"d:1", "GPU 1% + CPU"}, {"e:1", ""},    {"x:1", ""}};
  for (const auto& [model, placement] : cases) EXPECT_EQ(PlacementOfModel(ps, model), placement) << model;
  // A null models list gives an empty placement.
  EXPECT_EQ(PlacementOfModel(Json::parse(R"({"models":null})"), "a:1"), "");
}

TEST(OllamaApi, ErrorsAreClassified) {
  // "not found" text means a missing model whatever the status; status 0 with no text means
  // unreachable, and with text means the connection was cut; a 200 carrying an error text counts
  // as a server failure.
  const std::vector<std::tuple<int, std::string, ChatFailure>> cases = {
      {404, "model \"x\" not found, try pulling it first", ChatFailure::kModelMissing},
      {500, "model 'x' not found", ChatFailure::kModelMissing},
      {0, "", ChatFailure::kUnreachable},
      {0, "Connection closed", ChatFailure::kCutOff},
      {500, "model requires more system memory (5.5 GiB) than is available", ChatFailure::kMemory},
      {500, "boom", ChatFailure::kServer},
      {200, "an error was encountered while running the model", ChatFailure::kServer},
  };
  for (const auto& [status, text, kind] : cases) {
    EXPECT_EQ(ClassifyChatError(status, text), kind) << status << " " << text;
  }
}

}  // namespace
}  // namespace parlet
