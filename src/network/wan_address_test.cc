/*
 * Checks the lookup of the router's own address without touching a network. Descriptions and
 * answers are built as strings, and the query goes through a lambda that keeps a copy of each
 * request and returns a fixed answer. The tests follow the order of real use: find the control
 * address in the description, read the address out of an answer, then send the request.
 */
#include "network/wan_address.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

// `base` goes directly under the root, ahead of the device, where a URLBase element belongs. The
// wanted service sits two devices deep, behind a Layer3Forwarding service with its own control
// address, so a search that took the first service or looked only at the top device would fail.
std::string Description(const std::string& base, const std::string& type, const std::string& control) {
  return R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">)" + base +
         R"(<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
         <serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
         <controlURL>/l3f</controlURL></service></serviceList>
         <deviceList><device><deviceList><device><serviceList><service>
         <serviceType>)" + type + "</serviceType><controlURL>" + control +
         "</controlURL></service></serviceList></device></deviceList></device></deviceList></device></root>";
}

TEST(FindWanControl, FindsTheNestedServiceAndResolvesItsAddress) {
  // Addresses here are data for the parser; nothing is contacted.
  const std::string desc = "http://192.168.1.1:5000/rootDesc.xml";
  const std::string ip1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
  // Without a base, scheme, host and port come from `desc`; since rootDesc.xml lies at the top
  // level, "/ctl/IPConn" and "ctl/IPConn" give the same result. An absolute control address keeps
  // its own port, 49000, and a URLBase takes the place of the description's address.
  struct Case {
    std::string base, type, control, want;
  } cases[] = {
      {"", ip1, "/ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
      {"", ip1, "ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
      {"", "urn:schemas-upnp-org:service:WANPPPConnection:1", "/ppp", "http://192.168.1.1:5000/ppp"},
      {"", "urn:schemas-upnp-org:service:WANIPConnection:2", "http://192.168.1.1:49000/x", "http://192.168.1.1:49000/x"},
      {"<URLBase>http://192.168.1.254:80</URLBase>", ip1, "/upnp/control", "http://192.168.1.254:80/upnp/control"},
  };
  for (const Case& c : cases) {
    Result<WanControl> got = FindWanControl(Description(c.base, c.type, c.control), desc);
    ASSERT_TRUE(got.ok()) << c.control;
    EXPECT_EQ(got->control_url, c.want);
    EXPECT_EQ(got->service_type, c.type);
  }
  // Well-formed XML without a wanted service must be told apart by its code; for broken XML any
  // error will do.
  EXPECT_EQ(FindWanControl(Description("", "urn:x:service:Other:1", "/o"), desc).status().code(), Code::kNotFound);
  EXPECT_FALSE(FindWanControl("<root", desc).ok());
}

TEST(ParseExternalIpAnswer, ReadsOnlyAnIPv4Address) {
  // The spaces around the address mean that the parser has to trim before it judges the literal.
  auto answer = [](const std::string& ip) {
    return R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
           R"(<u:GetExternalIPAddressResponse xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">)"
           "<NewExternalIPAddress> " + ip + " </NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>";
  };
  EXPECT_EQ(*ParseExternalIpAnswer(answer("100.64.12.34")), "100.64.12.34");
  EXPECT_FALSE(ParseExternalIpAnswer(answer("")).ok());
  EXPECT_FALSE(ParseExternalIpAnswer(answer("example.com")).ok());
  EXPECT_FALSE(ParseExternalIpAnswer("<s:Envelope><s:Body/></s:Envelope>").ok());
}

TEST(QueryExternalIp, PostsTheStandardActionOnlyToLocalAddresses) {
  std::vector<http::ClientRequest> sent;
  UrlFetcher fetch = [&](const http::ClientRequest& req) -> Result<http::ClientResponse> {
    sent.push_back(req);
    http::ClientResponse res;
    res.status = 200;
    // Unlike the answers above, this one has no namespace prefixes, so elements must be found by
    // their local names.
    res.body = "<Envelope><Body><R><NewExternalIPAddress>203.0.113.7</NewExternalIPAddress></R></Body></Envelope>";
    return res;
  };
  WanControl control{"urn:schemas-upnp-org:service:WANIPConnection:1", "http://192.168.1.1:5000/ctl/IPConn"};
  Result<std::string> ip = QueryExternalIp(control, fetch, std::chrono::milliseconds(1800));
  ASSERT_TRUE(ip.ok()) << ip.status().message();
  EXPECT_EQ(*ip, "203.0.113.7");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, control.control_url);
  EXPECT_FALSE(sent[0].allow_redirect);
  // Stays false when the header is missing altogether; the quotes are part of the expected value.
  bool action = false;
  for (const auto& [k, v] : sent[0].headers) {
    if (k == "SOAPAction") action = v == "\"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\"";
  }
  EXPECT_TRUE(action);
  EXPECT_NE(sent[0].body.find("<u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"),
            std::string::npos);

  // One public IP literal and one host name: both must be refused before the fetcher is called,
  // which the unchanged count of one request below proves.
  for (const char* far : {"http://203.0.113.9/ctl", "http://router.example/ctl"}) {
    control.control_url = far;
    EXPECT_FALSE(QueryExternalIp(control, fetch, std::chrono::milliseconds(1800)).ok()) << far;
  }
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace cobbleden
