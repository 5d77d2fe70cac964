#pragma once
// Which requests go through a proxy, and which proxy: decided in this one place for
// Vantrel's own requests, the download kit's and those of the Ollama server it starts.
//
// The `proxy` setting of services.ini (with its `no_proxy`) wins; when it is empty, the
// system's proxy holds (platform/system_proxy.h: the usual variables on POSIX, the
// user's Internet settings on Windows). A proxy is "http://", "https://", "socks5://"
// or "socks5h://" with host and port, optionally "user:password@" (percent-encoded);
// a bare "host:port" is http://. Names of remote hosts are resolved by the proxy, never
// here: an HTTP proxy gets the name in the request (CONNECT for https), and a SOCKS5
// proxy gets it too (socks5 is used as socks5h).
//
// Loopback never goes through a proxy: "localhost" and names under it, 127.0.0.0/8 and
// ::1. Neither does a host that a no_proxy entry names: the host itself, a domain it
// belongs to ("example.com" or ".example.com"), its address, a CIDR range holding its
// address ("10.0.0.0/8", "fd00::/8"), "*" for every host, or "<local>" for every name
// without a dot. A port after an entry is ignored.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::platform {
struct SystemProxy;
}

namespace vantrel {

class ProxyRules {
 public:
  ProxyRules() = default;  // every request direct

  // The rules in effect now: services.ini as the files are now, else the system's.
  static ProxyRules Current();
  // `proxy` and `no_proxy` as the setting gives them; `origin` names where (a file).
  static ProxyRules FromSetting(std::string_view proxy, std::string_view no_proxy, std::string origin);
  static ProxyRules FromSystem(const platform::SystemProxy& system);

  // The proxy for a request to `url` as libcurl takes it, or empty: direct.
  std::string ProxyFor(std::string_view url) const;
  // The proxy for "http" or "https" addresses before exceptions; empty: none.
  const std::string& ProxyForScheme(std::string_view scheme) const;
  // Where that proxy was configured ("/etc/vantrel/services.ini", "environment
  // variable https_proxy", "Windows Internet settings"); empty without one.
  const std::string& OriginForScheme(std::string_view scheme) const;
  // The exceptions as configured, and where.
  const std::string& no_proxy() const { return no_proxy_; }
  const std::string& no_proxy_origin() const { return no_proxy_origin_; }
  // True when a request to `host` (a name or an address, IPv6 with or without brackets)
  // goes direct although a proxy is set: loopback, or a no_proxy entry.
  bool Bypasses(std::string_view host) const;
  // The loopback names followed by the exceptions, for libcurl's CURLOPT_NOPROXY and a
  // child's NO_PROXY (entries that neither understands are left out).
  std::string NoProxyList() const;
  // No proxy for either scheme.
  bool direct() const { return http_.proxy.empty() && https_.proxy.empty(); }

  // HTTPS_PROXY, HTTP_PROXY and NO_PROXY for a program that fetches on our behalf
  // (Ollama's server): the same proxies in the form Go's standard library reads, and
  // empty values where the request is direct.
  std::vector<std::pair<std::string, std::string>> ChildEnvironment() const;
  // Sets those in this process for every program it starts afterwards (an empty value
  // unsets the variable in both cases). setenv: call it while no other thread runs.
  void ExportToChildren() const;

 private:
  struct Route {
    std::string proxy;  // as libcurl takes it; empty: direct
    std::string origin;
  };
  Route http_, https_;
  std::string no_proxy_;
  std::string no_proxy_origin_;
};

// A proxy in the form libcurl takes: "host:port" gets "http://", the scheme is lower
// case, socks5 becomes socks5h. Empty stays empty.
std::string NormalizeProxy(std::string_view proxy);
// True for the schemes Vantrel accepts in its setting: http, https, socks5, socks5h.
bool IsSupportedProxy(std::string_view proxy);
// The proxy without its user name and password, for every text that is shown or logged:
// "http://user:secret@proxy:3128" -> "http://proxy:3128".
std::string RedactProxy(std::string_view proxy);
// True when the proxy carries a user name (and usually a password).
bool ProxyHasCredentials(std::string_view proxy);

// The host of a URL, lower case, IPv6 without brackets ("" when there is none).
std::string UrlHost(std::string_view url);
// localhost and names under it, 127.0.0.0/8, ::1 (and ::ffff:127.0.0.0/104).
bool IsLoopbackHost(std::string_view host);
// The no_proxy matching described above, for one host against one list.
bool MatchesNoProxy(std::string_view host, std::string_view no_proxy);

// The rules in effect in one line for people, never with credentials:
// "https: http://proxy:3128 [environment variable https_proxy]; http: direct; always
// direct: localhost, 127.0.0.0/8, ::1; no_proxy: nas.lan [environment variable no_proxy]".
std::string DescribeProxy(const ProxyRules& rules);

// Sets CURLOPT_PROXY (empty for a direct request: libcurl then ignores its own
// variables) and CURLOPT_NOPROXY (redirects to an excepted host go direct) on `easy`
// for a request to `url`. Returns the proxy in use, empty for none.
std::string ApplyProxy(CURL* easy, const ProxyRules& rules, std::string_view url);

// What a proxy answered when it would not carry a request.
struct ProxyFailure {
  std::string proxy;   // redacted
  std::string answer;  // "answered 407 Proxy Authentication Required", "refused the connection …", …
  bool authentication = false;  // the proxy wants (other) credentials
  long status = 0;              // the HTTP status it answered with, 0 for none
};
// The proxy's part in a request that ended with `code` and HTTP `status`, through
// `proxy` (empty: none). `easy` is asked for the tunnel's answer and the SOCKS error.
// None when the proxy carried the request (or there was none).
std::optional<ProxyFailure> DescribeProxyFailure(CURL* easy, CURLcode code, long status,
                                                 std::string_view proxy);
// The same from the figures alone (tests, and the kit's result).
std::optional<ProxyFailure> ProxyFailureFrom(std::string_view proxy, CURLcode code, long status,
                                             long connect_status, long socks_error);
// "the proxy http://proxy:3128 answered 407 Proxy Authentication Required"
std::string ProxyFailureText(const ProxyFailure& failure);

}  // namespace vantrel
