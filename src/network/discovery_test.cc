#include "network/discovery.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

// The exact size catches a stray or lost byte, and the last four bytes are the empty line that
// ends the header block.
TEST(SsdpTest, SearchMessage) {
  std::string m = SsdpSearchMessage();
  EXPECT_EQ(m.size(), 137u);
  EXPECT_EQ(m.rfind("M-SEARCH * HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(m.find("MAN: \"ssdp:discover\"\r\n"), std::string::npos);
  EXPECT_EQ(m.substr(m.size() - 4), "\r\n\r\n");
}

// The first two answers cover spaces around the name and value, mixed case, an empty name and a
// blank value. They both announce a.xml, which must appear once.
TEST(SsdpTest, LocationsFromAnswers) {
  std::set<std::string> got;
  AddSsdpLocations("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLocation: http://127.0.0.1:5000/a.xml \r\n"
                   "ST: urn:x\r\n\r\n",
                   &got);
  AddSsdpLocations("HTTP/1.1 200 OK\r\n  LOCATION  :http://127.0.0.1:5000/a.xml\r\n:location: x\r\n"
                   "location:   \r\nLOCATION: http://127.0.0.1:6000/b.xml\r\n",
                   &got);
  // With bare line feeds the whole answer is one line, whose name part is "HTTP/1.1 200 OK" plus
  // "LOCATION", so it matches nothing and port 7000 stays out of the result.
  AddSsdpLocations("HTTP/1.1 200 OK\nLOCATION: http://127.0.0.1:7000/lf-only.xml\n", &got);
  EXPECT_EQ(got, (std::set<std::string>{"http://127.0.0.1:5000/a.xml", "http://127.0.0.1:6000/b.xml"}));
}

TEST(SsdpTest, OnlyLocalIPLiteralsAreFetched) {
  // Addresses here are data for the filter; nothing is contacted.
  struct Case {
    const char* url;
    bool fetch;
  } cases[] = {
      {"http://192.168.1.1:5000/rootDesc.xml", true},
      {"HTTP://10.0.0.138/desc.xml", true},
      {"https://172.16.0.1/desc.xml", true},
      {"http://172.32.0.1/desc.xml", false},
      {"http://127.0.0.1:1900/d.xml", true},
      {"http://169.254.3.4/d.xml", true},
      {"http://[fd00::1]:5000/d.xml", true},
      {"http://[fe80::1]/d.xml", true},
      {"http://[::1]/d.xml", true},
      {"http://[::ffff:192.168.0.1]/d.xml", true},
      {"http://[2001:db8::1]/d.xml", false},
      {"http://203.0.113.7/d.xml", false},
      {"http://100.64.0.1/d.xml", false},
      {"http://router.local/d.xml", false},
      {"http://localhost:5000/d.xml", false},
      {"http://192.168.1.1.nip.io/d.xml", false},
      {"ftp://192.168.1.1/d.xml", false},
      {"file:///etc/passwd", false},
      {"192.168.1.1/d.xml", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFetchableDescriptionUrl(c.url), c.fetch) << c.url;
}

// Prefixed and plain elements are mixed on purpose, and the device inside deviceList must not
// replace the outer one.
TEST(DeviceDescriptionTest, ReadsTheDeviceByLocalName) {
  Result<RouterIdentity> id = ParseDeviceDescription(R"(<?xml version="1.0"?>
    <u:root xmlns:u="urn:schemas-upnp-org:device-1-0">
      <u:specVersion><u:major>1</u:major></u:specVersion>
      <u:device>
        <u:friendlyName>  Home Router </u:friendlyName>
        <manufacturer>TP-Link</manufacturer>
        <modelName> Archer </modelName><modelNumber>C7 </modelNumber>
        <deviceList><device><friendlyName>inner</friendlyName></device></deviceList>
      </u:device>
    </u:root>)");
  ASSERT_TRUE(id.ok()) << id.status().message();
  EXPECT_EQ(id->name, "Home Router");
  EXPECT_EQ(id->manufacturer, "TP-Link");
  // Two spaces remain in the middle: one from the end of " Archer " and one from the join. Only
  // the ends are trimmed.
  EXPECT_EQ(id->model, "Archer  C7");

  Result<RouterIdentity> only_number = ParseDeviceDescription("<r><device><modelNumber>7</modelNumber></device></r>");
  EXPECT_EQ(only_number->model, "7");
  // The device sits one level too deep, so parsing succeeds but the identity is empty.
  Result<RouterIdentity> nested = ParseDeviceDescription("<r><x><device><friendlyName>a</friendlyName></device></x></r>");
  EXPECT_TRUE(nested->empty());
  EXPECT_FALSE(ParseDeviceDescription("<r><device>").ok());
  EXPECT_FALSE(ParseDeviceDescription("not xml").ok());
}

// The error texts are compared in full, so a change of wording in the JSON reader breaks these
// cases too. The second case has a blank isp and must fall back to the trimmed org.
TEST(PublicLookupTest, Answers) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: success
    PublicNetwork want;
  } cases[] = {
      {R"({"success":true,"ip":" 198.51.100.4 ","region":"Ontario","country":"Canada",
          "connection":{"isp":"Example ISP","org":"Org"}})",
       nullptr, {"198.51.100.4", "Example ISP", "Ontario", "Canada"}},
      {R"({"success":true,"ip":"198.51.100.4","connection":{"isp":"  ","org":" Some Org "}})", nullptr,
       {"198.51.100.4", "Some Org", "", ""}},
      {R"({"success":false,"message":"Reserved range"})", "Reserved range", {}},
      {R"({"success":false})", "lookup service did not return network information", {}},
      {"null", "lookup service did not return network information", {}},
      {"", "EOF", {}},
      {R"({"success":"yes"})", "json: cannot unmarshal string into field ipWhoResponse.success of type bool", {}},
  };
  for (const Case& c : cases) {
    Result<PublicNetwork> r = ParsePublicNetwork(c.body);
    if (c.error) {
      EXPECT_EQ(r.status().message(), c.error) << c.body;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.body << ": " << r.status().message();
    EXPECT_EQ(r->ip, c.want.ip);
    EXPECT_EQ(r->isp, c.want.isp);
    EXPECT_EQ(r->region, c.want.region);
    EXPECT_EQ(r->country, c.want.country);
  }
  // An array at the top level, or text where the connection object belongs, is an error and not an
  // empty answer.
  EXPECT_FALSE(ParsePublicNetwork("[1]").ok());
  EXPECT_FALSE(ParsePublicNetwork(R"({"success":true,"connection":"isp"})").ok());
}

