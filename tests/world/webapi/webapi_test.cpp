// The catalogue request, usage reports and "vantrel-cli models" against the web API
// stand-in (webapi_standin.py) on loopback.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/model_source.h"
#include "catalogue/model_catalogue.h"
#include "net/http_client.h"
#include "net/product_services.h"
#include "net/reporter.h"
#include "net/usage_report.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"
#include "support/silent_server.h"
#include "support/test_services.h"

extern char** environ;

namespace {

using nlohmann::json;
using vantrel::testing::BinaryDir;
using vantrel::testing::RunProgram;
using vantrel::testing::SourceDir;
using vantrel::testing::TempDir;

constexpr const char* kSignKey = "StandInKey0123456789abcdefgh";

// The stand-in as a child process, stopped when the object goes.
class WebApiStandIn {
 public:
  WebApiStandIn() {
    std::string port_file = dir_ / "port";
    std::vector<std::string> argv = {"python3",         SourceDir() + "/tests/world/webapi/webapi_standin.py",
                                     "--port-file",     port_file,
                                     "--sign-key",      kSignKey,
                                     "--catalogue-dir", SourceDir() + "/resources/catalogue"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // posix_spawnp looks python3 up on PATH. If the spawn fails, pid_ is -1, the wait loop below
    // is skipped and the constructor throws.
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    // Up to 200 tries, 50 ms apart (about 10 s), for the port file to hold a number; a missing or
    // empty file leaves port_ at 0 and the loop tries again.
    for (int i = 0; i < 200 && pid_ > 0 && port_ == 0; ++i) {
      std::ifstream(port_file) >> port_;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Without a port the fixture fails before any test step runs.
    if (port_ == 0) throw std::runtime_error("the web API stand-in did not start");
  }
  ~WebApiStandIn() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  json Control(const std::string& what) const {
    async_http_client::HttpClient client(url("/control/" + what));
    return json::parse(client.Get().first->body);
  }
  void Answer(int status, const std::string& body) const {
    async_http_client::HttpClient client(url("/control/catalogue"));
    std::string text = json{{"status", status}, {"body", body}}.dump();
    client.Post(text, "application/json");
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class WebApiTest : public vantrel::testing::SandboxTest {
 protected:
  void UseStandIn(const std::string& key = kSignKey) {
    UseServicesConfig("[services]\napi_base_url=" + standin_.url("/") + "\nsign_key=" + key +
                      "\nreport_url=" + standin_.url("/report") + "\n");
  }
  WebApiStandIn standin_;
};

TEST_F(WebApiTest, SignedRequestGetsTheCatalogue) {
  UseStandIn();
  auto first = vantrel::FetchModelList(vantrel::testing::TestProductServices(), "ollama");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 8u);
  ASSERT_TRUE(vantrel::FetchModelList(vantrel::testing::TestProductServices(), "ollama"));

  json requests = standin_.Control("requests");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["verdict"], "ok");
    std::string path = request["path"];
    // rfind with position 0 checks that the path starts with this prefix.
    EXPECT_EQ(path.rfind("/Index/Ds/getModelListV2?dev=soui&m_id=", 0), 0u) << path;
    EXPECT_EQ(path.back(), '&');  // the client's separator after a URL with a query
    EXPECT_EQ(request["params"]["provider"], "ollama");
    EXPECT_EQ(request["params"]["theme"], "default");
    EXPECT_EQ(request["params"]["m_id"], vantrel::testing::TestProductServices().MachineId());
  }
  // The two requests carry different nonce_str values, so each signed request gets its own nonce.
  EXPECT_NE(requests[0]["params"]["nonce_str"], requests[1]["params"]["nonce_str"]);
}

TEST_F(WebApiTest, RefusedSignatureFailsAndKeepsTheCache) {
  vantrel::ModelCatalogue catalogue(vantrel::testing::TestProductServices(), {});
  UseStandIn();
  // With the right key the cache fills with the three modelscope records that are checked at the
  // end.
  ASSERT_TRUE(catalogue.Fetch("modelscope"));
  UseStandIn("WrongKey0123456789abcdefghij");
  EXPECT_FALSE(catalogue.Fetch("ollama"));
  EXPECT_EQ(standin_.Control("requests").back()["verdict"], "bad sign");
  auto cached = catalogue.Models();
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(cached[0].provider, "modelscope");
}

// A catalogue host that takes the connection and never answers: the fetch ends at its
// total time limit, or within 100 ms of a cancel, as a failure.
TEST_F(WebApiTest, CatalogueFetchFromAHostThatNeverAnswersEnds) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  vantrel::testing::SilentServer silent;
  // Only the catalogue URL and key are configured, so the only traffic goes to the silent host
  // that accepts and never answers.
  UseServicesConfig("[services]\napi_base_url=" + silent.url("/") + "\nsign_key=" + kSignKey + "\n");
  vantrel::CatalogueFetchLimits limits;
  // With an 800 ms total limit, the fetch must fail no sooner than 800 ms and well before 2000 ms.
  limits.total_ms = 800;
  auto started = Clock::now();
  EXPECT_FALSE(vantrel::FetchModelList(vantrel::testing::TestProductServices(), "ollama", limits));
  EXPECT_GE(Clock::now() - started, milliseconds(800));
  EXPECT_LT(Clock::now() - started, milliseconds(2000));

