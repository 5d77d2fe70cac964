// Reading catalogue responses, the built-in catalogue and the cache.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/model_source.h"
#include "catalogue/model_catalogue.h"
#include "support/sandbox.h"
#include "support/test_services.h"

namespace {

using vantrel::ModelInfo;
using vantrel::ParseModelList;

// A complete record with the given name and extra members ("," first).
std::string Record(const std::string& name, const std::string& extra = "") {
  // Builds a record with every string member the parser expects. Extra members are appended before
  // the closing brace, so they must begin with a comma.
  return R"({"display_model_name":")" + name + R"(","ollama_model_name":"o-)" + name + R"(","model_name":")" +
         name +
         R"(","template":"","provider":"ollama","addition":"","display_recommend":"r","update_time":"2025-01-01")" +
         extra + "}";
}

// Wraps records in the success envelope: integer code 200, a message and a result array.
std::string Body(const std::string& records) {
  return R"({"code":200,"msg":"ok","result":[)" + records + "]}";
}

TEST(ParseModelList, RejectsBadEnvelopes) {
  const char* bad[] = {
      "",
      "not json",
      "[]",
      R"({"code":"200","result":[]})",
      R"({"code":201,"result":[]})",
      R"({"code":200.0,"result":[]})",
      R"({"code":200,"result":{}})",
      R"({"code":200})",
      R"({"result":[]})",
      R"({"code":200,"result":[]} trailing)",
  };
  // Each body is rejected: empty text, non-JSON, an array, a string, non-200 or floating code, a
  // non-array result, a missing code or result, and trailing text after the object.
  for (const char* body : bad) EXPECT_FALSE(ParseModelList(body)) << body;
  // An empty result array is still a valid list and gives an empty vector.
  auto empty = ParseModelList(R"({"code":200,"result":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ParseModelList, ReadsEveryMember) {
  auto models = ParseModelList(Body(Record(
      "m", R"(,"type":["llm","embedding",3],"model_size":404430190268,"cpu_core_num":8,"gpu_mem_gb":6,)"
           R"("ram_gb":16,"order":-2,"download_url":["u1","u2"],"download_methods":["kit"],)"
           R"("tags":[{"id":1,"type_id":2,"tag_name":"推荐","font_color":"#fff","background_color":"#000",)"
           R"("border_color":"#111","tag_order":3},"not a tag",{"tag_name":"轻量"}],"future":{"x":1})")));
  ASSERT_TRUE(models);
  ASSERT_EQ(models->size(), 1u);
  const ModelInfo& m = (*models)[0];
  EXPECT_EQ(m.display_model_name, "m");
  EXPECT_EQ(m.ollama_model_name, "o-m");
  // The number 3 in the type array is dropped, leaving only the strings.
  EXPECT_EQ(m.type, (std::vector<std::string>{"llm", "embedding"}));
  EXPECT_TRUE(m.IsEmbedding());
  // model_size holds values beyond 32 bits.
  EXPECT_EQ(m.model_size, 404430190268u);
  EXPECT_EQ(m.cpu_core_num, 8);
  EXPECT_EQ(m.gpu_mem_gb, 6);
  EXPECT_EQ(m.ram_gb, 16);
  EXPECT_EQ(m.order, -2);
  EXPECT_EQ(m.download_url, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_TRUE(m.HasDownloadMethod("kit"));
  // The string "not a tag" is skipped and the unknown "future" member is ignored, so two tags
  // remain.
  ASSERT_EQ(m.tags.size(), 2u);
  EXPECT_EQ(m.tags[0].tag_name, "推荐");
  EXPECT_EQ(m.tags[0].id, 1);
  EXPECT_EQ(m.tags[0].type_id, 2);
  EXPECT_EQ(m.tags[0].tag_order, 3);
  EXPECT_EQ(m.tags[0].border_color, "#111");
  EXPECT_EQ(m.tags[1].tag_name, "轻量");
  // A tag without tag_order reads it as 0.
  EXPECT_EQ(m.tags[1].tag_order, 0);
}

TEST(ParseModelList, OddRecordsAreSkippedOrReadAsZero) {
  std::string without_name = R"({"ollama_model_name":"x","model_name":"x","template":"","provider":"",)"
                             R"("addition":"","display_recommend":"","update_time":""})";
  auto models =
      ParseModelList(Body(Record("b", R"(,"order":1)") + ",5," + without_name + "," +
                          Record("a", R"(,"order":0)") + "," + R"({"display_model_name":7})" + ",null," +
                          Record("odd", R"(,"type":"embedding","tags":null,"cpu_core_num":4.5,)"
                                        R"("ram_gb":"8","model_size":-1,"gpu_mem_gb":4294967296,)"
                                        R"("download_url":"u")")));
  ASSERT_TRUE(models);
  // Of seven entries only three are kept: 5, null, the record without display_model_name and the
  // one whose name is a number are skipped.
  ASSERT_EQ(models->size(), 3u);
  EXPECT_EQ((*models)[0].model_name, "b");  // the server's order, not "order"
  EXPECT_EQ((*models)[1].model_name, "a");
  const ModelInfo& odd = (*models)[2];
  // A wrongly typed member reads as empty or zero rather than rejecting the record. This covers
  // type and download_url given as strings, null tags, a fractional core count, RAM as a string, a
  // negative size and a graphics memory too large for a 32-bit integer.
  EXPECT_TRUE(odd.type.empty());
  EXPECT_FALSE(odd.IsEmbedding());
  EXPECT_TRUE(odd.tags.empty());
  EXPECT_TRUE(odd.download_url.empty());
  EXPECT_EQ(odd.cpu_core_num, 0);
  EXPECT_EQ(odd.ram_gb, 0);
  EXPECT_EQ(odd.model_size, 0u);
  EXPECT_EQ(odd.gpu_mem_gb, 0);
  EXPECT_EQ((*models)[0].gpu_mem_gb, 0);  // missing reads as 0
}

TEST(EmbeddedCatalogue, OllamaListsTheDeepSeekTagsAndOneEmbeddingModel) {
  auto models = ParseModelList(vantrel::EmbeddedCatalogue("ollama"));
  ASSERT_TRUE(models);
  // The built-in Ollama list must give these eight names and sizes in this order, with the
  // embedding model last and the only one.
  std::vector<std::pair<std::string, uint64_t>> expected = {
      {"deepseek-r1:1.5b", 1117322768},   {"deepseek-r1:7b", 4683075271},
      {"deepseek-r1:8b", 4920738407},     {"deepseek-r1:14b", 8988112040},
      {"deepseek-r1:32b", 19851337809},   {"deepseek-r1:70b", 42520397704},
      {"deepseek-r1:671b", 404430190268}, {"nomic-embed-text:latest", 274302450},
  };
  ASSERT_EQ(models->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ModelInfo& m = (*models)[i];
    EXPECT_EQ(m.ollama_model_name, expected[i].first);
    EXPECT_EQ(m.model_size, expected[i].second) << m.ollama_model_name;
    EXPECT_EQ(m.provider, "ollama");
    EXPECT_TRUE(m.HasDownloadMethod("kit"));
    EXPECT_FALSE(m.tags.empty());
    EXPECT_EQ(m.IsEmbedding(), i == expected.size() - 1);
  }
  EXPECT_EQ((*models)[0].model_name, "deepseek-r1:1.5b");
  EXPECT_EQ((*models)[1].model_name, "deepseek-r1:7b");
}

TEST(EmbeddedCatalogue, ModelScopeListsResolvableGgufFilesWithATemplate) {
  auto models = ParseModelList(vantrel::EmbeddedCatalogue("modelscope"));
  ASSERT_TRUE(models);
  ASSERT_EQ(models->size(), 3u);
  // Each ModelScope URL must resolve a Q4_K_M GGUF file under the models path.
  const std::regex url(
      R"(https://www\.modelscope\.cn/models/[\w.-]+/[\w.-]+/resolve/master/[\w.-]+Q4_K_M\.gguf)");
  for (const ModelInfo& m : *models) {
    EXPECT_EQ(m.provider, "modelscope");
    ASSERT_EQ(m.download_url.size(), 1u);
    EXPECT_TRUE(std::regex_match(m.download_url[0], url)) << m.download_url[0];
    // The template must begin with the FROM {MODEL_PATH} line, which rfind from position 0 tests
    // as a prefix.
    EXPECT_EQ(m.template_text.rfind("FROM {MODEL_PATH}\n", 0), 0u);
    EXPECT_NE(m.template_text.find("PARAMETER stop \"<｜end▁of▁sentence｜>\""), std::string::npos);
    EXPECT_GT(m.model_size, 1000000000u);
  }
  EXPECT_EQ((*models)[0].model_name, "deepseek-r1:1.5b");
  EXPECT_EQ((*models)[1].model_name, "deepseek-r1:7b");
  // An unknown provider has no built-in catalogue text.
  EXPECT_TRUE(vantrel::EmbeddedCatalogue("other").empty());
}

class CatalogueCacheTest : public vantrel::testing::SandboxTest {};

TEST_F(CatalogueCacheTest, OnlyASuccessfulFetchReplacesTheCache) {
  vantrel::ModelCatalogue catalogue(vantrel::testing::TestProductServices(), {});
  // The test services give no api_base_url, so Fetch falls back to the built-in list.
  auto ollama = catalogue.Fetch("ollama");  // no api_base_url: the built-in list
  ASSERT_TRUE(ollama);
  EXPECT_EQ(catalogue.Models().size(), ollama->size());
  EXPECT_FALSE(catalogue.Fetch("unknown-provider"));
  // The failed fetch leaves the cached list as it was, while the modelscope fetch replaces it.
  EXPECT_EQ(catalogue.Models().size(), ollama->size());
  ASSERT_TRUE(catalogue.Fetch("modelscope"));
  EXPECT_EQ(catalogue.Models()[0].provider, "modelscope");
}

TEST_F(CatalogueCacheTest, ConcurrentFetchesAndSnapshotsSeeWholeLists) {
  vantrel::ModelCatalogue catalogue(vantrel::testing::TestProductServices(), {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &catalogue] {
      const std::string provider = t % 2 ? "ollama" : "modelscope";
      for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(catalogue.Fetch(provider));
        size_t size = catalogue.Models().size();
        // Sizes 3 and 8 are the whole ModelScope and Ollama lists. Any other size would mean a
        // snapshot saw a partly replaced cache.
        ASSERT_TRUE(size == 3 || size == 8) << size;
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST_F(CatalogueCacheTest, ProviderFollowsTheModelSourceSetting) {
  if (!vantrel::testing::SandboxMovesToolFolders()) GTEST_SKIP() << vantrel::testing::kFixedFoldersReason;
  EXPECT_EQ(vantrel::CatalogueProviderName(), "modelscope");  // no setting yet
  // Turning the setting off switches the provider from the modelscope default to ollama.
  ASSERT_TRUE(vantrel::SetModelSourceV2(false));
  EXPECT_EQ(vantrel::CatalogueProviderName(), "ollama");
}

}  // namespace
