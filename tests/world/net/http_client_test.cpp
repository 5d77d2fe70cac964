// HttpClient against a real nginx on loopback, and its text helpers.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "net/proxy_probe.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"
#include "support/silent_server.h"

namespace {

using async_http_client::AppendQuery;
using async_http_client::EncodeParams;
using async_http_client::HttpClient;
using async_http_client::HttpResponse;
using async_http_client::ParseHeaderText;
using vantrel::testing::NginxOptions;
using vantrel::testing::NginxServer;

// Values are percent-encoded byte by byte: UTF-8 'é' becomes %C3%A9, and a space becomes %20
// rather than '+'. Unreserved characters and !'()* stay as they are. Keys are copied raw, and
// pairs come out in key order: b, a gives "a=1&b=2". An empty value still yields "e=", and no
// params give "".
TEST(EncodeParams, EncodesValuesOnly) {
  struct Case {
    async_http_client::Params params;
    std::string expected;
  } cases[] = {
      {{{"a", "x y/\xC3\xA9"}}, "a=x%20y%2F%C3%A9"},
      {{{"k k", "v"}}, "k k=v"},  // keys are never encoded
      {{{"u", "AZaz09!'()*-._~"}}, "u=AZaz09!'()*-._~"},
      {{{"r", "&=?#%+\"\n"}}, "r=%26%3D%3F%23%25%2B%22%0A"},
      {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
      {{{"e", ""}}, "e="},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeParams(c.params), c.expected);
}

// A '?' later in the base adds '&', otherwise '?' is added, even when the query is empty. A '?' at
// position 0 does not count, so "?x" gets a second '?'.
TEST(AppendQuery, ChoosesTheSeparator) {
  struct Case {
    std::string base, query, expected;
  } cases[] = {
      {"http://h/p", "", "http://h/p?"},
      {"http://h/p", "a=1", "http://h/p?a=1"},
      {"http://h/p?x=1", "", "http://h/p?x=1&"},
      {"http://h/p?", "a=1", "http://h/p?&a=1"},
      {"?x", "a=1", "?x?a=1"},  // a leading "?" is not a query after a path
  };
  for (const auto& c : cases) EXPECT_EQ(AppendQuery(c.base, c.query), c.expected) << c.base;
}

// The reason keeps its leading space and the trailing '\r'. Location is taken only from the
// exact-case "Location"; the later lower-case line does not replace it but is kept in headers. A
// line without ": " ("X:y") is stored under neither name. Repeated names are all kept, and an
// empty value is stored as "". The body is left empty.
TEST(ParseHeaderText, ReadsStatusAndHeaders) {
  HttpResponse r;
  ParseHeaderText(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: target\r\nX:y\r\nlocation: lower\r\nA: 1\r\nA: 2\r\n"
      "Empty: \r\n\r\n",
      r);
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.status, 307);
  EXPECT_EQ(r.reason, " Temporary Redirect\r");
  EXPECT_EQ(r.location, "target");
  EXPECT_EQ(r.headers.count("X"), 0u);
  EXPECT_EQ(r.headers.count("X:y"), 0u);
  EXPECT_EQ(r.headers.count("A"), 2u);
  EXPECT_EQ(r.headers.find("location")->second, "lower");
  EXPECT_EQ(r.headers.find("Empty")->second, "");
  EXPECT_TRUE(r.body.empty());
}

// Status stays -1 for empty text, garbage or a non-numeric code, although headers are still read.
// With two Location lines the last one wins. A 1xx block is skipped, a missing final blank line
// still yields the headers, and text that ends inside a 100 block leaves status 100.
TEST(ParseHeaderText, EdgeCases) {
  struct Case {
    std::string text;
    int status;
    std::string location;
    size_t header_count;
  } cases[] = {
      {"", -1, "", 0},
      {"garbage", -1, "", 0},
      {"HTTP/1.1 abc\r\nA: 1\r\n\r\n", -1, "", 1},
      {"HTTP/1.1 200 OK\r\nlocation: x\r\n\r\n", 200, "", 1},
      {"HTTP/1.1 200 OK\r\nLocation: a\r\nLocation: b\r\n\r\n", 200, "b", 2},
      // only the first block is read
      {"HTTP/1.1 302 Found\r\nLocation: a\r\n\r\nHTTP/1.1 200 OK\r\nB: 1\r\n\r\n", 302, "a", 1},
      // an interim answer is passed over
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nLocation: n\r\n\r\n", 201, "n", 1},
      {"HTTP/2 204\r\nA: 1", 204, "", 1},
      {"HTTP/1.1 100 Continue\r\nA: 1", 100, "", 1},  // ends inside an interim block
  };
  for (const auto& c : cases) {
    HttpResponse r;
    ParseHeaderText(c.text, r);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.location, c.location) << c.text;
    EXPECT_EQ(r.headers.size(), c.header_count) << c.text;
  }
}

