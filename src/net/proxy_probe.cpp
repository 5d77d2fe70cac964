#include "net/proxy_probe.h"

#include "net/http_client.h"

namespace vantrel {

std::optional<ProxyFailure> ProbeProxyFor(const std::string& url, long timeout_ms,
                                          const std::function<bool()>& cancelled) {
  if (ProxyRules::Current().ProxyFor(url).empty()) return std::nullopt;
  try {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(timeout_ms);
    client.SetTimeoutMs(timeout_ms);
    if (cancelled) client.SetCancelCheck(cancelled);
    const auto response =
        client.Get({}, {{"Range", "bytes=0-0"}}, [](const char*, size_t) { return true; }, {});
    if (cancelled && cancelled()) return std::nullopt;
    return client.ProxyFailureOf(response);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vantrel
