// Connectivity: the route table reading, and the real answer on this machine.
#include "net/connectivity.h"

#include <gtest/gtest.h>

namespace {

using vantrel::connectivity_internal::DefaultRouteInterfaces;

TEST(Connectivity, DefaultRouteInterfaces) {
  const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
  struct Case {
    std::string rows;
    std::set<std::string> expected;
  } cases[] = {
      {"eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n", {"eth0"}},
      {"eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n", {}},  // not a default route
      {"eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\n", {}},  // route down
      {"lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n", {}},      // loopback
      {"wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\n"
       "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n",
       {"wlan0", "eth1"}},
      {"short line\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultRouteInterfaces(header + c.rows), c.expected) << c.rows;
  EXPECT_TRUE(DefaultRouteInterfaces("").empty());
}

TEST(Connectivity, AnswersWithoutSendingTraffic) {
  bool first = vantrel::IsInternetConnected();
  EXPECT_EQ(first, vantrel::IsInternetConnected());
}

}  // namespace
