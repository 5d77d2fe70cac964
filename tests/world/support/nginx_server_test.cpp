/*
 * Writes a five-byte file into a temporary root and serves it with NginxServer over plain HTTP and
 * then over TLS. It fetches the file with curl, trusting the server's CA file for TLS, and checks
 * that the access log shows more than five bytes sent.
 */
#include "support/nginx_server.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantrel::testing {
namespace {

TEST(NginxServerTest, ServesFilesOverHttpAndHttpsAndLogsBytes) {
  TempDir root;
  std::ofstream(root / "hello.txt") << "hello";
  for (bool tls : {false, true}) {
    NginxServer server({.root = root.path(), .tls = tls});
    std::string out = root / "out.txt";
    std::vector<std::string> curl = {"curl", "-sf", "-o", out, server.url("/hello.txt")};
    if (tls) curl.insert(curl.begin() + 1, {"--cacert", server.ca_file()});
    EXPECT_EQ(RunProgram(curl), 0) << (tls ? "https" : "http");
    ASSERT_TRUE(server.WaitForLogLines(1));
    EXPECT_GT(server.BytesSentFor("/hello.txt"), 5);
  }
}

}  // namespace
}  // namespace vantrel::testing
