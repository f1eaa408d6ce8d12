// The network route and router discovery against loopback stand-ins: an
// SSDP responder with a description server, and the public IP lookup.
// Addresses outside loopback appear here only as data handed to the
// discovery code through a recording fetcher; nothing is ever sent there.
#include <gtest/gtest.h>

#include "network/discovery.h"
#include "support/fake_ip_lookup.h"
#include "support/fake_router.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::FakeIpLookup;
using testing::FakeRouter;
using testing::HarnessOptions;
using testing::PanelHarness;

// Runs the panel's network route and the router discovery beneath it against loopback servers, and
// checks both the JSON that comes back and the requests the servers received. A test first sets up
// what the fake router or the lookup answers, then calls Panel() with an SSDP target, sends a GET
// and compares fields and request logs. The last test skips the panel and calls DiscoverRouterUPnP
// directly with its own fetch function, so it can announce addresses that must not be contacted.
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : lookup_(ca_) {}

  // Builds a new panel on each call and keeps it in panel_, so the returned reference lasts until
  // the next call or the end of the test.
  PanelHarness& Panel(const std::string& ssdp_target) {
    HarnessOptions options;
    options.settings.ssdp_target = ssdp_target;
    options.settings.ip_lookup_url = lookup_.Url();
    options.settings.ca_file = ca_.ca_file();
    // An unusual port, so that finding 25570 in the answer and in the guide's text shows it came
    // from this config.
    options.config = [](Config& c) { c.server_port = 25570; };
    panel_ = std::make_unique<PanelHarness>(options);
    return *panel_;
  }

  // Declaration order matters: lookup_ is constructed from ca_, so ca_ must come first. Members
  // are destroyed in reverse, so the panel goes away before the servers it talks to.
  testing::TestCA ca_;
  FakeIpLookup lookup_;
  FakeRouter router_;
  std::unique_ptr<PanelHarness> panel_;
};

TEST_F(NetworkTest, RouterFoundOverUPnPWithoutThePublicLookup) {
  PanelHarness& panel = Panel(router_.SsdpTarget());
  // Only the value "1" asks for the public lookup; "true" does not count, which is why the lookup
  // must have seen no requests below.
  testing::HttpResult r = panel.Get("/api/network?external=true");
  ASSERT_EQ(r.status, 200) << r.body;
  Json n = r.json();
  EXPECT_EQ(n["routerName"], "Archer C7");
  EXPECT_EQ(n["routerManufacturer"], "TP-Link");
  EXPECT_EQ(n["routerModel"], "Archer C7");
  EXPECT_EQ(n["minecraftPort"], 25570);
  EXPECT_EQ(n["guide"]["name"], "TP-Link router");
  EXPECT_NE(n["guide"]["steps"][2].get<std::string>().find("port 25570"), std::string::npos);
  EXPECT_EQ(n["ispChecked"], false);
  EXPECT_EQ(n["externalLookupOk"], false);
  // These keys must be left out entirely when no lookup ran, not sent as empty strings.
  for (const char* absent : {"publicIp", "isp", "region", "country", "externalLookupError"}) {
    EXPECT_FALSE(n.contains(absent)) << absent;
  }
  EXPECT_TRUE(n["localIps"].is_array());
  EXPECT_NE(n["privacyNote"].get<std::string>().find("contacts localhost,"), std::string::npos);
  EXPECT_TRUE(lookup_.requests().empty());

  // Asserted rather than expected, because the next line indexes the first search.
  ASSERT_EQ(router_.searches().size(), 1u);
  EXPECT_EQ(router_.searches()[0], SsdpSearchMessage());
  EXPECT_EQ(router_.description_requests(), (std::vector<std::string>{"/rootDesc.xml"}));

  testing::HttpResult post = panel.Post("/api/network");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Header("allow"), "GET");
}

TEST_F(NetworkTest, RouterAddressInTheSharedRangeMeansForwardingCannotWork) {
  router_.SetExternalIp("100.64.12.34");
  PanelHarness& panel = Panel(router_.SsdpTarget());
  Json n = panel.Get("/api/network?external=1").json();
  EXPECT_EQ(n["routerExternalIp"], "100.64.12.34");
  EXPECT_EQ(n["publicIp"], FakeIpLookup::kPublicIp);
  EXPECT_EQ(n["addressCheck"]["verdict"], "shared");
  EXPECT_EQ(n["addressCheck"]["reason"], "carrier-range");
  EXPECT_NE(n["addressCheck"]["ask"].get<std::string>().find("public IPv4 address"), std::string::npos);
  EXPECT_EQ(router_.control_requests(),
            (std::vector<std::string>{"\"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\""}));

  // The same address as the lookup: forwarding can work.
  router_.SetExternalIp(FakeIpLookup::kPublicIp);
  // The same panel is asked again, so the new verdict also shows that the router's earlier address
  // is not reused.
  n = panel.Get("/api/network?external=1").json();
  EXPECT_EQ(n["addressCheck"]["verdict"], "direct");
  EXPECT_EQ(n["addressCheck"]["reason"], "matches");

  // A router that does not answer the action: no verdict.
  router_.SetExternalIp("");
  n = panel.Get("/api/network").json();
  EXPECT_FALSE(n.contains("routerExternalIp"));
  EXPECT_FALSE(n.contains("addressCheck"));
  // The name comes from the device description, so it survives when the address action yields
  // nothing.
  EXPECT_EQ(n["routerName"], "Archer C7");
}

