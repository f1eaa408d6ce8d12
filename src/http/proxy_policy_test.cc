/*
 * Checks the host classification against a table of names and address literals.
 */
#include "http/proxy_policy.h"

#include <gtest/gtest.h>

namespace cobbleden::http {
namespace {

TEST(ProxyPolicy, LocalNetworkHostsBypassTheProxy) {
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"localhost", true},        {"LocalHost", true},       {"panel.localhost", true},
      {"127.0.0.1", true},        {"127.200.1.9", true},     {"::1", true},
      {"::", true},               {"0.0.0.0", true},         {"10.0.0.1", true},
      {"172.16.0.1", true},       {"172.31.255.254", true},  {"172.15.0.1", false},
      {"172.32.0.1", false},      {"192.168.1.1", true},     {"192.169.1.1", false},
      {"169.254.10.20", true},    {"169.253.0.1", false},    {"fe80::1", true},
      {"fe80::1%eth0", true},     {"febf::1", true},         {"fec0::1", false},
      {"fd12:3456::1", true},     {"fc00::1", true},         {"::ffff:192.168.0.5", true},
      {"::ffff:8.8.8.8", false},  {"8.8.8.8", false},        {"2001:db8::1", false},
      {"api.papermc.io", false},  {"localhost.example", false}, {"10.0.0.1.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalNetworkHost(c.host), c.local) << c.host;
}

}  // namespace
}  // namespace cobbleden::http
