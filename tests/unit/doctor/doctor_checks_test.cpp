// The health checks that read files: a model store's manifests against their blobs,
// the settings file and the key store; and the version in Ollama's own words.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/model_source.h"
#include "download/file_digest.h"
#include "flows/doctor.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

class ModelStoreTest : public testing::SandboxTest {
 protected:
  std::string store() const { return home() + "/models"; }

  // A blob with this content in the store; its digest.
  std::string Blob(const std::string& content) {
    const std::string scratch = WriteFile("scratch", content);
    const std::string digest = "sha256:" + *Sha256OfFile(scratch);
    WriteFile("models/blobs/sha256-" + digest.substr(7), content);
    return digest;
  }
  // A manifest naming the blobs (config first) with their sizes.
  void Manifest(const std::string& model, const std::string& tag,
                const std::vector<std::pair<std::string, uint64_t>>& blobs) {
    nlohmann::json manifest = {{"schemaVersion", 2}, {"layers", nlohmann::json::array()}};
    for (size_t i = 0; i < blobs.size(); ++i) {
      const nlohmann::json entry = {{"digest", blobs[i].first}, {"size", blobs[i].second}};
      if (i == 0)
        manifest["config"] = entry;
      else
        manifest["layers"].push_back(entry);
    }
    WriteFile("models/manifests/registry.ollama.ai/library/" + model + "/" + tag, manifest.dump());
  }
};

TEST_F(ModelStoreTest, EachModelIsCheckedAgainstItsBlobs) {
  const std::string config = Blob("{}");
  const std::string weights = Blob("weights of the model");
  const std::string shared_config = config;  // two models may share a blob
  Manifest("deepseek-r1", "7b", {{config, 2}, {weights, 20}});
  Manifest("deepseek-r1", "1.5b", {{shared_config, 2}, {Blob("small weights"), 13}});
  Manifest("missing", "1b", {{config, 2}, {"sha256:" + std::string(64, 'a'), 5}});
  const std::string short_blob = Blob("short");
  Manifest("short", "1b", {{config, 2}, {short_blob, 99}});
  // Same length, other bytes: only the digest tells.
  const std::string changed = Blob("original bytes!");
  platform::WriteFileAtomic(store() + "/blobs/sha256-" + changed.substr(7), "altered bytes!!");
  Manifest("changed", "1b", {{config, 2}, {changed, 15}});
  WriteFile("models/manifests/registry.ollama.ai/library/broken/1b", "{not a manifest");
  WriteFile("models/manifests/registry.ollama.ai/library/evil/1b",
            R"({"config":{"digest":"sha256:../../etc/passwd","size":1},"layers":[]})");
  WriteFile("models/manifests/other.host/someone/custom/latest",
            nlohmann::json{{"config", {{"digest", config}, {"size", 2}}}, {"layers", nlohmann::json::array()}}
                .dump());

  const std::vector<DoctorResult> results = CheckModelFiles(store());
  const struct {
    std::string model;
    DoctorFinding finding;
    std::string detail;
  } expected[] = {
      {"broken:1b", DoctorFinding::kManifestUnreadable,
       store() + "/manifests/registry.ollama.ai/library/broken/1b"},
      {"changed:1b", DoctorFinding::kBlobDigestWrong, changed},
      {"deepseek-r1:1.5b", DoctorFinding::kOk, "2"},
      {"deepseek-r1:7b", DoctorFinding::kOk, "2"},
      {"evil:1b", DoctorFinding::kManifestUnreadable,
       store() + "/manifests/registry.ollama.ai/library/evil/1b"},
      {"missing:1b", DoctorFinding::kBlobMissing, "sha256:" + std::string(64, 'a')},
      {"other.host/someone/custom:latest", DoctorFinding::kOk, "1"},
      {"short:1b", DoctorFinding::kBlobSizeWrong, short_blob},
  };
  ASSERT_EQ(results.size(), std::size(expected));
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(expected[i].model);
    EXPECT_EQ(results[i].check, DoctorCheck::kModelFiles);
    EXPECT_EQ(results[i].subject, expected[i].model);
    EXPECT_EQ(results[i].finding, expected[i].finding);
    EXPECT_EQ(results[i].passed, expected[i].finding == DoctorFinding::kOk);
    // Compared as paths: a manifest's path is the system's (back slashes under Windows).
    EXPECT_EQ(std::filesystem::path(results[i].detail), std::filesystem::path(expected[i].detail));
  }
  EXPECT_EQ(results[3].bytes, 22u);
}

