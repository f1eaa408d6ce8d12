/*
 * Runs CollectNetworkInfo with fixed probe answers and checks both the resulting fields and their
 * JSON. A test fills a FakeProbes, passes its Probes() to the collection, and may then change the
 * fake and collect again.
 */
#include "network/network_info.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

// Probes with fixed answers; the public lookup counts its calls.
struct FakeProbes {
  std::vector<std::string> ips;
  std::string gateway;
  RouterIdentity router;
  Result<PublicNetwork> lookup = PublicNetwork{};
  int lookups = 0;

  // The functions capture this, so the fake must outlive the probes it hands out, and answers
  // changed later are seen by probes made earlier.
  NetworkProbes Probes() {
    NetworkProbes p;
    p.local_ips = [this] { return ips; };
    p.gateway = [this] { return gateway; };
    p.router = [this] { return router; };
    p.lookup_public = [this] {
      lookups++;
      return lookup;
    };
    p.lookup_host = "lookup.example";
    return p;
  }
};

TEST(NetworkInfoTest, LocalFactsWithoutTheLookup) {
  FakeProbes f;
  // A public address stands first to show that the primary is picked by range, not by position.
  f.ips = {"203.0.113.9", "192.168.1.20", "100.64.3.7"};
  f.gateway = "192.168.1.1";
  f.router = {"Home", "TP-LINK Technologies", "Archer C7", ""};
  Config config;
  // Zero is reported unchanged as the port, while the guide falls back to 25565.
  config.server_port = 0;
  NetworkInfo n = CollectNetworkInfo(false, config, f.Probes());
  EXPECT_EQ(f.lookups, 0);
  EXPECT_EQ(n.primary_local_ip, "192.168.1.20");
  EXPECT_EQ(n.router_url, "http://192.168.1.1");
  EXPECT_EQ(n.minecraft_port, 0);
  EXPECT_EQ(n.guide.name, "TP-Link router");
  EXPECT_NE(n.guide.steps[2].find("port 25565"), std::string::npos);
  EXPECT_NE(n.guide.steps[2].find("192.168.1.20"), std::string::npos);

  std::string json = ToJson(n);
  // The key isp is searched with its quotes because ispChecked, which starts the same way, is
  // present in the JSON.
  for (const char* absent : {"publicIp", "\"isp\"", "region", "country", "externalLookupError"}) {
    EXPECT_EQ(json.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(json.find("\"ispChecked\":false,\"externalLookupOk\":false"), std::string::npos);
  EXPECT_NE(json.find("Local router detection stays on your home network. "), std::string::npos);
  EXPECT_NE(json.find("lookup.example"), std::string::npos);
  // Position 0 means the JSON starts with this text. The addresses keep the probe's order even
  // though the second one is primary.
  EXPECT_EQ(json.find("{\"localIps\":[\"203.0.113.9\",\"192.168.1.20\",\"100.64.3.7\"],\"primaryLocalIp\""), 0u);
}

TEST(NetworkInfoTest, EmptyFactsAndOddGateway) {
  FakeProbes f;
  f.gateway = "not an address";
  NetworkInfo n = CollectNetworkInfo(false, Config{}, f.Probes());
  EXPECT_EQ(n.gateway, "not an address");
  EXPECT_EQ(n.router_url, "");
  EXPECT_EQ(n.primary_local_ip, "");
  EXPECT_EQ(ToJson(n).find("{\"localIps\":[],"), 0u);

  // With no private address in the list, the first entry becomes primary.
  f.ips = {"203.0.113.9"};
  EXPECT_EQ(CollectNetworkInfo(false, Config{}, f.Probes()).primary_local_ip, "203.0.113.9");
}

TEST(NetworkInfoTest, PublicLookupOutcomes) {
  FakeProbes f;
  f.lookup = PublicNetwork{"198.51.100.4", "Rogers", "Ontario", "Canada"};
  NetworkInfo ok = CollectNetworkInfo(true, Config{}, f.Probes());
  EXPECT_TRUE(ok.isp_checked);
  EXPECT_TRUE(ok.external_lookup_ok);
  EXPECT_EQ(ok.isp, "Rogers");
  EXPECT_EQ(ok.guide.name, "Provider-managed Ignite/Xfinity-style gateway");  // the provider counts
  EXPECT_NE(ToJson(ok).find("\"publicIp\":\"198.51.100.4\",\"isp\":\"Rogers\",\"region\":\"Ontario\""),
            std::string::npos);

  f.lookup = UpstreamError("Reserved range");
  NetworkInfo failed = CollectNetworkInfo(true, Config{}, f.Probes());
  EXPECT_TRUE(failed.isp_checked);
  EXPECT_FALSE(failed.external_lookup_ok);
  EXPECT_EQ(failed.external_lookup_error, "Reserved range");
  // The failed lookup leaves the provider empty and the router is blank, so no guide row matches.
  EXPECT_EQ(failed.guide.name, "Generic home router");
  EXPECT_EQ(f.lookups, 2);
}

TEST(NetworkInfoTest, ComparesTheRouterAddressWithThePublicOne) {
  FakeProbes f;
  f.router = {"Home", "TP-Link", "Archer C7", "100.64.12.34"};
  // No lookup runs, so the verdict comes from the router's address alone.
  NetworkInfo local = CollectNetworkInfo(false, Config{}, f.Probes());
  EXPECT_EQ(local.address_check.verdict, "shared");
  std::string json = ToJson(local);
  EXPECT_NE(json.find("\"privacyNote\":"), std::string::npos);
  EXPECT_NE(json.find("\"routerExternalIp\":\"100.64.12.34\",\"addressCheck\":{\"verdict\":\"shared\","
                      "\"reason\":\"carrier-range\""),
            std::string::npos);

  f.router.external_ip = "198.51.100.4";
  f.lookup = PublicNetwork{"198.51.100.4", "Rogers", "Ontario", "Canada"};
  EXPECT_EQ(CollectNetworkInfo(true, Config{}, f.Probes()).address_check.reason, "matches");

  // The lookup still succeeds here, yet without a router address there is nothing to compare, and
  // both keys are left out.
  f.router.external_ip = "";
  json = ToJson(CollectNetworkInfo(true, Config{}, f.Probes()));
  EXPECT_EQ(json.find("routerExternalIp"), std::string::npos);
  EXPECT_EQ(json.find("addressCheck"), std::string::npos);
}

}  // namespace
}  // namespace cobbleden
