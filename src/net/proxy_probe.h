#pragma once
// Asks the proxy in effect for one request to a remote address, to tell a proxy that
// refuses from a network that fails: for the failure texts of the tool's downloads and
// for the checks that show which proxy is in effect.
#include <optional>
#include <string>

#include "net/proxy.h"

namespace vantrel {

// What the proxy answered to a request for `url` (its first byte), when it would not
// carry it; none when there is no proxy for `url` or the proxy carried the request.
// Bounded by `timeout_ms` in all.
std::optional<ProxyFailure> ProbeProxyFor(const std::string& url, long timeout_ms = 10000);

}  // namespace vantrel
