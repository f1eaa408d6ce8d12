#include "platform/gateway.h"

#include <gtest/gtest.h>

namespace cobbleden::platform {
namespace {

constexpr char kHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(GatewayTest, LowestMetricDefaultRouteThroughAGateway) {
  std::string table = std::string(kHeader) +
                      // default via 192.168.1.1, metric 600 (Wi-Fi)
                      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                      // default via 10.0.0.1, metric 100 (wired): wins
                      "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                      // the local network, not a default route
                      "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t000000FF\t0\t0\t0\n"
                      // default route without a gateway (point-to-point): skipped
                      "tun0\t00000000\t00000000\t0001\t0\t0\t1\t00000000\t0\t0\t0\n"
                      // a default route that is down: skipped
                      "eth1\t00000000\t0200000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
  EXPECT_EQ(DefaultGatewayFromProcNetRoute(table), "10.0.0.1");
}

TEST(GatewayTest, TiesKeepTheFirstAndJunkIsIgnored) {
  std::string table = std::string(kHeader) + "garbage line\n" +
                      "a\t00000000\tZZZZZZZZ\t0003\t0\t0\t5\t00000000\t0\t0\t0\n" +
                      "b\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n" +
                      "c\t00000000\t0201A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n";
  EXPECT_EQ(DefaultGatewayFromProcNetRoute(table), "192.168.1.1");
  EXPECT_EQ(DefaultGatewayFromProcNetRoute(kHeader), "");
  EXPECT_EQ(DefaultGatewayFromProcNetRoute(""), "");
}

}  // namespace
}  // namespace cobbleden::platform