// /echo returns the request URI, so tests see the exact query string sent. With absolute_redirect
// off, /redirect's Location is the relative "/target". /headers sends a lower-case "location" and
// two X-Dup headers. /post echoes method, content type, length and X-Extra. limit_rate, when
// given, throttles nginx's sending.
class HttpClientTest : public vantrel::testing::SandboxTest {
 protected:
  static NginxOptions Options(const std::string& root, bool tls = false, const std::string& limit_rate = {}) {
    NginxOptions options;
    options.root = root;
    options.tls = tls;
    options.limit_rate = limit_rate;
    options.extra_server_text = R"(
      absolute_redirect off;
      location = /echo { return 200 "$request_uri"; }
      location = /redirect { return 307 /target; }
      location = /target { return 200 "followed"; }
      location = /headers { add_header location lower; add_header X-Dup one; add_header X-Dup two; return 200 "ok"; }
      location = /post { return 200 "$request_method|$content_type|$content_length|$http_x_extra"; }
    )";
    return options;
  }
  // Writes `size` bytes of 'v' under home()/www, the folder Options serves as root, and returns
  // the absolute path.
  std::string MakeFile(const std::string& name, size_t size) {
    std::string path = home() + "/www/" + name;
    WriteFile("www/" + name, std::string(size, 'v'));
    return path;
  }
};

// Get always writes the separator, so a bare URL is requested as "/echo?" and one with a query as
// "/echo?a=1&". A 307 is returned as it is: its Location is kept and the target's body never
// arrives.
TEST_F(HttpClientTest, GetWritesTheSeparatorAndKeepsRedirects) {
  NginxServer server(Options(home() + "/www"));
  struct Case {
    std::string base;
    async_http_client::Params params;
    std::string requested;
  } cases[] = {
      {"/echo", {}, "/echo?"},
      {"/echo?a=1", {}, "/echo?a=1&"},
      {"/echo", {{"q", "a b"}}, "/echo?q=a%20b"},
  };
  for (const auto& c : cases) {
    HttpClient client(server.url(c.base));
    auto [response, code] = client.Get(c.params, {}, {});
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.requested);
  }

  HttpClient client(server.url("/redirect"));
  auto [redirect, code] = client.Get();
  EXPECT_EQ(code, CURLE_OK);
  EXPECT_EQ(redirect->status, 307);
  EXPECT_EQ(redirect->location, "/target");
  EXPECT_EQ(redirect->body.find("followed"), std::string::npos);

  HttpClient headers_client(server.url("/headers"));
  auto [headers, headers_code] = headers_client.Get();
  EXPECT_EQ(headers->location, "");  // a lower-case name is not the location
  EXPECT_EQ(headers->headers.count("X-Dup"), 2u);
}

// Post's code is 0 here and also on a refused connection (see the next test), so only the status
// tells success. The form is encoded in key order, "data=a%20b&kind=1": 10 + 1 + 6 = 17 bytes.
TEST_F(HttpClientTest, PostSendsTheBodyAndAlwaysReturnsZero) {
  NginxServer server(Options(home() + "/www"));
  HttpClient client(server.url("/post"));
  std::string body = "{\"a\":1}";
  auto [response, code] = client.Post(body, "application/json", {{"X-Extra", "yes"}});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "POST|application/json|7|yes");

  auto [form, form_code] = client.PostForm({{"kind", "1"}, {"data", "a b"}});
  EXPECT_EQ(form->body, "POST|application/x-www-form-urlencoded|17|");

  // The same client goes back to GET afterwards.
  HttpClient echo(server.url("/echo"));
  // The answer to this Post is ignored. The following Get on the same object must still produce
  // "/echo?", the form a Get request takes.
  echo.Post(body, "");
  EXPECT_EQ(echo.Get().first->body, "/echo?");
}

