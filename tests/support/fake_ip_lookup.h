// A stand-in for the public IP-information service over HTTPS: one answer at
// its root path, replaceable per test.
#ifndef COBBLEDEN_TESTS_SUPPORT_FAKE_IP_LOOKUP_H_
#define COBBLEDEN_TESTS_SUPPORT_FAKE_IP_LOOKUP_H_

#include <mutex>
#include <string>
#include <vector>

#include "support/tls_stand_in.h"

namespace cobbleden::testing {

class FakeIpLookup {
 public:
  // Starts serving a successful answer at once.
  explicit FakeIpLookup(const TestCA& ca);

  // "https://localhost:<port>/" (the panel's ip_lookup_url setting).
  std::string Url() const { return server_.BaseUrl() + "/"; }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  void SetAnswer(int status, std::string body);

  // The default answer's facts.
  static constexpr char kPublicIp[] = "198.51.100.23";
  static constexpr char kIsp[] = "Example Telecom";
  static constexpr char kRegion[] = "Ontario";
  static constexpr char kCountry[] = "Canada";

 private:
  HttpsStandIn server_;
  std::mutex mu_;
  int status_ = 200;  // guarded by mu_
  std::string body_;  // guarded by mu_
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_FAKE_IP_LOOKUP_H_
