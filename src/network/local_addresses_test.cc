/*
 * Checks address classification and selection on literal lists, so the results do not depend on
 * the machine running them.
 */
#include "network/local_addresses.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(LocalAddresses, PrivateRanges) {
  // 172.15 and 172.32 sit just outside the range 172.16 to 172.31, and 192.169 just outside
  // 192.168.
  struct Case {
    const char* ip;
    bool private_range;
  } cases[] = {
      {"10.0.0.1", true},      {"172.16.0.1", true},   {"172.31.255.1", true},
      {"172.32.0.1", false},   {"172.15.0.1", false},  {"192.168.1.20", true},
      {"192.169.1.1", false},  {"100.64.3.7", false},  {"::ffff:10.1.2.3", true},
      {"fd00::1", false},      {"8.8.8.8", false},     {"not an ip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrivateIPv4(c.ip), c.private_range) << c.ip;
}

TEST(LocalAddresses, SelectionOrderAndFilters) {
  std::vector<InterfaceAddress> list = {
      {"lo", true, true, "127.0.0.1"},
      {"tun0", true, false, "100.64.3.7"},
      {"wlan0", true, false, "192.168.1.20"},
      {"wlan0", true, false, "169.254.10.2"},
      {"wlan0", true, false, "fe80::1"},
      {"eth1", false, false, "10.0.0.5"},  // down
      {"eth2", true, false, "::ffff:192.168.1.20"},  // duplicate once mapped
  };
  EXPECT_EQ(SelectLocalIPv4s(list), (std::vector<std::string>{"192.168.1.20", "100.64.3.7"}));
  // A public address is still returned when there is no private one.
  EXPECT_EQ(SelectLocalIPv4s({{"eth0", true, false, "203.0.113.9"}}),
            (std::vector<std::string>{"203.0.113.9"}));
}

}  // namespace
}  // namespace cobbleden
