/*
 * Decides which proxy, if any, a URL goes through, and turns proxy failures into readable text.
 * ProxyRules is built from the services.ini "proxy" setting or from the system proxy settings.
 * ProxyFor maps a URL to a normalized proxy string, skipping loopback hosts and hosts that a
 * no_proxy entry matches; MatchesEntry parses hosts and entries into Address values for exact and
 * prefix comparisons. ApplyProxy passes the same decision plus NoProxyList to a libcurl handle,
 * and ExportToChildren writes it to the environment of child processes. After a failed transfer,
 * DescribeProxyFailure reads libcurl's CONNECT and SOCKS results and ProxyFailureFrom explains
 * them.
 */
#include "net/proxy.h"

#include <array>
#include <cstdint>

#include "app/services_config.h"
#include "platform/environment.h"
#include "platform/system_proxy.h"
#include "platform/text.h"

namespace vantrel {

namespace {

// Always placed first in NoProxyList, so libcurl and child processes never proxy loopback whatever
// no_proxy holds.
constexpr std::string_view kLoopbackEntries = "localhost,127.0.0.0/8,::1";

// An address: IPv4 in the first four bytes, or IPv6 in all sixteen.
struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Commas, spaces, tabs and semicolons all separate entries, and empty pieces are dropped: "a.com,
// ;b.com" gives "a.com" and "b.com". The loop runs once past the last separator so that the final
// entry is read.
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find_first_of(", \t;", begin);
    if (end == std::string_view::npos) end = list.size();
    if (std::string_view entry = Trim(list.substr(begin, end - begin)); !entry.empty())
      entries.push_back(entry);
    begin = end + 1;
  }
  return entries;
}

std::optional<Address> ParseIpv4(std::string_view text) {
  Address address;
  int part = 0;
  size_t pos = 0;
  for (; part < 4; ++part) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    unsigned value = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
      ++digits;
    }
    if (value > 255 || digits > 3) return std::nullopt;
    address.bytes[part] = static_cast<uint8_t>(value);
    if (part < 3) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups before "::" go to head and groups after it go to tail; tail is right-aligned in the 16
// bytes and the gap stays zero. For example "::1" gives tail [1], so byte 15 is 1. A zone suffix
// such as "%eth0" is ignored.
std::optional<Address> ParseIpv6(std::string_view text) {
  if (size_t zone = text.find('%'); zone != std::string_view::npos) text = text.substr(0, zone);
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::vector<uint16_t> head, tail;
  bool compressed = false;
  size_t pos = 0;
  if (text.starts_with("::")) {
    compressed = true;
    pos = 2;
  }
  std::optional<Address> embedded_v4;
  while (pos < text.size()) {
    size_t end = text.find(':', pos);
    std::string_view group =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (group.find('.') != std::string_view::npos) {  // a trailing dotted IPv4 part
      if (end != std::string_view::npos) return std::nullopt;
      embedded_v4 = ParseIpv4(group);
      if (!embedded_v4) return std::nullopt;
      auto& target = compressed ? tail : head;
      target.push_back(static_cast<uint16_t>(embedded_v4->bytes[0] << 8 | embedded_v4->bytes[1]));
      target.push_back(static_cast<uint16_t>(embedded_v4->bytes[2] << 8 | embedded_v4->bytes[3]));
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      int digit = HexValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    (compressed ? tail : head).push_back(static_cast<uint16_t>(value));
    if (end == std::string_view::npos) break;
    pos = end + 1;
    if (pos < text.size() && text[pos] == ':') {
      if (compressed) return std::nullopt;  // a second "::"
      compressed = true;
      ++pos;
    } else if (pos == text.size()) {
      return std::nullopt;  // a trailing single ':'
    }
  }
  const size_t groups = head.size() + tail.size();
  // Without "::" exactly eight groups are needed; with it, fewer than eight, since "::" must stand
  // for at least one zero group.
  if (groups > 8 || (!compressed && groups != 8) || (compressed && groups == 8)) return std::nullopt;
  Address address;
  address.v6 = true;
  size_t index = 0;
  for (uint16_t value : head) {
    address.bytes[index++] = static_cast<uint8_t>(value >> 8);
    address.bytes[index++] = static_cast<uint8_t>(value);
  }
  index = 16 - 2 * tail.size();
  for (uint16_t value : tail) {
    address.bytes[index++] = static_cast<uint8_t>(value >> 8);
    address.bytes[index++] = static_cast<uint8_t>(value);
  }
  return address;
}

// An IPv4 address, also one mapped into IPv6 (::ffff:a.b.c.d), as IPv4.
std::optional<Address> ParseAddress(std::string_view text) {
  if (auto v4 = ParseIpv4(text)) return v4;
  auto v6 = ParseIpv6(text);
  if (!v6) return std::nullopt;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(std::begin(kMapped), std::end(kMapped), v6->bytes.begin())) {
    Address v4;
    std::copy(v6->bytes.begin() + 12, v6->bytes.end(), v4.bytes.begin());
    return v4;
  }
  return v6;
}

