// The older request objects against a real nginx.
#include "net/curl_http_base.h"

#include <gtest/gtest.h>

#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace {

using vantrel::CCurlHttpPost;
using vantrel::CCurlHttpQuery;
using vantrel::testing::NginxOptions;
using vantrel::testing::NginxServer;

class CurlHttpBaseTest : public vantrel::testing::SandboxTest {
 protected:
  // nginx echoes the request's Connection, Cache-Control and X-Mine headers on /query, and the
  // method and Content-Length on /post, separated by '|', so each test reads what was sent from
  // the response body.
  NginxOptions Options(bool tls) {
    NginxOptions options;
    options.tls = tls;
    options.extra_server_text = R"(
      location = /query { return 200 "$http_connection|$http_cache_control|$http_x_mine"; }
      location = /post { return 200 "$request_method|$content_length"; }
    )";
    return options;
  }
};

// /nowhere is never fetched: the alternate URL is used, and it carries the default keep-alive and
// no-cache headers. Once a header is added, only that header is sent ("||1"), and a second Perform
// on the same object repeats it. The post body keeps its embedded NUL, so the length is 3.
TEST_F(CurlHttpBaseTest, QueryAndPostCarryTheirHeadersAndBodies) {
  NginxServer server(Options(false));
  CCurlHttpQuery query(server.url("/nowhere"), 2000, 10000);
  query.SetAlternateUrl(server.url("/query"));
  ASSERT_TRUE(query.Perform());
  EXPECT_TRUE(query.Finished());
  EXPECT_EQ(query.Body(), "keep-alive|no-cache|");

  CCurlHttpQuery own_headers(server.url("/query"));
  own_headers.AddHeader("X-Mine: 1");
  ASSERT_TRUE(own_headers.Perform());
  EXPECT_EQ(own_headers.Body(), "||1");
  ASSERT_TRUE(own_headers.Perform());  // the handle is reused
  EXPECT_EQ(own_headers.Body(), "||1");

  CCurlHttpPost post(server.url("/post"));
  post.SetPostBody(std::string("a\0b", 3));
  ASSERT_TRUE(post.Perform());
  EXPECT_EQ(post.Body(), "POST|3");
}

// The port is free on loopback, so nothing listens there. The curl code and a non-empty error text
// are kept, and Finished() stays false.
TEST_F(CurlHttpBaseTest, FailureKeepsTheCodeAndItsText) {
  CCurlHttpQuery query("http://127.0.0.1:" + std::to_string(vantrel::testing::FreeLoopbackPort()) + "/");
  EXPECT_FALSE(query.Perform());
  EXPECT_FALSE(query.Finished());
  EXPECT_EQ(query.ResultCode(), CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(query.LastError().empty());
}

// The server's certificate is not trusted by default, so verification fails. Either SetCaFile or
// the services ca_bundle setting makes the same request pass.
TEST_F(CurlHttpBaseTest, TlsIsVerifiedWithOrWithoutACaFile) {
  NginxServer server(Options(true));
  CCurlHttpQuery untrusted(server.url("/query"));
  EXPECT_FALSE(untrusted.Perform());
  EXPECT_EQ(untrusted.ResultCode(), CURLE_PEER_FAILED_VERIFICATION);

  CCurlHttpQuery with_file(server.url("/query"));
  with_file.SetCaFile(server.ca_file());
  EXPECT_TRUE(with_file.Perform());

  UseServicesConfig("[services]\nca_bundle=" + server.ca_file() + "\n");
  CCurlHttpQuery with_bundle(server.url("/query"));
  EXPECT_TRUE(with_bundle.Perform());
}

}  // namespace
