/*
 * Parses an OLLAMA_HOST-style value into scheme, host, port and base path, and formats it back
 * into a base URL. ReadOllamaHost trims spaces and quotes and peels off an optional scheme, which
 * chooses the default port. It then cuts off the path and hands the remaining host:port text to
 * SplitHostPort. ParsePort rejects anything that is not a whole number in range, so the default
 * port applies. Wildcard listen addresses are mapped to loopback so that the result can be
 * connected to.
 */
#include "chat_contract/ollama_host.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/environment.h"

namespace vantrel {
namespace {

constexpr int kOllamaPort = 11434;

std::string_view Trim(std::string_view text, std::string_view drop) {
  const size_t first = text.find_first_not_of(drop);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot be npos once first exists; e.g. Trim("//a/b/", "/") is "a/b".
  return text.substr(first, text.find_last_not_of(drop) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// 1..65535, or 0 when `text` is not such a number.
int ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The parse must consume all of text, so "80x" and "" both give 0; from_chars takes no plus
  // sign, and "-1" parses but fails the range check.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

// Splits "host:port", "[v6]:port", "[v6]", "v6", "host" and ":port".
void SplitHostPort(std::string_view hostport, std::string& host, std::string_view& port) {
  if (!hostport.empty() && hostport.front() == '[') {
    const size_t close = hostport.find(']');
    if (close != std::string_view::npos) {
      // e.g. "[::1]:8080" gives host "::1" and port "8080"; an unclosed "[" falls through to the
      // colon split below.
      host = hostport.substr(1, close - 1);
      const std::string_view rest = hostport.substr(close + 1);
      if (!rest.empty() && rest.front() == ':') port = rest.substr(1);
      return;
    }
  }
  const size_t colon = hostport.rfind(':');
  // More than one colon without brackets: a bare IPv6 address, no port.
  if (colon == std::string_view::npos || hostport.find(':') != colon) {
    host = hostport;
    return;
  }
  host = hostport.substr(0, colon);
  port = hostport.substr(colon + 1);
}

}  // namespace

std::string OllamaAddress::BaseUrl() const {
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + path;
}

OllamaAddress ReadOllamaHost(std::string_view value) {
  value = Trim(Trim(Trim(value, " \t\r\n"), "\"'"), " \t\r\n");
  OllamaAddress address;
  address.scheme = "http";
  int default_port = kOllamaPort;
  // An unrecognised scheme is stripped but keeps http and the 11434 default.
  if (const size_t at = value.find("://"); at != std::string_view::npos) {
    const std::string scheme = Lower(value.substr(0, at));
    if (scheme == "https") {
      address.scheme = "https";
      default_port = 443;
    } else if (scheme == "http") {
      default_port = 80;
    }
    value.remove_prefix(at + 3);
  }
  std::string_view hostport = value;
  if (const size_t slash = value.find('/'); slash != std::string_view::npos) {
    hostport = value.substr(0, slash);
    const std::string_view path = Trim(value.substr(slash), "/");
    if (!path.empty()) address.path = "/" + std::string(path);
  }
  std::string_view port;
  SplitHostPort(hostport, address.host, port);
  address.port = ParsePort(port);
  if (address.port == 0) address.port = default_port;
  if (address.host.empty() || address.host == "0.0.0.0") address.host = "127.0.0.1";
  if (address.host == "::" || address.host == "0:0:0:0:0:0:0:0") address.host = "::1";
  return address;
}

std::string OllamaBaseUrlFromEnvironment() {
  return ReadOllamaHost(platform::GetProcessVariable("OLLAMA_HOST")).BaseUrl();
}

std::string LoopbackOllamaHost(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace vantrel
