#pragma once
// Where Ollama is reached, from an OLLAMA_HOST value, read the way Ollama itself reads
// it (so that a client finds the server that the same value made listen):
// - spaces and then quotes around the value are dropped;
// - "scheme://" is optional: none means http on port 11434; "http://" without a port
//   means port 80, "https://" port 443; any other scheme is taken as plain http;
// - a path after the host ("https://example.com/ollama") is kept as the base path;
// - "host", "host:port", ":port", "[v6]", "[v6]:port" and a bare IPv6 address;
// - a port that is not a number from 1 to 65535 gives the scheme's default port;
// - an address that listens on every interface ("", 0.0.0.0, ::) is reached over
//   loopback (127.0.0.1, ::1).
#include <string>
#include <string_view>

namespace vantrel {

struct OllamaAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets, e.g. "127.0.0.1", "::1", "example.com"
  int port = 0;
  std::string path;  // "" or "/prefix" without a trailing slash

  // "scheme://host:port/path" (IPv6 hosts in brackets), without a trailing slash.
  std::string BaseUrl() const;
};

OllamaAddress ReadOllamaHost(std::string_view value);

// The base URL from this process's OLLAMA_HOST.
std::string OllamaBaseUrlFromEnvironment();

// The OLLAMA_HOST value Vantrel writes for its own server on loopback.
std::string LoopbackOllamaHost(int port);

}  // namespace vantrel
