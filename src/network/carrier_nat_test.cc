/*
 * Runs CheckRouterAddress on address pairs and checks verdict, reason and wording. The table
 * covers both edges of the address ranges, public answers that cannot be compared, and router
 * addresses that give no verdict. A second test pins the phrases the owner needs to see.
 */
#include "network/carrier_nat.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(CheckRouterAddress, Verdicts) {
  // Addresses here are data for the verdict; nothing is contacted.
  struct Case {
    const char* router;
    const char* seen;
    const char* verdict;
    const char* reason;
  } cases[] = {
      {"100.64.0.1", "", "shared", "carrier-range"},
      {"100.127.255.254", "198.51.100.23", "shared", "carrier-range"},
      {"100.63.255.255", "100.63.255.255", "direct", "matches"},
      {"100.128.0.1", "", "direct", "public"},
      {"10.20.30.40", "198.51.100.23", "shared", "private"},
      {"172.16.0.9", "", "shared", "private"},
      {"172.31.255.1", "", "shared", "private"},
      {"172.32.0.1", "", "direct", "public"},
      {"192.168.0.2", "", "shared", "private"},
      {"203.0.113.7", "198.51.100.23", "shared", "differs"},
      {"198.51.100.23", "198.51.100.23", "direct", "matches"},
      {"198.51.100.23", "not an address", "direct", "public"},
      {"198.51.100.23", "2001:db8::1", "direct", "public"},
      {"0.0.0.0", "198.51.100.23", "", ""},
      {"169.254.1.2", "198.51.100.23", "", ""},
      {"", "198.51.100.23", "", ""},
      {"router", "", "", ""},
      {"2001:db8::1", "", "", ""},
  };
  for (const Case& c : cases) {
    AddressCheck got = CheckRouterAddress(c.router, c.seen);
    EXPECT_EQ(got.verdict, c.verdict) << c.router << " / " << c.seen;
    EXPECT_EQ(got.reason, c.reason) << c.router << " / " << c.seen;
    // Text must be present exactly when there is a verdict, and the advice below exactly when that
    // verdict is "shared".
    EXPECT_EQ(got.text.empty(), got.verdict.empty()) << c.router;
    EXPECT_EQ(got.ask.empty(), got.verdict != "shared") << c.router;
    if (!got.verdict.empty()) {
      // The owner must be able to recognise the address, so the text has to quote it as given.
      EXPECT_NE(got.text.find(c.router), std::string::npos) << got.text;
    }
  }
}

TEST(CheckRouterAddress, SaysPlainlyWhatToAsk) {
  AddressCheck shared = CheckRouterAddress("100.72.1.9", "198.51.100.23");
  EXPECT_NE(shared.text.find("carrier-grade NAT"), std::string::npos);
  EXPECT_NE(shared.text.find("Port forwarding cannot work"), std::string::npos);
  EXPECT_NE(shared.ask.find("public IPv4 address"), std::string::npos);
  AddressCheck differs = CheckRouterAddress("203.0.113.7", "198.51.100.23");
  EXPECT_NE(differs.text.find("websites see you as 198.51.100.23"), std::string::npos);
  // No public address is passed, because a private router address is enough for the bridge mode
  // advice.
  AddressCheck modem = CheckRouterAddress("192.168.100.2", "");
  EXPECT_NE(modem.ask.find("bridge mode"), std::string::npos);
}

}  // namespace
}  // namespace cobbleden
