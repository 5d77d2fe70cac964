#pragma once
// Whether the operating system believes the machine is online. Never sends traffic.
// POSIX: NetworkManager's connectivity state over the system D-Bus where it runs;
// otherwise (or when it answers "unknown") whether a non-loopback interface is up
// and carries a default route.
#include <set>
#include <string>
#include <string_view>

namespace vantrel {

bool IsInternetConnected();

namespace connectivity_internal {
// Interfaces that carry an up default route, read from the text of /proc/net/route.
std::set<std::string> DefaultRouteInterfaces(std::string_view proc_net_route);
}  // namespace connectivity_internal

}  // namespace vantrel
