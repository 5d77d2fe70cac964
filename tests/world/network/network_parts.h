#pragma once
// Real network parts for C++ tests (tests/world/network/netparts.py and relay.py as
// children, ended with the object): an HTTP or SOCKS5 proxy on loopback that alone
// resolves the names it is given, and a relay that delays and resets connections.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace vantrel::testing {

// Unsets the proxy variables (both cases) for `env`'s lifetime: a test's requests take
// only the proxy it configures.
void ClearProxyVariables(ScopedEnv& env);

class TestProxy {
 public:
  enum class Kind { kHttp, kSocks5 };
  // Why proxies cannot run here (no mount namespace, a program missing); empty: they can.
  static std::string Unavailable();

  // A proxy that resolves every name of `names` to 127.0.0.1; with a user, it asks for
  // that user name and password.
  TestProxy(Kind kind, const std::vector<std::string>& names, const std::string& user = "",
            const std::string& password = "");
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  bool ready() const { return !url_.empty(); }
  // "http://127.0.0.1:PORT" or "socks5h://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  // The same with "user:password@" (as given).
  std::string UrlWithCredentials(const std::string& user, const std::string& password) const;
  // "host:port" of every connection the proxy made for a client, in order.
  std::vector<std::string> Destinations() const;
  std::string LogText() const;

 private:
  Kind kind_;
  TempDir dir_;
  pid_t pid_ = -1;
  std::string url_;
  std::string log_;
};

class Relay {
 public:
  struct Options {
    std::string target;         // "127.0.0.1:PORT"
    int delay_ms = 0;           // each way
    long long reset_every = 0;  // bytes towards clients between two resets; 0: none
  };
  struct Stats {
    long long from_server = 0;  // bytes read from the server
    long long to_client = 0;    // bytes passed on to clients
    int connections = 0;
    int resets = 0;
  };
  explicit Relay(const Options& options);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The counters, as the relay last wrote them (every 100 ms).
  Stats Read() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vantrel::testing
