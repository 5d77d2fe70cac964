#pragma once
// The proxy that this user's system asks programs to use, as configured; nothing is
// checked or resolved here (net/proxy.h decides what a request does with it).
// POSIX: the usual environment variables https_proxy, http_proxy, all_proxy and
// no_proxy, each in lower or upper case (lower case wins when both are set).
// Windows: the user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser): the
// manual proxy and its bypass list; an automatic configuration script is not run.
#include <string>
#include <string_view>

namespace vantrel::platform {

struct SystemProxyValue {
  std::string value;   // as configured: "host:port", "http://user:pass@host:port", …
  std::string origin;  // where it was read, e.g. "environment variable https_proxy"
};

struct SystemProxy {
  SystemProxyValue https;     // for https:// addresses
  SystemProxyValue http;      // for http:// addresses
  SystemProxyValue all;       // for either one when its own is empty
  SystemProxyValue no_proxy;  // host names, domains, addresses and CIDR ranges, comma-separated
};

SystemProxy ReadSystemProxy();

// Windows' Internet settings in this form: `proxy_server` is one "host:port" for every
// protocol or "http=host:port;https=host:port;socks=host:port" (';' or blanks between
// them); `bypass` is the ';'-separated exception list, where "<local>" stands for names
// without a dot, "*.example.com" for a domain and "10.*" for an address range.
// Entries of another form are left out.
SystemProxy InternetSettingsProxy(std::string_view proxy_server, std::string_view bypass);

}  // namespace vantrel::platform