// The two calls fail differently: Get reports CURLE_COULDNT_CONNECT, while Post still returns 0.
// In both cases status stays -1, so a caller of Post has to check the status.
TEST_F(HttpClientTest, RefusedConnectionLeavesStatusMinusOne) {
  std::string url = "http://127.0.0.1:" + std::to_string(vantrel::testing::FreeLoopbackPort()) + "/x";
  HttpClient get_client(url);
  auto [get, get_code] = get_client.Get();
  EXPECT_EQ(get_code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(get->status, -1);

  HttpClient post_client(url);
  std::string body = "b";
  auto [post, post_code] = post_client.Post(body, "text/plain");
  EXPECT_EQ(post_code, 0);
  EXPECT_EQ(post->status, -1);
  EXPECT_TRUE(post->body.empty());
}

// The callback takes the data in place of the body and refuses the first piece. curl stops with
// CURLE_WRITE_ERROR before all 4 MiB arrive, but the status parsed from the headers (200) is kept.
TEST_F(HttpClientTest, WriteCallbackStopsTheTransferButKeepsTheStatus) {
  MakeFile("big.bin", 4 << 20);
  NginxServer server(Options(home() + "/www"));
  HttpClient client(server.url("/big.bin"));
  size_t received = 0;
  auto [response, code] = client.Get([&](const char*, size_t size) {
    received += size;
    return false;
  });
  EXPECT_EQ(code, CURLE_WRITE_ERROR);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_LT(received, size_t{4 << 20});
}

// Download progress is reported while downloaded differs from its total, including a total of -1:
// (-1, 5) gives (5, -1). Otherwise upload progress is reported while it is unfinished:
// (100,100,50,10) gives (10, 50). When both are done nothing is reported: (0,0,50,50) and
// (0,0,0,0).
TEST(ReportProgress, SilentWhileDoneEqualsTotal) {
  struct Case {
    int64_t download_total, downloaded, upload_total, uploaded;
    std::vector<std::pair<int64_t, int64_t>> expected;
  } cases[] = {
      {0, 0, 0, 0, {}},  // before the size is known
      {100, 40, 0, 0, {{40, 100}}},
      {100, 100, 0, 0, {}},
      {100, 100, 50, 10, {{10, 50}}},
      {0, 0, 50, 50, {}},
      {-1, 5, 9, 1, {{5, -1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    async_http_client::internal::ReportProgress(
        [&](int64_t done, int64_t total) { calls.emplace_back(done, total); }, c.download_total, c.downloaded,
        c.upload_total, c.uploaded);
    EXPECT_EQ(calls, c.expected) << c.download_total << " " << c.downloaded;
  }
}

// Throttling to 2m stretches the 1 MiB transfer over several progress calls. Each call must have
// done < total, and the total must be the file's size.
TEST_F(HttpClientTest, ProgressReportsOnlyUnfinishedDownloads) {
  const size_t size = 1 << 20;
  MakeFile("slow.bin", size);
  NginxServer server(Options(home() + "/www", false, "2m"));
  HttpClient client(server.url("/slow.bin"));
  std::vector<std::pair<int64_t, int64_t>> calls;
  size_t received = 0;
  auto [response, code] = client.Get(
      {}, [&](const char*, size_t n) { return received += n, true; },
      [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  ASSERT_EQ(code, CURLE_OK);
  EXPECT_EQ(received, size);
  for (const auto& [done, total] : calls) {
    EXPECT_LT(done, total);
    EXPECT_EQ(total, static_cast<int64_t>(size));
  }
}

// The inner scope ends the first client before the services config changes. Without the bundle
// verification fails and status stays -1; with the bundle the 5-byte file arrives.
TEST_F(HttpClientTest, TlsTrustsTheConfiguredBundleOnly) {
  MakeFile("index.html", 5);
  NginxServer server(Options(home() + "/www", true));
  {
    HttpClient client(server.url("/index.html"));
    auto [response, code] = client.Get();
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(response->status, -1);
  }
  UseServicesConfig("[services]\nca_bundle=" + server.ca_file() + "\n");
  HttpClient client(server.url("/index.html"));
  auto [response, code] = client.Get();
  EXPECT_EQ(code, CURLE_OK);
  EXPECT_EQ(response->body, "vvvvv");
}

// A proxy that takes the connection and never answers holds the probe only as long as
// its bound, and a cancel ends it at once.
TEST_F(HttpClientTest, ProxyProbeOfASilentProxyIsBoundedAndCancellable) {
  // The silent proxy accepts connections and never answers. The 700 ms bound must end the probe
  // well within 3000 ms. With a 60000 ms bound, the cancel check turning true after 200 ms must
  // end it with false within 1200 ms.
  vantrel::testing::SilentServer proxy;
  UseServicesConfig("[services]\nproxy=http://127.0.0.1:" + std::to_string(proxy.port()) + "\n");
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  auto start = std::chrono::steady_clock::now();
  vantrel::ProbeProxyFor("http://registry.example/v2/", 700);
  EXPECT_LT(since(start), 3000);

  start = std::chrono::steady_clock::now();
  const auto cancel_at = start + std::chrono::milliseconds(200);
  EXPECT_FALSE(vantrel::ProbeProxyFor("http://registry.example/v2/", 60000,
                                      [&] { return std::chrono::steady_clock::now() >= cancel_at; }));
  EXPECT_LT(since(start), 1200);
}

}  // namespace
