#include "net/proxy_probe.h"

#include "net/http_client.h"

namespace vantrel {

std::optional<ProxyFailure> ProbeProxyFor(const std::string& url, long timeout_ms) {
  if (ProxyRules::Current().ProxyFor(url).empty()) return std::nullopt;
  try {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(timeout_ms);
    client.SetTimeoutMs(timeout_ms);
    const auto response =
        client.Get({}, {{"Range", "bytes=0-0"}}, [](const char*, size_t) { return true; }, {});
    return client.ProxyFailureOf(response);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vantrel
