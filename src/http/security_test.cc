/*
 * Checks HostAllowed alone against a table of Host values, then the whole filter around a small
 * handler that notes being reached. In the second table the expected status also picks the
 * assertions: 200 means the handler ran and the common headers are present, while another status
 * means the refusal's text came back instead.
 */
#include "http/security.h"

#include <gtest/gtest.h>

namespace cobbleden::http {
namespace {

// Some refused names begin like accepted ones, such as "localhost.evil.example" and
// "127.0.0.1.nip.io", because the whole name has to match. "2130706433" fails since inet_pton
// takes only the dotted form of an IPv4 address.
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
  for (const auto& c : cases) EXPECT_EQ(HostAllowed(c.host), c.allowed) << c.host;
}

// The foreign Origin passes on a GET because reads skip the cross-site check, whereas the POST
// from port 2 to port 1 is refused for the port alone.
TEST(SecurityFilter, RefusalsAndHeaders) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    const char* method;
    Headers headers;
    int status;        // 200: passed to the handler
    const char* body;  // the refusal's text
  } cases[] = {
      {"no host", "GET", {}, 400, "Missing Host header\n"},
      {"foreign host", "GET", {{"Host", "rebind.example:80"}}, 403, "Host not allowed\n"},
      {"plain read", "GET", {{"Host", "127.0.0.1:1"}}, 200, ""},
      {"cross-site read", "GET", {{"Host", "127.0.0.1:1"}, {"Origin", "http://evil.example"}}, 200, ""},
      {"same-origin write", "POST", {{"Host", "127.0.0.1:1"}, {"Origin", "http://127.0.0.1:1"}}, 200, ""},
      {"https origin write", "POST", {{"Host", "localhost:1"}, {"Origin", "https://localhost:1"}}, 200, ""},
      {"write without origin", "DELETE", {{"Host", "localhost"}}, 200, ""},
      {"cross-origin write", "POST", {{"Host", "127.0.0.1:1"}, {"Origin", "http://127.0.0.1:2"}}, 403,
       "Cross-site request denied\n"},
      {"cross-site fetch", "PUT", {{"Host", "127.0.0.1:1"}, {"Sec-Fetch-Site", "cross-site"}}, 403,
       "Cross-site request denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool reached = false;
    // Captures reached by reference, so flag and filter are made anew for each row.
    Router::Handler filtered = WithSecurityFilter([&](Request&, Response& res) {
      reached = true;
      res.SetBody("ok", "text/plain");
    });
    Request req = Request::ForTest(c.method, "/api/x", "", c.headers);
    Response res;
    filtered(req, res);
    EXPECT_EQ(res.status(), c.status);
    EXPECT_EQ(reached, c.status == 200);
    if (c.status == 200) {
      EXPECT_EQ(res.Header("X-Frame-Options"), "DENY");
      EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(res.Header("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(res.Header("Cache-Control"), "no-store");
    } else {
      EXPECT_EQ(res.body(), c.body);
      EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
      // Shows that a refusal left before the common headers were set. X-Content-Type-Options would
      // not show it, as refusals carry that one too.
      EXPECT_EQ(res.Header("X-Frame-Options"), "");
    }
  }
}

}  // namespace
}  // namespace cobbleden::http
