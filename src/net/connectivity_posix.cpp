/*
 * Answers whether the machine is online without sending traffic. IsInternetConnected first asks
 * NetworkManager over sd-bus, which is loaded with dlopen, and any definite state decides the
 * answer. Only a missing bus or an unknown state falls back to checking the IPv4 and IPv6 default
 * routes, read from /proc, against interfaces that are up, running and not loopback.
 */
#include "net/connectivity.h"

#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdint>
#include <optional>
#include <sstream>

#include "platform/files.h"

namespace vantrel {

namespace {

// NetworkManager's NMConnectivityState.
enum class NmConnectivity : uint32_t { kUnknown = 0, kNone = 1, kPortal = 2, kLimited = 3, kFull = 4 };

// Asks NetworkManager through sd-bus, loaded at run time so that the program does
// not depend on it. Empty when the bus or NetworkManager is not there.
std::optional<NmConnectivity> QueryNetworkManager() {
  // Mirrors the layout of sd_bus_error so the library can fill it without its header.
  struct BusError {
    const char* name = nullptr;
    const char* message = nullptr;
    int need_free = 0;
  };
  using OpenSystem = int (*)(void**);
  using GetTrivial =
      int (*)(void*, const char*, const char*, const char*, const char*, BusError*, char, void*);
  using SetTimeout = int (*)(void*, uint64_t);
  using ErrorFree = void (*)(BusError*);
  using Unref = void* (*)(void*);

  // Because it is static, the library is opened once per process and kept open; RTLD_LOCAL keeps
  // its symbols out of the global symbol scope.
  static void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  auto open_system = reinterpret_cast<OpenSystem>(dlsym(library, "sd_bus_open_system"));
  auto get_trivial = reinterpret_cast<GetTrivial>(dlsym(library, "sd_bus_get_property_trivial"));
  auto set_timeout = reinterpret_cast<SetTimeout>(dlsym(library, "sd_bus_set_method_call_timeout"));
  auto error_free = reinterpret_cast<ErrorFree>(dlsym(library, "sd_bus_error_free"));
  auto unref = reinterpret_cast<Unref>(dlsym(library, "sd_bus_flush_close_unref"));
  // The timeout setter is optional; every other entry point is required.
  if (!open_system || !get_trivial || !error_free || !unref) return std::nullopt;

  void* bus = nullptr;
  if (open_system(&bus) < 0 || bus == nullptr) return std::nullopt;
  // 2,000,000 µs caps the property call at 2 s.
  if (set_timeout) set_timeout(bus, 2'000'000);  // microseconds
  BusError error;
  uint32_t state = 0;
  int result = get_trivial(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                           "org.freedesktop.NetworkManager", "Connectivity", &error, 'u', &state);
  // The error is freed and the bus closed on success and failure alike.
  error_free(&error);
  unref(bus);
  if (result < 0) return std::nullopt;
  return static_cast<NmConnectivity>(state);
}

std::set<std::string> UpInterfaces() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    unsigned flags = entry->ifa_flags;
    // Both UP and RUNNING are required; the set collapses names that repeat once per address.
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) names.insert(entry->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

bool HasUpDefaultRoute() {
  auto up = UpInterfaces();
  if (up.empty()) return false;
  // A missing file reads as empty text and yields no interfaces.
  for (const auto& name : connectivity_internal::DefaultRouteInterfaces(
           platform::ReadWholeFile("/proc/net/route").value_or(""))) {
    if (up.count(name)) return true;
  }
  // IPv6: "00000000000000000000000000000000 00 ... <interface>" is the default route.
  std::istringstream v6(platform::ReadWholeFile("/proc/net/ipv6_route").value_or(""));
  std::string line;
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, skip, interface_name;
    fields >> destination >> prefix;
    // Skips the source, source prefix, next hop, metric, reference count, use count and flags
    // columns to reach the interface name.
    for (int i = 0; i < 7 && fields >> skip; ++i) {
    }
    fields >> interface_name;
    // 32 zero hex digits with prefix length 00 is ::/0, the IPv6 default route.
    if (destination == std::string(32, '0') && prefix == "00" && up.count(interface_name)) return true;
  }
  return false;
}

}  // namespace

namespace connectivity_internal {

std::set<std::string> DefaultRouteInterfaces(std::string_view proc_net_route) {
  constexpr unsigned long kRouteUp = 0x1;
  std::set<std::string> names;
  std::istringstream in{std::string(proc_net_route)};
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags_hex;
    if (!(fields >> name >> destination >> gateway >> flags_hex)) continue;
    // Flags are hex: "0003" gives 3, whose bit 0x1 marks the route up.
    unsigned long flags = std::strtoul(flags_hex.c_str(), nullptr, 16);
    if (destination == "00000000" && (flags & kRouteUp) && name != "lo") names.insert(name);
  }
  return names;
}

}  // namespace connectivity_internal

bool IsInternetConnected() {
  auto state = QueryNetworkManager();
  // Only kFull counts as online, so portal and limited states answer false without consulting the
  // routes.
  if (state && *state != NmConnectivity::kUnknown) return *state == NmConnectivity::kFull;
  return HasUpDefaultRoute();
}

}  // namespace vantrel
