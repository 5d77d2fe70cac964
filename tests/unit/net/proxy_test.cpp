// Proxy rules: where the proxy comes from, which requests it carries, what is shown of
// it, and what a refusing proxy is reported as.
#include "net/proxy.h"

#include <gtest/gtest.h>

#include "platform/system_proxy.h"
#include "support/sandbox.h"

namespace {

using vantrel::ProxyRules;
using vantrel::platform::SystemProxy;

TEST(ProxyRules, ChoosesTheProxyForEachRequest) {
  const SystemProxy environment{
      {"http://secure:3128", "environment variable https_proxy"},
      {"plain:8080", "environment variable HTTP_PROXY"},
      {"socks5://all:1080", "environment variable all_proxy"},
      {"intranet.example, .corp.example,10.0.0.0/8,[fd00::7]:80", "environment variable no_proxy"}};
  const SystemProxy only_all{{}, {}, {"socks5://all:1080", "environment variable ALL_PROXY"}, {}};
  const ProxyRules setting =
      ProxyRules::FromSetting("HTTP://user:p%40ss@proxy.example:3128/", "*.lan", "/etc/vantrel/services.ini");
  struct Case {
    const char* name;
    ProxyRules rules;
    const char* url;
    const char* proxy;  // "" : direct
  } cases[] = {
      {"https by https_proxy", ProxyRules::FromSystem(environment), "https://registry.example/v2/",
       "http://secure:3128"},
      {"http by http_proxy, bare address", ProxyRules::FromSystem(environment), "http://files.example/a",
       "http://plain:8080"},
      {"all_proxy fills both, socks5 resolved by the proxy", ProxyRules::FromSystem(only_all),
       "https://registry.example/", "socks5h://all:1080"},
      {"loopback address", ProxyRules::FromSystem(environment), "http://127.0.0.1:11434/api/pull", ""},
      {"other loopback address", ProxyRules::FromSystem(environment), "http://127.45.6.7/", ""},
      {"localhost", ProxyRules::FromSystem(environment), "http://localhost:11434/api/tags", ""},
      {"name under localhost", ProxyRules::FromSystem(environment), "http://ollama.localhost/", ""},
      {"IPv6 loopback", ProxyRules::FromSystem(environment), "http://[::1]:11434/", ""},
      {"IPv6 loopback written out", ProxyRules::FromSystem(environment), "http://[0:0:0:0:0:0:0:1]:11434/",
       ""},
      {"IPv4-mapped loopback", ProxyRules::FromSystem(environment), "http://[::ffff:127.0.0.1]/", ""},
      {"no_proxy host", ProxyRules::FromSystem(environment), "https://intranet.example/x", ""},
      {"no_proxy host's subdomain", ProxyRules::FromSystem(environment), "https://a.intranet.example/x", ""},
      {"not a suffix on a dot boundary", ProxyRules::FromSystem(environment), "https://xintranet.example/x",
       "http://secure:3128"},
      {"dotted domain entry", ProxyRules::FromSystem(environment), "https://git.corp.example/", ""},
      {"the dotted domain itself", ProxyRules::FromSystem(environment), "https://corp.example/", ""},
      {"CIDR entry", ProxyRules::FromSystem(environment), "http://10.20.30.40:8080/", ""},
      {"outside the CIDR entry", ProxyRules::FromSystem(environment), "http://11.0.0.1/",
       "http://plain:8080"},
      {"IPv6 entry with a port", ProxyRules::FromSystem(environment), "http://[fd00::7]/", ""},
      {"a name that looks like loopback", ProxyRules::FromSystem(environment), "https://127.0.0.1.example/",
       "http://secure:3128"},
      {"user info in the URL does not fool the host", ProxyRules::FromSystem(environment),
       "https://127.0.0.1@registry.example/", "http://secure:3128"},
      {"setting for https", setting, "https://registry.ollama.ai/v2/",
       "http://user:p%40ss@proxy.example:3128"},
      {"setting for http", setting, "http://mirror.example/f", "http://user:p%40ss@proxy.example:3128"},
      {"setting's no_proxy with a wildcard", setting, "http://nas.lan/f", ""},
      {"setting never for loopback", setting, "http://127.0.0.1:11434/", ""},
      {"no proxy at all", ProxyRules(), "https://registry.example/", ""},
      {"not an http address", ProxyRules::FromSystem(environment), "ftp://files.example/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rules.ProxyFor(c.url), c.proxy) << c.name;
  }
}

TEST(ProxyRules, NoProxyEntries) {
  struct Case {
    const char* host;
    const char* list;
    bool bypassed;
  } cases[] = {
      {"anything.example", "*", true},
      {"printer", "<local>", true},
      {"printer.lan", "<local>", false},
      {"10.1.2.3", "<local>", false},
      {"Example.COM", "example.com", true},
      {"www.example.com.", "example.com", true},
      {"example.com", ".example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "example.com:8080", true},
      {"192.168.1.20", "192.168.1.0/24", true},
      {"192.168.2.20", "192.168.1.0/24", false},
      {"192.168.1.20", "192.168.1.20", true},
      {"192.168.1.2", "192.168.1.20", false},
      {"[2001:db8::5]", "2001:db8::/32", true},
      {"2001:db9::5", "2001:db8::/32", false},
      {"2001:db8:0:0::1", "2001:db8::1", true},
      {"::ffff:10.0.0.1", "10.0.0.0/8", true},
      {"10.0.0.1", "10.0.0.0/33", false},  // a prefix longer than the address
      {"10.0.0.1", "not-an-address/8", false},
      {"host", "", false},
      {"host", " , ;", false},
      {"a.b", "x.y; a.b", true},  // ';' separates too (Windows lists)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vantrel::MatchesNoProxy(c.host, c.list), c.bypassed) << c.host << " against " << c.list;
  }
}

TEST(ProxyRules, CredentialsNeverShown) {
  struct Case {
    const char* proxy;
    const char* shown;
  } cases[] = {
      {"http://user:secret@proxy:3128", "http://proxy:3128"},
      {"socks5h://u%40x:p%3Aw@10.0.0.1:1080", "socks5h://10.0.0.1:1080"},
      {"http://user:se@cret@proxy:3128", "http://proxy:3128"},  // an unencoded '@' in the password
      {"proxy:3128", "proxy:3128"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vantrel::RedactProxy(c.proxy), c.shown) << c.proxy;
    EXPECT_EQ(vantrel::ProxyHasCredentials(c.proxy), std::string(c.proxy) != c.shown) << c.proxy;
  }
  auto failure = vantrel::ProxyFailureFrom("http://user:secret@proxy:3128", CURLE_OK, 407, 0, 0);
  ASSERT_TRUE(failure);
  EXPECT_EQ(vantrel::ProxyFailureText(*failure),
            "the proxy http://proxy:3128 answered 407 Proxy Authentication Required");
}

TEST(ProxyRules, DescribedWithoutCredentials) {
  EXPECT_EQ(
      vantrel::DescribeProxy(ProxyRules::FromSetting("http://u:secret@p:3128", "nas.lan", "/s.ini")),
      "https: http://p:3128 [/s.ini]; http: http://p:3128 [/s.ini]; always direct: localhost, 127.0.0.0/8, "
      "::1; no_proxy: nas.lan [/s.ini]");
  EXPECT_EQ(vantrel::DescribeProxy(ProxyRules()),
            "https: direct; http: direct; always direct: localhost, 127.0.0.0/8, ::1");
}

TEST(ProxyRules, NormalisedAndChecked) {
  struct Case {
    const char* given;
    const char* normalized;
    bool supported;
  } cases[] = {
      {"proxy:3128", "http://proxy:3128", true},
      {" HTTP://Proxy:3128/ ", "http://Proxy:3128", true},
      {"https://proxy:443", "https://proxy:443", true},
      {"socks5://s:1080", "socks5h://s:1080", true},
      {"socks5h://s:1080", "socks5h://s:1080", true},
      {"socks4://s:1080", "socks4://s:1080", false},
      {"ftp://s:21", "ftp://s:21", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vantrel::NormalizeProxy(c.given), c.normalized) << c.given;
    EXPECT_EQ(vantrel::IsSupportedProxy(c.given), c.supported) << c.given;
  }
}

TEST(ProxyRules, ChildProgramsGetTheSameRoutes) {
  using Environment = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ProxyRules::FromSetting("socks5h://s:1080", "nas.lan", "f").ChildEnvironment(),
            (Environment{{"HTTPS_PROXY", "socks5://s:1080"},
                         {"HTTP_PROXY", "socks5://s:1080"},
                         {"NO_PROXY", "localhost,127.0.0.0/8,::1,nas.lan"}}));
  // Direct: the values are emptied, so that a child does not take a proxy of its own.
  EXPECT_EQ(ProxyRules().ChildEnvironment(),
            (Environment{{"HTTPS_PROXY", ""}, {"HTTP_PROXY", ""}, {"NO_PROXY", ""}}));
  const SystemProxy windows = vantrel::platform::InternetSettingsProxy("p:8080", "<local>;*.corp");
  EXPECT_EQ(ProxyRules::FromSystem(windows).NoProxyList(), "localhost,127.0.0.0/8,::1,.corp");
}

TEST(ProxyRules, WindowsInternetSettings) {
  struct Case {
    const char* server;
    const char* bypass;
    const char* https;
    const char* http;
    const char* all;
    const char* no_proxy;
  } cases[] = {
      {"127.0.0.1:7890", "", "", "", "127.0.0.1:7890", ""},
      {"http=h:80;https=s:443", "localhost;127.*;10.*;172.16.*;192.168.*;<local>", "s:443", "h:80", "",
       "localhost,127.0.0.0/8,10.0.0.0/8,172.16.0.0/16,192.168.0.0/16,<local>"},
      {"https=s:443 socks=k:1080", "*.corp.example;*foo*;300.*", "s:443", "", "socks4a://k:1080",
       ".corp.example"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const SystemProxy proxy = vantrel::platform::InternetSettingsProxy(c.server, c.bypass);
    EXPECT_EQ(proxy.https.value, c.https) << c.server;
    EXPECT_EQ(proxy.http.value, c.http) << c.server;
    EXPECT_EQ(proxy.all.value, c.all) << c.server;
    EXPECT_EQ(proxy.no_proxy.value, c.no_proxy) << c.bypass;
  }
}

TEST(ProxyRules, WhatARefusingProxyAnswered) {
  struct Case {
    const char* name;
    CURLcode code;
    long status, connect_status, socks_error;
    const char* answer;  // nullptr: not the proxy's doing
    bool authentication;
  } cases[] = {
      {"plain request, 407", CURLE_OK, 407, 0, 0, "answered 407 Proxy Authentication Required", true},
      {"tunnel refused", CURLE_RECV_ERROR, 0, 403, 0, "answered 403 Forbidden", false},
      {"tunnel wants credentials", CURLE_RECV_ERROR, 0, 407, 0, "answered 407 Proxy Authentication Required",
       true},
      {"nobody listens", CURLE_COULDNT_CONNECT, -1, 0, 0, "refused the connection (or did not answer)",
       false},
      {"unknown proxy host", CURLE_COULDNT_RESOLVE_PROXY, -1, 0, 0,
       "could not be found (its host name does not resolve)", false},
      {"SOCKS wants a password", CURLE_PROXY, -1, 0, CURLPX_NO_AUTH,
       "accepts none of the offered ways to log in (it wants a user name and password)", true},
      {"SOCKS rejects the password", CURLE_PROXY, -1, 0, CURLPX_USER_REJECTED,
       "rejected the user name and password", true},
      {"SOCKS cannot resolve", CURLE_PROXY, -1, 0, CURLPX_REPLY_HOST_UNREACHABLE, "could not reach the host",
       false},
      {"the server's own 404", CURLE_OK, 404, 0, 0, nullptr, false},
      {"tunnel fine, server timed out", CURLE_OPERATION_TIMEDOUT, -1, 200, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    auto failure =
        vantrel::ProxyFailureFrom("http://u:p@proxy:3128", c.code, c.status, c.connect_status, c.socks_error);
    if (!c.answer) {
      EXPECT_FALSE(failure) << c.name;
      continue;
    }
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->proxy, "http://proxy:3128") << c.name;
    EXPECT_EQ(failure->answer, c.answer) << c.name;
    EXPECT_EQ(failure->authentication, c.authentication) << c.name;
  }
  EXPECT_FALSE(vantrel::ProxyFailureFrom("", CURLE_COULDNT_CONNECT, -1, 0, 0)) << "without a proxy";
}

class ProxyRulesFromFiles : public vantrel::testing::SandboxTest {};

TEST_F(ProxyRulesFromFiles, TheSettingWinsOverTheEnvironment) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    env_.Unset(name);
  env_.Set("HTTPS_PROXY", "http://upper:1");
  env_.Set("https_proxy", "http://lower:2");
  env_.Set("NO_PROXY", "nas.lan");
  if (!vantrel::platform::ReadSystemProxy().https.origin.starts_with("environment"))
    GTEST_SKIP() << "this system's proxy is not read from the environment";
  EXPECT_EQ(ProxyRules::Current().ProxyFor("https://r.example/"), "http://lower:2") << "lower case wins";
  EXPECT_EQ(ProxyRules::Current().OriginForScheme("https"), "environment variable https_proxy");
  EXPECT_EQ(ProxyRules::Current().ProxyFor("http://r.example/"), "") << "http has no proxy of its own";

  const std::string file = UseServicesConfig("[services]\nproxy=socks5://s.example:1080\n");
  const ProxyRules rules = ProxyRules::Current();
  EXPECT_EQ(rules.ProxyFor("https://r.example/"), "socks5h://s.example:1080");
  EXPECT_EQ(rules.ProxyFor("http://r.example/"), "socks5h://s.example:1080");
  EXPECT_EQ(rules.OriginForScheme("http"), file);
  EXPECT_EQ(rules.ProxyFor("http://nas.lan/"), "") << "the system's exceptions hold for the setting's proxy";

  UseServicesConfig("[services]\nproxy=socks5://s.example:1080\nno_proxy=other.lan\n");
  EXPECT_EQ(ProxyRules::Current().ProxyFor("http://nas.lan/"), "socks5h://s.example:1080");
  EXPECT_EQ(ProxyRules::Current().ProxyFor("http://other.lan/"), "");
}

}  // namespace