  started = Clock::now();
  // The cancel check turns true 200 ms after the start. The 350 ms bound allows the 100 ms in
  // which a cancel must be seen, plus 50 ms slack.
  EXPECT_FALSE(vantrel::FetchModelList(vantrel::testing::TestProductServices(), "ollama", {.cancelled = [&] {
                                         return Clock::now() - started >= milliseconds(200);
                                       }}));
  EXPECT_LT(Clock::now() - started, milliseconds(200 + 150)) << "a cancel is seen within 100 ms";
}

TEST_F(WebApiTest, ServerAnswersTable) {
  vantrel::ModelCatalogue catalogue(vantrel::testing::TestProductServices(), {});
  UseStandIn();
  const std::string record =
      R"({"display_model_name":"X","ollama_model_name":"x:1","model_name":"x","template":"","provider":"ollama",)"
      R"("addition":"","display_recommend":"","update_time":""})";
  // A well-formed answer: numeric code 200 and a result array with one record.
  const std::string valid = R"({"code":200,"result":[)" + record + "]}";
  struct Case {
    int status;
    std::string body;
    bool ok;
    size_t count;
  } cases[] = {
      {500, valid, false, 0},
      {200, valid, true, 1},
      {200, R"({"code":200,"result":[]})", true, 0},
      {200, R"({"code":"200","result":[]})", false, 0},
      {200, R"({"code":200,"result":{}})", false, 0},
      {200, "<html>", false, 0},
      {200, R"({"code":200,"result":[1,null,{"model_name":3},)" + record + "," + record + "]}", true, 2},
  };
  // Cases run in order on one catalogue, so a failure is checked against whatever the previous
  // case left. After the 500 nothing is cached, and after the one-record answer there is 1. The
  // last row drops 1, null and the record with a numeric model_name, and keeps the two whole
  // records.
  for (const auto& c : cases) {
    size_t cached_before = catalogue.Models().size();
    standin_.Answer(c.status, c.body);
    auto models = catalogue.Fetch("ollama");
    ASSERT_EQ(models.has_value(), c.ok) << c.status << " " << c.body;
    if (c.ok) {
      EXPECT_EQ(models->size(), c.count) << c.body;
    }
    // A success replaces the cache with exactly the fetched list, even an empty one; a failure
    // leaves the cache as it was.
    EXPECT_EQ(catalogue.Models().size(), c.ok ? c.count : cached_before) << c.body;
  }
}

TEST_F(WebApiTest, ReportsArriveAsCompactJson) {
  UseStandIn();
  vantrel::UsageReporter(vantrel::testing::TestProductServices())
      .Report({"MainWnd",
               "",
               "process",
               {{"function_module", "模型下载对话框"},
                {"model_download", "deepseek-r1:7b"},
                {"download_result", "1"}}});
  ASSERT_TRUE(vantrel::testing::TestProductServices().Flush(std::chrono::seconds(20)));
  json reports = standin_.Control("reports");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["kind"], "1");
  // The kind arrives as "1". The data is the event as one compact JSON string with keys in
  // alphabetical order, and event_type "parameter" is added to ext_data.
  EXPECT_EQ(reports[0]["data"],
            "{\"button\":\"\",\"ext_data\":{\"download_result\":\"1\",\"event_type\":\"parameter\","
            "\"function_module\":\"模型下载对话框\",\"model_download\":\"deepseek-r1:7b\"},"
            "\"type\":\"process\",\"window\":\"MainWnd\"}");
}

