// Vantrel's requests, the kit's transfers and the Ollama stand-in's pulls through real
// proxies (tinyproxy, microsocks) that alone resolve the world's host names, so that a
// request which bypasses the proxy fails; loopback never goes through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "catalogue/model_info.h"
#include "download/kit_downloader.h"
#include "net/http_client.h"
#include "net/proxy.h"
#include "network_parts.h"
#include "ollama/ollama_pull.h"
#include "ollama/registry_download.h"
#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/test_services.h"
#include "world.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using async_http_client::HttpClient;

// The minimum record a registry download needs: an Ollama name, provider "ollama" and "kit" as the
// download method.
ModelInfo RegistryRecord(const std::string& name) {
  ModelInfo model;
  model.ollama_model_name = name;
  model.provider = "ollama";
  model.download_methods = {"kit"};
  return model;
}

// Matches by prefix because each destination carries a port, as in "storage.vantrel.test:PORT".
bool Contains(const std::vector<std::string>& list, const std::string& prefix) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& item) { return item.starts_with(prefix); });
}

// Joins a list for failure messages only.
std::string Listed(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += item + " ";
  return text;
}

class ProxyWorldTest : public KitTest {
 protected:
  // The world is built once for the whole suite, and only when proxies can run. When they cannot,
  // SetUp skips every test, so a null world_ is never used.
  static void SetUpTestSuite() {
    if (!TestProxy::Unavailable().empty()) return;
    world_ = new World({.names = true});
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // Proxy variables from the surrounding environment are cleared after the kit's own setup, so
  // each request takes only the proxy a case configures.
  void SetUp() override {
    if (const std::string reason = TestProxy::Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
    KitTest::SetUp();
    ClearProxyVariables(env_);
  }

  // The world's registry, with `proxy` as the setting (empty: none); the kit starts again
  // to take it.
  void UseWorld(const std::string& proxy_line) {
    // The registry base URL points at the world, while registry_host stays registry.ollama.ai.
    // Restarting the kit makes it read the new setting.
    UseServicesConfig("[services]\nregistry_base_url=" + world_->registry_url() +
                      "\nregistry_host=registry.ollama.ai\n" + proxy_line);
    TestKit().Uninit();
    ASSERT_TRUE(TestKit().Init());
  }

  static World* world_;
};

World* ProxyWorldTest::world_ = nullptr;

TEST_F(ProxyWorldTest, EveryRemoteRequestGoesThroughEachProxyKindAndLoopbackNever) {
  const std::string registry_host = world_->registry_url().substr(7);  // "registry.vantrel.test:PORT"
  TempDir www;
  WriteRandomFile(www / "local.bin", 1000, 1);
  NginxServer local(Served(www.path()));

  struct Case {
    const char* name;
    TestProxy::Kind kind;
    bool from_environment;  // else the services.ini setting
  } cases[] = {{"http proxy, setting", TestProxy::Kind::kHttp, false},
               {"http proxy, http_proxy variable", TestProxy::Kind::kHttp, true},
               {"socks5 proxy, setting", TestProxy::Kind::kSocks5, false},
               {"socks5 proxy, ALL_PROXY variable", TestProxy::Kind::kSocks5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The proxy alone resolves the world's remote names, so any of these requests that bypasses it
    // fails.
    TestProxy proxy(c.kind, world_->remote_names());
    ASSERT_TRUE(proxy.ready());
    // socks5:// as users write it: the proxy resolves the names all the same.
    std::string url = proxy.url();
    if (url.starts_with("socks5h://")) url = "socks5://" + url.substr(10);
    // Both variables are cleared first, so a variable set by an earlier case cannot carry over.
    for (const char* name : {"http_proxy", "ALL_PROXY"}) env_.Unset(name);
    if (c.from_environment) {
      env_.Set(c.kind == TestProxy::Kind::kHttp ? "http_proxy" : "ALL_PROXY", url);
      UseWorld("");
    } else {
      UseWorld("proxy=" + url + "\n");
    }
    // Each case gets its own store, numbered by its index in `cases`, so no download finds an
    // earlier case's files.
    const std::string store = dir_ / (std::string("store-") + std::to_string(&c - cases));
    ASSERT_TRUE(RegistryDirectDownload(TestKit(), store, RegistryRecord("deepseek-r1:1.5b"), {}));
    EXPECT_TRUE(ProbeRegistry());

    HttpClient loopback(local.url("/local.bin"));
    auto [response, code] = loopback.Get();
    EXPECT_EQ(response->status, 200) << "loopback goes direct";
    EXPECT_EQ(loopback.proxy(), "");

    // The proxy must have carried both the registry and the storage requests, and nothing on
    // loopback; every destination is a world host.
    const std::vector<std::string> destinations = proxy.Destinations();
    EXPECT_TRUE(Contains(destinations, registry_host)) << Listed(destinations);
    EXPECT_TRUE(Contains(destinations, "storage.vantrel.test:")) << Listed(destinations);
    for (const std::string& destination : destinations) {
      EXPECT_FALSE(destination.starts_with("127.") || destination.starts_with("localhost"))
          << "loopback through the proxy: " << destination;
      EXPECT_TRUE(destination.find(".vantrel.test:") != std::string::npos) << destination;
    }
  }

  // Without a proxy nothing here resolves the world's names.
  UseWorld("");
  // With no proxy the world's names cannot be resolved, so the same download must fail.
  EXPECT_FALSE(RegistryDirectDownload(TestKit(), dir_ / "direct", RegistryRecord("deepseek-r1:1.5b"), {}));
}

// Both proxies require the user "vantrel". Each case sets the proxy through the services config,
// makes one GET and checks the status. It then checks the failure ProxyFailureOf derives: its
// answer text, the proxy named in redacted form, and neither password part ("s3cret", "wrong-") in
// the message.
TEST_F(ProxyWorldTest, ARefusingProxyIsNamedWithWhatItAnsweredAndNeverItsPassword) {
  const std::string manifest_url = world_->registry_url() + "/v2/library/deepseek-r1/manifests/1.5b";
  TestProxy http(TestProxy::Kind::kHttp, world_->remote_names(), "vantrel", "s3cret-http");
  TestProxy socks(TestProxy::Kind::kSocks5, world_->remote_names(), "vantrel", "s3cret-socks");
  ASSERT_TRUE(http.ready() && socks.ready());
  const int closed_port = FreeLoopbackPort();
  // An https address goes through a tunnel (CONNECT), whose answer is always the proxy's.
  const std::string tunnelled_url = "https://storage.vantrel.test:443/";
  struct Case {
    const char* name;
    std::string proxy;
    std::string url;
    // -1 where the proxy stopped the request before any server answered: a tunnel, SOCKS5 or a
    // closed port. A plain http request gets the proxy's own 407 as its status.
    int status;          // of the request when the proxy carried it
    const char* answer;  // what the failure names; nullptr: none
  } cases[] = {
      {"http without credentials", http.url(), manifest_url, 407,
       "answered 407 Proxy Authentication Required"},
      {"tunnel without credentials", http.url(), tunnelled_url, -1,
       "answered 407 Proxy Authentication Required"},
      // tinyproxy answers a wrong password with 401 (not 407): only a tunnel's answer
      // tells that it is the proxy's.
      {"tunnel with a wrong password", http.UrlWithCredentials("vantrel", "wrong-http"), tunnelled_url, -1,
       "answered 401 Unauthorized"},
      {"http with its credentials", http.UrlWithCredentials("vantrel", "s3cret-http"), manifest_url, 200,
       nullptr},
      {"socks5 without credentials", socks.url(), manifest_url, -1,
       "accepts none of the offered ways to log in (it wants a user name and password)"},
      {"socks5 with a wrong password", socks.UrlWithCredentials("vantrel", "wrong-socks"), manifest_url, -1,
       "rejected the user name and password"},
      {"socks5 with its credentials", socks.UrlWithCredentials("vantrel", "s3cret-socks"), manifest_url, 200,
       nullptr},
      {"nothing listens", "http://127.0.0.1:" + std::to_string(closed_port), manifest_url, -1,
       "refused the connection (or did not answer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseServicesConfig("[services]\nproxy=" + c.proxy + "\n");
    HttpClient client(c.url);
    client.SetConnectTimeoutMs(5000);
    client.SetTimeoutMs(15000);
    auto response =
        client.Get({}, {{"Accept", "application/vnd.docker.distribution.manifest.v2+json"}}, {}, {});
    EXPECT_EQ(response.first->status, c.status);
    auto failure = client.ProxyFailureOf(response);
    if (!c.answer) {
      // The streamed message dereferences `failure`, which gtest evaluates only when the check
      // fails, that is, when a failure is present.
      EXPECT_FALSE(failure) << ProxyFailureText(*failure);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->answer, c.answer);
    const std::string text = ProxyFailureText(*failure);
    EXPECT_NE(text.find(RedactProxy(c.proxy)), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong-"), std::string::npos) << text;
  }

  // The kit gives up on a proxy that wants credentials instead of asking again and again.
  UseWorld("proxy=" + socks.url() + "\n");
  const std::string folder = Folder("refused");
  // A zero id would mean the kit refused the task.
  const uint64_t handle =
      TestKit().GetTaskID(folder, "blob", world_->registry_url() + "/v2/library/deepseek-r1/manifests/1.5b");
  ASSERT_NE(handle, 0u);
  // RunKitTask succeeds in running the task, but the task itself must end FAILED and leave no file
  // behind.
  ASSERT_TRUE(TestKit().RunKitTask(handle, FileProgress{}));
  EXPECT_EQ(KitState(handle).state, DK_STATE_FAILED);
  EXPECT_FALSE(fs::exists(folder + "/blob"));

  // The command line names the proxy and its answer, never the password.
  UseServicesConfig("[services]\nproxy=" + socks.UrlWithCredentials("vantrel", "wrong-socks") + "\n");
  const std::string output = dir_ / "download.out";
  // The command must fail. Its output must name the proxy by its URL without credentials, followed
  // by the SOCKS5 answer, and must not contain the wrong password.
  EXPECT_NE(
      RunProgram({BinaryDir() + "/bin/vantrel-cli", "download", manifest_url, Folder("cli"), "m"}, output),
      0);
  const std::string text = platform::ReadWholeFile(output).value_or("");
  EXPECT_NE(text.find("the proxy " + socks.url() + " rejected the user name and password"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("wrong-socks"), std::string::npos) << text;
}

// An https request goes through a tunnel: the response is the server's (its status, its
// body), not the proxy's "200 Connection established", and the peer is verified by name.
TEST_F(ProxyWorldTest, ATunnelledRequestGetsTheServersOwnAnswer) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 5000, 3);
  // A TLS server on loopback, reached by the name files.vantrel.test, which only the proxy
  // resolves. ca_bundle lets the client verify the server's certificate through the tunnel.
  NginxServer tls(Served(www.path(), "", true));
  TestProxy proxy(TestProxy::Kind::kHttp, world_->remote_names());
  ASSERT_TRUE(proxy.ready());
  UseServicesConfig("[services]\nproxy=" + proxy.url() + "\nca_bundle=" + tls.ca_file() + "\n");
  const std::string base = "https://files.vantrel.test:" + std::to_string(tls.port());
  struct Case {
    const char* path;
    int status;
    size_t body_size;
  } cases[] = {{"/f.bin", 200, 5000}, {"/missing.bin", 404, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpClient client(base + c.path);
    auto [response, code] = client.Get();
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(response->status, c.status);
    if (c.body_size) {
      EXPECT_EQ(response->body.size(), c.body_size);
    }
  }
  // The proxy saw the tunnel's target as the world name with the TLS port.
  EXPECT_TRUE(Contains(proxy.Destinations(), "files.vantrel.test:" + std::to_string(tls.port())))
      << Listed(proxy.Destinations());
}

TEST_F(ProxyWorldTest, TheOllamaServerPullsThroughTheProxyItIsGiven) {
  for (TestProxy::Kind kind : {TestProxy::Kind::kHttp, TestProxy::Kind::kSocks5}) {
    TestProxy proxy(kind, world_->remote_names());
    ASSERT_TRUE(proxy.ready());
    UseWorld("proxy=" + proxy.url() + "\n");
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : ProxyRules::Current().ChildEnvironment()) environment[name] = value;
    const std::string store = dir_ / (kind == TestProxy::Kind::kHttp ? "ollama-http" : "ollama-socks");
    fs::create_directories(store);
    OllamaServer server(*world_, store, environment);
    env_.Set("OLLAMA_HOST", server.host());
    PullModel("deepseek-r1:1.5b", {});
    EXPECT_TRUE(IsModelListed("deepseek-r1:1.5b")) << server.log_file();
    EXPECT_TRUE(Contains(proxy.Destinations(), "storage.vantrel.test:")) << Listed(proxy.Destinations());
    // Vantrel's own requests to the server (/api/pull, /api/tags) went direct.
    for (const std::string& destination : proxy.Destinations())
      EXPECT_EQ(destination.find("127.0.0.1"), std::string::npos) << destination;
  }
}

}  // namespace
}  // namespace vantrel::testing
