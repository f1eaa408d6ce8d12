#include "panel/listen.h"

#include <gtest/gtest.h>

#include "http/security.h"

namespace cobbleden {
namespace {

TEST(PanelUrl, ForAddress) {
  struct Case {
    const char* address;
    const char* url;
  } cases[] = {
      {"127.0.0.1:8765", "http://127.0.0.1:8765"}, {"0.0.0.0:8765", "http://127.0.0.1:8765"},
      {"[::]:8765", "http://127.0.0.1:8765"},      {":8765", "http://127.0.0.1:8765"},
      {"[::1]:8765", "http://[::1]:8765"},         {"localhost:9000", "http://localhost:9000"},
      {"garbage", "http://garbage"},
  };
  for (const auto& c : cases) EXPECT_EQ(PanelUrlForAddress(c.address), c.url) << c.address;
  EXPECT_EQ(JoinHostPort("::1", 8765), "[::1]:8765");
  EXPECT_EQ(JoinHostPort("127.0.0.1", 8765), "127.0.0.1:8765");
}

TEST(HostCheck, OnlyLocalhostAndIpLiterals) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"localhost", true},       {"LocalHost:8765", true},     {"127.0.0.1:8765", true},
      {"10.1.2.3", true},        {"[::1]:8765", true},         {"[::1]", true},
      {"", false},               {"evil.example", false},      {"localhost.evil.example", false},
      {"127.0.0.1.nip.io", false}, {"::1", false},             {"[::1]x", false},
      {"localhost:port", false}, {"2130706433", false},        {"localhost.:8765", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::HostAllowed(c.host), c.allowed) << c.host;
}

}  // namespace
}  // namespace cobbleden