TEST_F(NetworkTest, PublicLookupOnlyWhenAskedWithExactlyOne) {
  PanelHarness& panel = Panel("127.0.0.1:9");  // nothing answers the search
  // With a repeated parameter the first value counts: external=1 wins over the later external=0.
  testing::HttpResult r = panel.Get("/api/network?external=1&external=0");
  ASSERT_EQ(r.status, 200);
  Json n = r.json();
  EXPECT_EQ(n["ispChecked"], true);
  EXPECT_EQ(n["externalLookupOk"], true);
  EXPECT_EQ(n["publicIp"], FakeIpLookup::kPublicIp);
  EXPECT_EQ(n["isp"], FakeIpLookup::kIsp);
  EXPECT_EQ(n["region"], "Ontario");
  EXPECT_EQ(n["country"], "Canada");
  EXPECT_EQ(n["routerName"], "");
  EXPECT_EQ(n["guide"]["name"], "Generic home router");
  ASSERT_EQ(lookup_.requests().size(), 1u);
  EXPECT_EQ(lookup_.requests()[0].path, "/");
  EXPECT_EQ(lookup_.requests()[0].headers.find("User-Agent")->second, "Cobbleden/0.1 network-helper");

  // Three ways to fail: a 200 whose JSON says success is false passes its message on, a 429 is
  // reported by status, and a body with 300 << 10 = 307200 bytes of padding ends in a parse error
  // although the JSON sent is complete.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {200, R"({"success":false,"message":"Reserved range"})", "Reserved range"},
      {429, "{}", "network lookup returned HTTP 429"},
      {200, "{\"success\":true,\"pad\":\"" + std::string(300 << 10, 'x') + "\"}", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    lookup_.SetAnswer(c.status, c.body);
    Json failed = panel.Get("/api/network?external=1").json();
    EXPECT_EQ(failed["externalLookupOk"], false) << c.error;
    EXPECT_EQ(failed["externalLookupError"], c.error);
    EXPECT_FALSE(failed.contains("publicIp"));
  }
}

TEST_F(NetworkTest, DescriptionsOnlyFromLocalAddressesAndNeverRedirected) {
  // A valid description that would give the name "Elsewhere". The empty names below therefore show
  // that neither the host-name address nor the redirect led to it.
  router_.ServeDescription("/real.xml", 200, FakeRouter::DeviceXml("Elsewhere", "NETGEAR", "R7000", ""));
  router_.Redirect("/moved.xml", router_.DescriptionUrl("/real.xml"));
  router_.ServeDescription("/broken.xml", 200, "<root><device><friendlyName>cut");
  // The body is a usable description, so only the 404 status keeps "Gone" from becoming the
  // router's name.
  router_.ServeDescription("/gone.xml", 404, FakeRouter::DeviceXml("Gone", "NETGEAR", "", ""));
  router_.SetLocations({router_.DescriptionUrl("/real.xml", /*host_name=*/true), router_.DescriptionUrl("/moved.xml"),
                        router_.DescriptionUrl("/broken.xml"), router_.DescriptionUrl("/gone.xml")});
  PanelHarness& panel = Panel(router_.SsdpTarget());
  Json n = panel.Get("/api/network").json();
  EXPECT_EQ(n["routerName"], "");
  EXPECT_EQ(n["routerManufacturer"], "");
  EXPECT_EQ(n["routerModel"], "");
  std::vector<std::string> asked = router_.description_requests();
  // Sorted so that the comparison does not depend on the order in which the descriptions were
  // fetched.
  std::sort(asked.begin(), asked.end());
  // The host-name address was never fetched, and the redirect not followed.
  EXPECT_EQ(asked, (std::vector<std::string>{"/broken.xml", "/gone.xml", "/moved.xml"}));
}

TEST_F(NetworkTest, OnlyLocalLiteralsReachTheFetcher) {
  // Announced addresses outside loopback are handed to a recording fetcher
  // that answers itself and never connects anywhere.
  const std::vector<std::string> announced = {
      "http://203.0.113.7:49152/rootDesc.xml",  // public: never fetched
      "http://[2001:db8::1]/desc.xml",          // public IPv6: never fetched
      "http://router.example/desc.xml",         // a host name: never fetched
      "gopher://127.0.0.1/desc.xml",            // not http(s): never fetched
      "http://192.168.1.1:5000/rootDesc.xml",   // private: fetched
      "http://169.254.1.1/desc.xml",            // link-local: fetched
  };
  router_.SetLocations(announced);
  std::vector<std::string> fetched;
  DiscoveryOptions options;
  options.ssdp_target = router_.SsdpTarget();
  options.search_window = std::chrono::milliseconds(400);
  options.fetch = [&](const http::ClientRequest& req) -> Result<http::ClientResponse> {
    fetched.push_back(req.url);
    // EXPECT rather than ASSERT here: a fatal assertion returns without a value, which does not
    // compile in a lambda that returns a Result.
    EXPECT_FALSE(req.allow_redirect);
    EXPECT_EQ(req.max_body, 512u * 1024);
    EXPECT_EQ(req.timeout, std::chrono::milliseconds(1800));
    http::ClientResponse res;
    res.status = 200;
    // Only the private address answers with a device; the link-local one gets XML without any, so
    // "Mesh" must be chosen whichever of the two is handled first.
    res.body = req.url.find("192.168") != std::string::npos ? FakeRouter::DeviceXml("Mesh", "eero", "", "") : "<x/>";
    return res;
  };
  RouterIdentity id = DiscoverRouterUPnP(options);
  EXPECT_EQ(id.name, "Mesh");
  EXPECT_EQ(id.manufacturer, "eero");
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"http://169.254.1.1/desc.xml", "http://192.168.1.1:5000/rootDesc.xml"}));
  // The fake router answered the search, but descriptions went through options.fetch alone, so its
  // own description server saw nothing.
  EXPECT_TRUE(router_.description_requests().empty());
}

}  // namespace
}  // namespace cobbleden