bool InRange(const Address& address, const Address& network, int prefix_bits) {
  if (address.v6 != network.v6) return false;
  const int width = address.v6 ? 128 : 32;
  if (prefix_bits < 0 || prefix_bits > width) return false;
  for (int bit = 0; bit < prefix_bits; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if ((address.bytes[bit / 8] & mask) != (network.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// A host as compared: lower case, without brackets or a final dot.
std::string CanonicalHost(std::string_view host) {
  host = Trim(host);
  // "[::1]" becomes "::1" and "Example.COM." becomes "example.com", so hosts and entries compare
  // the same way.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return platform::AsciiLower(host);
}

// An entry without its port: "[::1]:80" -> "::1", "host:80" -> "host"; IPv6 stays.
std::string_view EntryWithoutPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    size_t close = entry.find(']');
    return close == std::string_view::npos ? entry : entry.substr(1, close - 1);
  }
  size_t colon = entry.find(':');
  // A single colon is read as a port; two or more mean an unbracketed IPv6 address, which is kept
  // whole.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos)
    return entry.substr(0, colon);
  return entry;
}

bool MatchesEntry(const std::string& host, const std::optional<Address>& host_address,
                  std::string_view entry) {
  if (entry == "*") return true;
  // "<local>" matches only plain names without a dot, never addresses.
  if (entry == "<local>") return !host_address && host.find('.') == std::string::npos;
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    if (!host_address) return false;
    auto network = ParseAddress(entry.substr(0, slash));
    std::string_view bits = entry.substr(slash + 1);
    // A prefix of one to three digits; one too large for the family is rejected by InRange.
    if (!network || bits.empty() || bits.size() > 3) return false;
    int prefix = 0;
    for (char c : bits) {
      if (c < '0' || c > '9') return false;
      prefix = prefix * 10 + (c - '0');
    }
    return InRange(*host_address, *network, prefix);
  }
  entry = EntryWithoutPort(entry);
  // An address entry matches only the same address, and only when the host is itself an address.
  if (auto address = ParseAddress(entry))
    return host_address && host_address->v6 == address->v6 && host_address->bytes == address->bytes;
  // "*.corp.com" and ".corp.com" both become "corp.com". That matches "corp.com" and "a.corp.com",
  // but not "mycorp.com", because a dot must come right before the suffix.
  if (entry.starts_with("*.")) entry.remove_prefix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  const std::string name = CanonicalHost(entry);
  if (name.empty() || host_address) return false;
  return host == name ||
         (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

std::string SchemeOf(std::string_view url) {
  size_t separator = url.find("://");
  return separator == std::string_view::npos ? std::string() : platform::AsciiLower(url.substr(0, separator));
}

const char* StatusText(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// For example "answered 407 Proxy Authentication Required", or just "answered 418" for a status
// without a listed reason.
std::string StatusAnswer(long status) {
  std::string text = "answered " + std::to_string(status);
  if (const char* reason = StatusText(status); *reason) text += std::string(" ") + reason;
  return text;
}

// What a SOCKS5 proxy's answer (libcurl's CURLproxycode) means; auth: it wants credentials.
std::string SocksAnswer(long error, bool& authentication) {
  switch (static_cast<CURLproxycode>(error)) {
    case CURLPX_NO_AUTH:
      authentication = true;
      return "accepts none of the offered ways to log in (it wants a user name and password)";
    case CURLPX_USER_REJECTED:
    case CURLPX_RECV_AUTH:
      authentication = true;
      return "rejected the user name and password";
    case CURLPX_REPLY_NOT_ALLOWED:
      return "refused the request (not allowed by its rules)";
    case CURLPX_REPLY_CONNECTION_REFUSED:
      return "could not connect to the host (connection refused)";
    case CURLPX_REPLY_HOST_UNREACHABLE:
      return "could not reach the host";
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
      return "could not reach the host's network";
    case CURLPX_REPLY_TTL_EXPIRED:
      return "gave up reaching the host (TTL expired)";
    case CURLPX_RESOLVE_HOST:
      return "could not resolve the host name";
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
      return "reported a general failure";
    case CURLPX_CLOSED:
      return "closed the connection";
    case CURLPX_BAD_VERSION:
      return "does not speak SOCKS5";
    default:
      return "answered with SOCKS error " + std::to_string(error);
  }
}

}  // namespace

std::string NormalizeProxy(std::string_view proxy) {
  proxy = Trim(proxy);
  if (proxy.empty()) return {};
  std::string normalized;
  size_t separator = proxy.find("://");
  if (separator == std::string_view::npos) {
    normalized = "http://" + std::string(proxy);
  } else {
    std::string scheme = platform::AsciiLower(proxy.substr(0, separator));
    if (scheme == "socks5") scheme = "socks5h";
    normalized = scheme + std::string(proxy.substr(separator));
  }
  while (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

// Normalizes first, so a proxy without a scheme counts as http.
bool IsSupportedProxy(std::string_view proxy) {
  const std::string scheme = SchemeOf(NormalizeProxy(proxy));
  return scheme == "http" || scheme == "https" || scheme == "socks5h";
}

std::string RedactProxy(std::string_view proxy) {
  size_t separator = proxy.find("://");
  size_t authority = separator == std::string_view::npos ? 0 : separator + 3;
  size_t end = proxy.find_first_of("/?#", authority);
  std::string_view rest =
      proxy.substr(authority, end == std::string_view::npos ? std::string_view::npos : end - authority);
  size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return std::string(proxy);
  return std::string(proxy.substr(0, authority)) + std::string(proxy.substr(authority + at + 1));
}

// True when redaction removed anything, that is when the authority holds an '@'.
bool ProxyHasCredentials(std::string_view proxy) { return RedactProxy(proxy).size() != proxy.size(); }

// Host of a URL, without user-info, port or brackets, in canonical form. Text without "://" or
// with an unclosed '[' gives an empty host.
std::string UrlHost(std::string_view url) {
  size_t separator = url.find("://");
  if (separator == std::string_view::npos) return {};
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string() : CanonicalHost(authority.substr(1, close - 1));
  }
  return CanonicalHost(authority.substr(0, authority.find(':')));
}

bool IsLoopbackHost(std::string_view host) {
  const std::string name = CanonicalHost(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  auto address = ParseAddress(name);
  if (!address) return false;
  // Any 127.x.x.x counts, and so does its IPv6-mapped form, because ParseAddress turns that form
  // into IPv4.
  if (!address->v6) return address->bytes[0] == 127;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return address->bytes == one;
}

bool MatchesNoProxy(std::string_view host, std::string_view no_proxy) {
  const std::string name = CanonicalHost(host);
  // An empty host never matches, not even the "*" entry.
  if (name.empty()) return false;
  const std::optional<Address> address = ParseAddress(name);
  for (std::string_view entry : SplitList(no_proxy))
    if (MatchesEntry(name, address, entry)) return true;
  return false;
}

ProxyRules ProxyRules::Current() {
  const ServicesConfig config = ServicesConfig::Load();
  // The setting wins over the system proxy; its no_proxy is used when set, else the system's
  // exceptions take its place.
  if (const std::string proxy = config.Get("proxy"); !proxy.empty()) {
    ProxyRules rules = FromSetting(proxy, config.Get("no_proxy"), config.SourceOf("proxy"));
    if (config.Get("no_proxy").empty()) {
      // The system's exceptions still hold for a proxy of the setting.
      const platform::SystemProxy system = platform::ReadSystemProxy();
      rules.no_proxy_ = system.no_proxy.value;
      rules.no_proxy_origin_ = system.no_proxy.origin;
    }
    return rules;
  }
  return FromSystem(platform::ReadSystemProxy());
}

ProxyRules ProxyRules::FromSetting(std::string_view proxy, std::string_view no_proxy, std::string origin) {
  ProxyRules rules;
  rules.http_ = rules.https_ = {NormalizeProxy(proxy), origin};
  if (rules.http_.proxy.empty()) rules.http_.origin = rules.https_.origin = "";
  rules.no_proxy_ = std::string(Trim(no_proxy));
  if (!rules.no_proxy_.empty()) rules.no_proxy_origin_ = std::move(origin);
  return rules;
}

ProxyRules ProxyRules::FromSystem(const platform::SystemProxy& system) {
  auto route = [&](const platform::SystemProxyValue& own) -> Route {
    // The per-scheme system value is used when set, else the value for all schemes, together with
    // that value's origin.
    const platform::SystemProxyValue& chosen = own.value.empty() ? system.all : own;
    std::string proxy = NormalizeProxy(chosen.value);
    return {proxy, proxy.empty() ? std::string() : chosen.origin};
  };
  ProxyRules rules;
  rules.https_ = route(system.https);
  rules.http_ = route(system.http);
  rules.no_proxy_ = std::string(Trim(system.no_proxy.value));
  if (!rules.no_proxy_.empty()) rules.no_proxy_origin_ = system.no_proxy.origin;
  return rules;
}

const std::string& ProxyRules::ProxyForScheme(std::string_view scheme) const {
  // Any scheme other than "https" falls back to the http route.
  return platform::AsciiLower(scheme) == "https" ? https_.proxy : http_.proxy;
}

const std::string& ProxyRules::OriginForScheme(std::string_view scheme) const {
  return platform::AsciiLower(scheme) == "https" ? https_.origin : http_.origin;
}

std::string ProxyRules::ProxyFor(std::string_view url) const {
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") return {};
  const std::string& proxy = ProxyForScheme(scheme);
  if (proxy.empty() || Bypasses(UrlHost(url))) return {};
  return proxy;
}

bool ProxyRules::Bypasses(std::string_view host) const {
  return IsLoopbackHost(host) || MatchesNoProxy(host, no_proxy_);
}

std::string ProxyRules::NoProxyList() const {
  std::string list(kLoopbackEntries);
  for (std::string_view entry : SplitList(no_proxy_)) {
    if (entry == "<local>") continue;
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    list += ',';
    list += entry;
  }
  return list;
}

std::vector<std::pair<std::string, std::string>> ProxyRules::ChildEnvironment() const {
  // Go's standard library takes socks5 (always resolved by the proxy), not socks5h.
  auto go_form = [](const std::string& proxy) {
    return proxy.starts_with("socks5h://") ? "socks5://" + proxy.substr(10) : proxy;
  };
  return {{"HTTPS_PROXY", go_form(https_.proxy)},
          {"HTTP_PROXY", go_form(http_.proxy)},
          {"NO_PROXY", direct() ? std::string() : NoProxyList()}};
}

void ProxyRules::ExportToChildren() const {
  for (const auto& [name, value] : ChildEnvironment()) {
    // An empty value unsets both the upper- and the lower-case name, so that an inherited variable
    // does not reach children.
    if (value.empty()) {
      platform::UnsetProcessVariable(name);
      platform::UnsetProcessVariable(platform::AsciiLower(name));
    } else {
      platform::SetProcessVariable(name, value);  // Go reads the upper-case name first
    }
  }
}

std::string DescribeProxy(const ProxyRules& rules) {
  std::string text;
  for (const char* scheme : {"https", "http"}) {
    const std::string& proxy = rules.ProxyForScheme(scheme);
    text += std::string(scheme) + ": " +
            (proxy.empty() ? std::string("direct")
                           : RedactProxy(proxy) + " [" + rules.OriginForScheme(scheme) + "]") +
            "; ";
  }
  text += "always direct: localhost, 127.0.0.0/8, ::1";
  if (!rules.no_proxy().empty())
    text += "; no_proxy: " + rules.no_proxy() + " [" + rules.no_proxy_origin() + "]";
  return text;
}

std::string ApplyProxy(CURL* easy, const ProxyRules& rules, std::string_view url) {
  std::string proxy = rules.ProxyFor(url);
  // Set even when empty, so the environment variables libcurl would otherwise consult are not
  // used.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());  // copied; "" is a direct request
  const std::string no_proxy = rules.NoProxyList();
  // The full list including the loopback entries is given even for a direct request.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  return proxy;
}

// Checked in order: a refused CONNECT, then a final 407, then name resolution, connection and
// SOCKS errors. For example connect_status 403 gives "answered 403 Forbidden" without
// authentication. Any other failure, or a request made without a proxy, is not blamed on the
// proxy.
std::optional<ProxyFailure> ProxyFailureFrom(std::string_view proxy, CURLcode code, long status,
                                             long connect_status, long socks_error) {
  if (proxy.empty()) return std::nullopt;
  ProxyFailure failure{RedactProxy(proxy), {}, false};
  if (connect_status >= 300) {  // the tunnel (CONNECT) was refused
    failure.answer = StatusAnswer(connect_status);
    failure.authentication = connect_status == 407 || connect_status == 401;
    failure.status = connect_status;
  } else if (status == 407) {
    failure.answer = StatusAnswer(status);
    failure.authentication = true;
    failure.status = status;
  } else if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    failure.answer = "could not be found (its host name does not resolve)";
  } else if (code == CURLE_COULDNT_CONNECT) {
    failure.answer = "refused the connection (or did not answer)";
  } else if (code == CURLE_PROXY) {
    failure.answer = SocksAnswer(socks_error, failure.authentication);
  } else {
    return std::nullopt;
  }
  return failure;
}

std::optional<ProxyFailure> DescribeProxyFailure(CURL* easy, CURLcode code, long status,
                                                 std::string_view proxy) {
  long connect_status = 0;
  long socks_error = 0;
  // Without a handle both values stay 0, so only `code` and `status` decide.
  if (easy) {
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &socks_error);
  }
  return ProxyFailureFrom(proxy, code, status, connect_status, socks_error);
}

std::string ProxyFailureText(const ProxyFailure& failure) {
  return "the proxy " + failure.proxy + " " + failure.answer;
}

}  // namespace vantrel
