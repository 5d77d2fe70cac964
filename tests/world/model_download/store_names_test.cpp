// Names that become parts of store paths, manifests read for their blobs, and the
// ModelScope file names and template.
#include <gtest/gtest.h>

#include "download/modelscope_download.h"
#include "ollama/ollama_store.h"

namespace vantrel {
namespace {

// 64 lowercase hex characters, the length of a sha256 hex digest, used to build a digest that
// passes the check.
const std::string kHex(64, 'a');

// Only a single colon splits the reference: "a:b:c" stays whole with tag "latest", a reference
// without a colon also gets "latest", and ":7b" gives an empty model.
TEST(StoreNames, SplitModelReference) {
  struct Case {
    const char* reference;
    const char* model;
    const char* tag;
  } cases[] = {{"deepseek-r1:7b", "deepseek-r1", "7b"},
               {"nomic-embed-text", "nomic-embed-text", "latest"},
               {"a:b:c", "a:b:c", "latest"},
               {":7b", "", "7b"}};
  for (const auto& c : cases) {
    auto reference = SplitModelReference(c.reference);
    EXPECT_EQ(reference.model, c.model) << c.reference;
    EXPECT_EQ(reference.tag, c.tag) << c.reference;
  }
}

// Letters, digits, '.', '-' and '_' pass, including a leading '_'. Empty or dot-only names, a
// leading '.' or '-', slashes, backslashes, colons and spaces fail. A digest must be "sha256:"
// followed by exactly 64 lowercase hex characters, so 65 characters, uppercase hex, sha512 or a
// '-' separator fail. BlobFileName swaps the colon for '-' even when the hex is short.
TEST(StoreNames, OnlyPlainNamesAndFullDigestsPass) {
  for (const char* good : {"deepseek-r1", "1.5b", "latest", "registry.ollama.ai", "_x"})
    EXPECT_TRUE(IsSafeNamePart(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/..", "a\\b", "a:b", ".hidden", "-x", "a b"})
    EXPECT_FALSE(IsSafeNamePart(bad)) << bad;
  EXPECT_TRUE(IsValidDigest("sha256:" + kHex));
  for (const std::string& bad :
       std::vector<std::string>{"sha256:../../x", "sha256:" + kHex + "0", "sha256:" + std::string(64, 'A'),
                                "sha512:" + kHex, "sha256-" + kHex, ""})
    EXPECT_FALSE(IsValidDigest(bad)) << bad;
  EXPECT_EQ(BlobFileName("sha256:abc"), "sha256-abc");
}

// Both the empty digest and the missing digest still count as entries with digest "", so there are
// three entries and the total is 10 + 5 + 7 = 22. The whole manifest is refused for a path-like
// digest, a non-string digest, a negative size, a missing config or text that is not JSON.
TEST(StoreNames, ManifestBlobsCountEmptyDigestsAndRefuseBadOnes) {
  const std::string config = R"({"mediaType":"c","digest":"sha256:)" + kHex + R"(","size":10})";
  auto blobs =
      ReadManifestBlobs(R"({"config":)" + config + R"(,"layers":[{"digest":"","size":5},{"size":7}]})");
  ASSERT_TRUE(blobs);
  ASSERT_EQ(blobs->entries.size(), 3u);
  EXPECT_EQ(blobs->entries[0].digest, "sha256:" + kHex);
  EXPECT_EQ(blobs->entries[1].digest, "");
  EXPECT_EQ(blobs->expected_total, 22u);
  for (const std::string& bad : std::vector<std::string>{
           R"({"config":)" + config + R"(,"layers":[{"digest":"sha256:../../x","size":1}]})",
           R"({"config":)" + config + R"(,"layers":[{"digest":5}]})",
           R"({"config":)" + config + R"(,"layers":[{"size":-1}]})", std::string(R"({"layers":[]})"),
           std::string("not json")})
    EXPECT_FALSE(ReadManifestBlobs(bad)) << bad;
}

// The colon of name:tag becomes '-' in every derived name, and parts are numbered from 1. With a
// single part the placeholder carries no number: "{MODEL_PATH}" instead of "{MODEL_PATH1}". A
// model name containing ".." or '/' yields nothing.
TEST(StoreNames, ModelScopeFilesAndPlaceholders) {
  auto two = DeriveModelScopeFiles("/store", "deepseek-r1:7b", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->work_folder, "/store/modelscope");
  EXPECT_EQ(two->part_names,
            (std::vector<std::string>{"deepseek-r1-7b-partial1", "deepseek-r1-7b-partial2"}));
  EXPECT_EQ(two->placeholders, (std::vector<std::string>{"{MODEL_PATH1}", "{MODEL_PATH2}"}));
  EXPECT_EQ(two->description_file, "/store/modelscope/deepseek-r1-7b.template");
  auto one = DeriveModelScopeFiles("/store", "deepseek-r1:1.5b", 1);
  EXPECT_EQ(one->part_names, std::vector<std::string>{"deepseek-r1-1.5b-partial1"});
  EXPECT_EQ(one->placeholders, std::vector<std::string>{"{MODEL_PATH}"});
  EXPECT_FALSE(DeriveModelScopeFiles("/store", "../x:1b", 1));
  EXPECT_FALSE(DeriveModelScopeFiles("/store", "a/b:1b", 1));

  // Only the first occurrence of each placeholder is replaced; the second "{MODEL_PATH}" survives.
  // A template without the placeholder comes back unchanged.
  EXPECT_EQ(FillTemplate("FROM {MODEL_PATH}\n# {MODEL_PATH}\n", {"{MODEL_PATH}"}, {"/p1"}),
            "FROM /p1\n# {MODEL_PATH}\n");
  EXPECT_EQ(FillTemplate("FROM {MODEL_PATH1}\nFROM {MODEL_PATH2}\n", {"{MODEL_PATH1}", "{MODEL_PATH2}"},
                         {"/a", "/b"}),
            "FROM /a\nFROM /b\n");
  EXPECT_EQ(FillTemplate("no placeholder", {"{MODEL_PATH}"}, {"/p"}), "no placeholder");
}

}  // namespace
}  // namespace vantrel
