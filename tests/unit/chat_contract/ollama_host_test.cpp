// OLLAMA_HOST as Vantrel and Parlet read it: the forms Ollama itself accepts, with every
// listen-on-all address reached over loopback.
#include "chat_contract/ollama_host.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace vantrel {
namespace {

TEST(OllamaHostTest, EveryFormGivesTheAddressOllamaListensOn) {
  struct Case {
    const char* value;
    const char* base_url;
  };
  const Case cases[] = {
      {"", "http://127.0.0.1:11434"},
      {"127.0.0.1:11500", "http://127.0.0.1:11500"},
      {"1.2.3.4", "http://1.2.3.4:11434"},
      {"example.com", "http://example.com:11434"},
      {"example.com:1234", "http://example.com:1234"},
      {":9000", "http://127.0.0.1:9000"},
      {"0.0.0.0", "http://127.0.0.1:11434"},
      {"0.0.0.0:11434", "http://127.0.0.1:11434"},
      // IPv6: bracketed with or without a port, bare, and listen-on-all.
      {"[::1]", "http://[::1]:11434"},
      {"[::1]:7000", "http://[::1]:7000"},
      {"::1", "http://[::1]:11434"},
      {"[::]", "http://[::1]:11434"},
      {"[::]:8000", "http://[::1]:8000"},
      {"::", "http://[::1]:11434"},
      {"[fe80::1]:99", "http://[fe80::1]:99"},
      // A scheme without a port takes the scheme's port; its path is the base path.
      {"http://1.2.3.4", "http://1.2.3.4:80"},
      {"http://1.2.3.4:4321", "http://1.2.3.4:4321"},
      {"https://1.2.3.4", "https://1.2.3.4:443"},
      {"HTTPS://ollama.lan:8443/", "https://ollama.lan:8443"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"https://example.com/ollama", "https://example.com:443/ollama"},
      {"http://h:1/a/b/", "http://h:1/a/b"},
      {"tcp://h:5", "http://h:5"},
      // Spaces and quotes around the value, as shells and .env files leave them.
      {" 1.2.3.4 ", "http://1.2.3.4:11434"},
      {"\"1.2.3.4\"", "http://1.2.3.4:11434"},
      {" \" 1.2.3.4 \" ", "http://1.2.3.4:11434"},
      {"'1.2.3.4:5'", "http://1.2.3.4:5"},
      // A port that is no port gives the default one.
      {":66000", "http://127.0.0.1:11434"},
      {":-1", "http://127.0.0.1:11434"},
      {":0", "http://127.0.0.1:11434"},
      {"host:", "http://host:11434"},
      {"host:12ab", "http://host:11434"},
      {"https://host:99999", "https://host:443"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadOllamaHost(c.value).BaseUrl(), c.base_url) << "[" << c.value << "]";
}

TEST(OllamaHostTest, PartsAreKeptApart) {
  const OllamaAddress address = ReadOllamaHost("https://[::1]:8443/ollama/");
  EXPECT_EQ(address.scheme, "https");
  EXPECT_EQ(address.host, "::1");
  EXPECT_EQ(address.port, 8443);
  EXPECT_EQ(address.path, "/ollama");
}

class OllamaHostEnvironmentTest : public testing::SandboxTest {};

TEST_F(OllamaHostEnvironmentTest, TheVariableOfThisProcessIsRead) {
  env_.Unset("OLLAMA_HOST");
  EXPECT_EQ(OllamaBaseUrlFromEnvironment(), "http://127.0.0.1:11434");
  env_.Set("OLLAMA_HOST", LoopbackOllamaHost(11500));
  EXPECT_EQ(OllamaBaseUrlFromEnvironment(), "http://127.0.0.1:11500");
}

}  // namespace
}  // namespace vantrel
