#include "platform/system_proxy.h"

#include <vector>

#include "platform/text.h"

namespace vantrel::platform {

namespace {

constexpr const char* kInternetSettings = "Windows Internet settings";

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of(separators, begin);
    if (end == std::string_view::npos) end = text.size();
    if (end > begin) parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "10.*" -> "10.0.0.0/8", "172.16.*" -> "172.16.0.0/16"; empty for another form.
std::string AddressRange(std::string_view pattern) {
  if (pattern.size() < 2 || pattern.substr(pattern.size() - 2) != ".*") return {};
  std::vector<std::string_view> octets = Split(pattern.substr(0, pattern.size() - 2), ".");
  if (octets.empty() || octets.size() > 3) return {};
  std::string range;
  for (std::string_view octet : octets) {
    if (!AllDigits(octet) || std::stoi(std::string(octet)) > 255) return {};
    range += std::string(octet) + ".";
  }
  for (size_t i = octets.size(); i < 4; ++i) range += "0.";
  range.pop_back();
  return range + "/" + std::to_string(8 * octets.size());
}

}  // namespace

SystemProxy InternetSettingsProxy(std::string_view proxy_server, std::string_view bypass) {
  SystemProxy proxy;
  for (std::string_view entry : Split(proxy_server, "; \t\r\n")) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      proxy.all = {std::string(entry), kInternetSettings};
      continue;
    }
    const std::string protocol = AsciiLower(entry.substr(0, equals));
    const std::string address(entry.substr(equals + 1));
    if (address.empty()) continue;
    if (protocol == "http") {
      proxy.http = {address, kInternetSettings};
    } else if (protocol == "https") {
      proxy.https = {address, kInternetSettings};
    } else if (protocol == "socks" && proxy.all.value.empty()) {
      // The system's SOCKS entry speaks SOCKS 4.
      proxy.all = {address.find("://") == std::string::npos ? "socks4a://" + address : address,
                   kInternetSettings};
    }
  }
  std::string exceptions;
  for (std::string_view entry : Split(bypass, "; \t\r\n,")) {
    std::string item;
    if (entry == "<local>") {
      item = "<local>";
    } else if (entry.starts_with("*.") && entry.find('*', 1) == std::string_view::npos) {
      item = std::string(entry.substr(1));
    } else if (entry.find('*') == std::string_view::npos) {
      item = std::string(entry);
    } else {
      item = AddressRange(entry);
    }
    if (item.empty()) continue;
    if (!exceptions.empty()) exceptions += ',';
    exceptions += item;
  }
  if (!exceptions.empty()) proxy.no_proxy = {exceptions, kInternetSettings};
  return proxy;
}

}  // namespace vantrel::platform
