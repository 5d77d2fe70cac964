#pragma once
// Asks the proxy in effect for one request to a remote address, to tell a proxy that
// refuses from a network that fails: for the failure texts of the tool's downloads and
// for the checks that show which proxy is in effect.
#include <functional>
#include <optional>
#include <string>

#include "net/proxy.h"

namespace vantrel {

// What the proxy answered to a request for `url` (its first byte), when it would not
// carry it; none when there is no proxy for `url` or the proxy carried the request.
// Bounded by `timeout_ms` in all; a `cancelled` that answers true ends it within 100 ms
// (none then).
std::optional<ProxyFailure> ProbeProxyFor(const std::string& url, long timeout_ms = 10000,
                                          const std::function<bool()>& cancelled = {});

}  // namespace vantrel