TEST(PublicLookupTest, OneGetOfTheConfiguredAddress) {
  ServiceSettings settings;
  settings.ip_lookup_url = "https://lookup.invalid/";
  settings.ca_file = "/tmp/ca.pem";
  std::vector<http::ClientRequest> seen;
  // Builds a fetcher that records each request in seen and then gives a fixed answer. The inner
  // function copies the status and body, which are gone once this call returns, and holds seen by
  // reference.
  auto answer = [&](int status, std::string body, bool truncated = false) {
    return [&, status, body, truncated](const http::ClientRequest& r) -> Result<http::ClientResponse> {
      seen.push_back(r);
      http::ClientResponse res;
      res.status = status;
      res.body = body;
      res.truncated = truncated;
      return res;
    };
  };
  EXPECT_EQ(LookupPublicNetwork(settings, answer(503, "{}")).status().message(), "network lookup returned HTTP 503");
  // A redirect is reported like any other status outside 2xx and is not followed.
  EXPECT_EQ(LookupPublicNetwork(settings, answer(301, "")).status().message(), "network lookup returned HTTP 301");
  // The cut body fails as incomplete JSON, so the caller gets an error and no partial result.
  EXPECT_EQ(LookupPublicNetwork(settings, answer(200, "{\"success\":tr", true)).status().message(),
            "unexpected EOF");
  // Three lookups must make exactly three requests, which rules out a silent retry.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].url, "https://lookup.invalid/");
  EXPECT_EQ(seen[0].ca_file, "/tmp/ca.pem");
  EXPECT_EQ(seen[0].max_body, 256u * 1024);
  EXPECT_EQ(seen[0].timeout, std::chrono::milliseconds(5000));
  EXPECT_FALSE(seen[0].allow_redirect);
  ASSERT_EQ(seen[0].headers.size(), 1u);
  EXPECT_EQ(seen[0].headers[0].second, "Cobbleden/0.1 network-helper");

  auto broken = [](const http::ClientRequest&) -> Result<http::ClientResponse> {
    return UpstreamError("GET https://lookup.invalid/: could not resolve host");
  };
  // The fetcher's message must arrive unchanged, without added text.
  EXPECT_EQ(LookupPublicNetwork(settings, broken).status().message(),
            "GET https://lookup.invalid/: could not resolve host");
}

// The targets are empty, without a port, with a host name, and with ports just below and far above
// 1 to 65535. Each must be refused before a socket is opened, so the test needs no network and
// does not wait for the search window.
TEST(DiscoveryTest, UnusableSearchTargetFindsNothing) {
  for (const char* target : {"", "127.0.0.1", "router:1900", "127.0.0.1:0", "127.0.0.1:99999"}) {
    DiscoveryOptions options;
    options.ssdp_target = target;
    options.fetch = [](const http::ClientRequest&) -> Result<http::ClientResponse> {
      ADD_FAILURE() << "nothing may be fetched";
      return UpstreamError("no");
    };
    EXPECT_TRUE(DiscoverRouterUPnP(options).empty()) << target;
  }
}

}  // namespace
}  // namespace cobbleden
