/*
 * Serves one JSON answer at "/" over HTTPS, with the default body set before the server starts;
 * SetAnswer replaces it at any time.
 */
#include "support/fake_ip_lookup.h"

namespace cobbleden::testing {

FakeIpLookup::FakeIpLookup(const TestCA& ca) : server_(ca) {
  SetAnswer(200, std::string(R"({"ip":")") + kPublicIp + R"(","success":true,"type":"IPv4","region":")" +
                     kRegion + R"(","country":")" + kCountry +
                     R"(","connection":{"asn":64500,"org":"Example Org","isp":")" + kIsp +
                     R"(","domain":"example.net"}})");
  server_.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
    // SetAnswer takes the same lock, so a reply never mixes an old status with a new body.
    std::lock_guard lock(mu_);
    res.status = status_;
    res.set_content(body_, "application/json");
  });
  server_.Start();
}

void FakeIpLookup::SetAnswer(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  body_ = std::move(body);
}

}  // namespace cobbleden::testing