TEST_F(ModelStoreTest, AnEmptyStoreFailsAndACancelStops) {
  platform::CreateDirectories(store() + "/blobs");
  const std::vector<DoctorResult> empty = CheckModelFiles(store());
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].finding, DoctorFinding::kNoModels);
  EXPECT_FALSE(empty[0].passed);

  Manifest("a", "1", {{Blob("a"), 1}});
  Manifest("b", "1", {{Blob("b"), 1}});
  int asked = 0;
  // Stopped before the first model's digest: nothing is reported as checked.
  EXPECT_TRUE(CheckModelFiles(store(), [&] { return ++asked > 1; }).empty());

  EXPECT_EQ(CheckModelStore("").finding, DoctorFinding::kStoreUnset);
  EXPECT_EQ(CheckModelStore(home() + "/nowhere").finding, DoctorFinding::kStoreMissing);
  const DoctorResult there = CheckModelStore(store());
  EXPECT_GT(there.bytes, 0u);
  EXPECT_EQ(there.subject, store());
}

class SettingsCheckTest : public testing::SandboxTest {};

TEST_F(SettingsCheckTest, TheSettingsFileMustBeAnInitialisationFile) {
  const struct {
    const char* name;
    std::optional<std::string> content;
    DoctorFinding finding;
  } cases[] = {
      {"missing", std::nullopt, DoctorFinding::kFileMissing},
      {"written by the tool", std::string("\xFF\xFE[\0A\0p\0p\0]\0", 10), DoctorFinding::kOk},
      {"empty", std::string(), DoctorFinding::kFileDamaged},
      {"plain text", std::string("[App]\n"), DoctorFinding::kFileDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home() + "/settings/" + c.name + ".ini";
    if (c.content) WriteFile(std::string("settings/") + c.name + ".ini", *c.content);
    const DoctorResult result = CheckSettingsFile(path);
    EXPECT_EQ(result.finding, c.finding);
    EXPECT_EQ(result.subject, path);
  }
  // A folder where the file should be cannot be read as one.
  platform::CreateDirectories(home() + "/settings/folder.ini");
  EXPECT_EQ(CheckSettingsFile(home() + "/settings/folder.ini").finding, DoctorFinding::kFileUnreadable);
}

TEST_F(SettingsCheckTest, TheKeyStoreIsReadableUnlessDamaged) {
  if (!testing::SandboxMovesToolFolders()) GTEST_SKIP() << testing::kFixedFoldersReason;
  EXPECT_TRUE(CheckKeyStore().passed);  // nothing written yet
  ASSERT_TRUE(SetModelSourceV2(false));
  DoctorResult written = CheckKeyStore();
  EXPECT_TRUE(written.passed);
  EXPECT_EQ(written.subject, platform::RegistryStore::Default().file());
  platform::WriteFileAtomic(written.subject, "{ half a store");
  const DoctorResult damaged = CheckKeyStore();
  EXPECT_FALSE(damaged.passed);
  EXPECT_EQ(damaged.finding, DoctorFinding::kFileDamaged);
}

// The proxy check without asking the network: which rules are in effect, and whether
// the address that Vantrel and Parlet reach Ollama at would go through the proxy.
TEST_F(SettingsCheckTest, TheProxyCheckNamesTheRulesAndWhereOllamaIs) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    env_.Unset(name);
  struct Case {
    const char* name;
    const char* ini;
    const char* ollama_host;
    DoctorFinding finding;
  } cases[] = {
      {"direct", "[services]\n", "127.0.0.1:11434", DoctorFinding::kProxyDirect},
      {"proxy, Ollama on loopback", "[services]\nproxy=http://u:secret@p.example:3128\n", "127.0.0.1:11434",
       DoctorFinding::kOk},
      {"proxy, Ollama on another host", "[services]\nproxy=http://p.example:3128\n", "gpu-box.lan:11434",
       DoctorFinding::kProxyCatchesOllama},
      {"proxy, no_proxy names Ollama's host", "[services]\nproxy=http://p.example:3128\nno_proxy=.lan\n",
       "gpu-box.lan:11434", DoctorFinding::kOk},
  };
  for (const Case& c : cases) {
    UseServicesConfig(c.ini);
    env_.Set("OLLAMA_HOST", c.ollama_host);
    const DoctorResult result = CheckProxy(false);
    EXPECT_EQ(result.finding, c.finding) << c.name;
    EXPECT_EQ(result.passed, c.finding != DoctorFinding::kProxyCatchesOllama) << c.name;
    EXPECT_EQ(result.subject.find("secret"), std::string::npos) << c.name;
  }
}

TEST(OllamaVersion, IsReadFromItsOwnWords) {
  EXPECT_EQ(VersionFromOllamaOutput("ollama version is 0.5.7\n"), "0.5.7");
  EXPECT_EQ(VersionFromOllamaOutput("Warning: could not connect to a running Ollama instance\n"
                                    "Warning: client version is 0.12.3\n"),
            "0.12.3");
  EXPECT_EQ(VersionFromOllamaOutput("ollama version is 0.32.15\r\n"), "0.32.15");
  EXPECT_EQ(VersionFromOllamaOutput("Error: unknown flag: --version\n"), "");
  EXPECT_EQ(VersionFromOllamaOutput(""), "");
}

}  // namespace
}  // namespace vantrel
