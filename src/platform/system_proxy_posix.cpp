#include "platform/system_proxy.h"

#include "platform/environment.h"

namespace vantrel::platform {

namespace {

SystemProxyValue Variable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (std::string value = GetProcessVariable(name); !value.empty())
      return {std::move(value), std::string("environment variable ") + name};
  }
  return {};
}

}  // namespace

SystemProxy ReadSystemProxy() {
  return {Variable("https_proxy", "HTTPS_PROXY"), Variable("http_proxy", "HTTP_PROXY"),
          Variable("all_proxy", "ALL_PROXY"), Variable("no_proxy", "NO_PROXY")};
}

}  // namespace vantrel::platform