class ModelsCommandTest : public WebApiTest {
 protected:
  // Runs vantrel-cli with the arguments; returns (exit code, output).
  std::pair<int, std::string> Run(std::vector<std::string> arguments) {
    // The CLI's output goes to a file in the sandbox home and is read back whole after the program
    // ends.
    std::string output_file = home() + "/cli.out";
    arguments.insert(arguments.begin(), BinaryDir() + "/bin/vantrel-cli");
    int code = RunProgram(arguments, output_file);
    std::stringstream text;
    text << std::ifstream(output_file).rdbuf();
    return {code, text.str()};
  }
};

TEST_F(ModelsCommandTest, JsonFromTheStandInForTheCurrentSource) {
  UseStandIn();
  auto [code, output] = Run({"models", "--json"});
  ASSERT_EQ(code, 0) << output;
  json models = json::parse(output);
  ASSERT_EQ(models.size(), 3u);
  // With no model source setting yet, the CLI asks for the modelscope provider, whose catalogue
  // has the three records counted above.
  EXPECT_EQ(standin_.Control("requests").back()["params"]["provider"], "modelscope");  // no setting yet
  EXPECT_TRUE(models[0]["default"]);
  EXPECT_FALSE(models[1]["default"]);
  EXPECT_EQ(models[0]["model_name"], "deepseek-r1:1.5b");  // the probe knows nothing yet: the small one
  // The default model's box text is its display name with the suffix "（推荐）".
  EXPECT_EQ(models[0]["box_text"], models[0]["display_model_name"].get<std::string>() + "（推荐）");
  for (const char* key :
       {"display_model_name", "ollama_model_name", "provider", "model_size", "fits", "texts"})
    EXPECT_TRUE(models[0].contains(key)) << key;
  EXPECT_EQ(models[0]["texts"]["size"], "大小 1.04GB");
  EXPECT_EQ(models[0]["texts"]["gpu"], "显卡 非必须");

  // Setting the model source to false makes the next run ask for "ollama", whose catalogue has 8
  // records.
  ASSERT_TRUE(vantrel::SetModelSourceV2(false));
  auto [ollama_code, ollama_output] = Run({"models", "--json"});
  ASSERT_EQ(ollama_code, 0);
  EXPECT_EQ(json::parse(ollama_output).size(), 8u);
  EXPECT_EQ(standin_.Control("requests").back()["params"]["provider"], "ollama");
}

TEST_F(ModelsCommandTest, FailedFetchAndBuiltInCatalogue) {
  UseStandIn();
  standin_.Answer(500, "{}");
  auto [failed, failed_output] = Run({"models"});
  EXPECT_EQ(failed, 2);
  EXPECT_NE(failed_output.find("加载失败，请稍后重试"), std::string::npos);

  // Without api_base_url the CLI uses its built-in catalogue: eight ollama records, from
  // deepseek-r1:1.5b to nomic-embed-text:latest.
  UseServicesConfig("[services]\n");  // no web API: the built-in catalogue
  auto [code, output] = Run({"models", "--provider", "ollama", "--json"});
  ASSERT_EQ(code, 0) << output;
  json models = json::parse(output);
  ASSERT_EQ(models.size(), 8u);
  EXPECT_EQ(models[0]["ollama_model_name"], "deepseek-r1:1.5b");
  EXPECT_EQ(models[7]["ollama_model_name"], "nomic-embed-text:latest");

  // An unknown provider is a usage error and ends with 64.
  auto [usage, usage_output] = Run({"models", "--provider", "elsewhere"});
  EXPECT_EQ(usage, 64);
}

}  // namespace
