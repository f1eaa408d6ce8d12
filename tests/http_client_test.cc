// The outbound client against HTTPS stand-ins with a test CA.
#include "http/client.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "http/download.h"
#include "support/tls_stand_in.h"

namespace cobbleden {
namespace {

using testing::HttpsStandIn;
using testing::TestCA;

// Both servers take their certificates from one test authority, so a single ca_file covers a
// request that starts at site_ and is redirected to other_. Their /hello bodies differ ("hello"
// and "other"), which tells a test which of the two answered.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : site_(ca_), other_(ca_) {
    site_.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    site_.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "text/plain");
    });
    // The target address is built when a request arrives, after both Start calls, not while the
    // routes are being registered.
    site_.server().Get("/hop", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_.BaseUrl(true) + "/hello");
    });
    // The delay must stay well above the 300 ms timeout set in CapsBodiesAndBoundsTime, or that
    // fetch would succeed.
    site_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    other_.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("other", "text/plain");
    });
    // Routes go in before the servers start, because httplib does not guard its handler lists
    // against changes while it is serving.
    site_.Start();
    other_.Start();
  }

  http::ClientRequest Req(const std::string& path) {
    http::ClientRequest r;
    r.url = site_.BaseUrl() + path;
    r.ca_file = ca_.ca_file();
    r.headers = {{"User-Agent", "Cobbleden/0.1 (test)"}};
    return r;
  }

  TestCA ca_;
  HttpsStandIn site_;
  HttpsStandIn other_;
};

TEST_F(ClientTest, FetchesOverTlsWithTheTestAuthority) {
  Result<http::ClientResponse> r = http::Fetch(Req("/hello"));
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(site_.requests().back().headers.find("User-Agent")->second, "Cobbleden/0.1 (test)");

  http::ClientRequest untrusted = Req("/hello");
  untrusted.ca_file = "";  // the system store does not know the test authority
  EXPECT_FALSE(http::Fetch(untrusted).ok());
}

TEST_F(ClientTest, CapsBodiesAndBoundsTime) {
  http::ClientRequest r = Req("/big");
  // Passing the cap is not an error for Fetch: of the 100000 bytes the first 1000 are kept and
  // truncated is set. DownloadVerified, below, fails on the same body instead.
  r.max_body = 1000;
  Result<http::ClientResponse> big = http::Fetch(r);
  ASSERT_TRUE(big.ok());
  EXPECT_TRUE(big->truncated);
  EXPECT_EQ(big->body.size(), 1000u);

  http::ClientRequest slow = Req("/slow");
  slow.timeout = std::chrono::milliseconds(300);
  Result<http::ClientResponse> late = http::Fetch(slow);
  ASSERT_FALSE(late.ok());
  EXPECT_NE(late.status().message().find("timeout"), std::string::npos);
}

// A proxy named in the environment (here a closed loopback port) is used for
// public names only; loopback peers are reached directly.
TEST_F(ClientTest, EnvironmentProxyIsSkippedForLocalPeers) {
  // The environment belongs to the whole process, so the destructor clears the proxy variables
  // even when an ASSERT leaves the test early; later tests would otherwise inherit a proxy that
  // refuses connections.
  struct EnvProxy {
    EnvProxy() {
      for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        setenv(name, "http://127.0.0.1:1", 1);
      }
      // An exemption list set on the host could cover loopback by itself, and the local fetch
      // would then prove nothing about the client's own rule.
      unsetenv("no_proxy");
      unsetenv("NO_PROXY");
    }
    ~EnvProxy() {
      for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"}) unsetenv(name);
    }
  } env;
  Result<http::ClientResponse> local = http::Fetch(Req("/hello"));
  ASSERT_TRUE(local.ok()) << local.status().message();
  EXPECT_EQ(local->body, "hello");

  // A public name goes to the proxy, which here refuses the connection
  // before any name is looked up.
  http::ClientRequest pub = Req("/hello");
  // The .invalid domain is reserved and never resolves. A direct attempt would fail on the name,
  // so the proxy's address in the error shows that the proxy was tried.
  pub.url = "https://downloads.invalid/hello";
  pub.timeout = std::chrono::milliseconds(3000);
  Result<http::ClientResponse> proxied = http::Fetch(pub);
  ASSERT_FALSE(proxied.ok());
  EXPECT_NE(proxied.status().message().find("127.0.0.1"), std::string::npos) << proxied.status().message();
}

TEST_F(ClientTest, RedirectsAreOfferedHopByHop) {
  // Without a policy the redirect itself comes back.
  Result<http::ClientResponse> plain = http::Fetch(Req("/hop"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->status, 302);

  std::vector<std::string> offered;
  http::ClientRequest follow = Req("/hop");
  // Called during Fetch with the redirect's target; an Ok status lets the client go on, and an
  // error ends the fetch with that status's message.
  follow.allow_redirect = [&](const std::string& url) {
    offered.push_back(url);
    return Status::Ok();
  };
  Result<http::ClientResponse> followed = http::Fetch(follow);
  ASSERT_TRUE(followed.ok()) << followed.status().message();
  EXPECT_EQ(followed->body, "other");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], other_.BaseUrl(true) + "/hello");

  http::ClientRequest refuse = Req("/hop");
  refuse.allow_redirect = [](const std::string&) { return UpstreamError("refusing that host"); };
  Result<http::ClientResponse> refused = http::Fetch(refuse);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "refusing that host");
}

TEST_F(ClientTest, DownloadsOnlyWhatChecksOut) {
  const std::string dir = *MakeTempDir("download-");
  const std::string dest = JoinPath(dir, "sub/file.jar");
  const std::string hello_sha256 = HexDigestOf(DigestAlgorithm::kSha256, "hello").value();
  // A max_bytes of 0 means no limit, since the five-byte "hello" still gets as far as the digest
  // check. The limit is inclusive: 5 admits exactly five bytes. The last digest shows that case
  // and surrounding spaces are ignored. The successful case stays last, because the failing ones
  // expect nothing at the destination.
  struct Case {
    const char* path;
    uint64_t max_bytes;
    std::string sha256;
    const char* error;  // "" for success
  } cases[] = {
      {"/missing", 0, "", "thing returned HTTP 404"},
      {"/hello", 0, "00" + hello_sha256.substr(2), "thing does not match"},
      {"/big", 1000, "", "thing is too large"},
      {"/hello", 5, " " + ToUpper(hello_sha256) + " ", ""},
  };
  for (const Case& c : cases) {
    http::VerifiedDownload d;
    d.request = Req(c.path);
    d.destination = dest;
    d.temp_suffix = ".part";
    d.what = "thing";
    d.max_bytes = c.max_bytes;
    d.too_large_message = "thing is too large";
    // Without a digest in the case, expected stays unset and the size or HTTP status alone
    // decides.
    if (!c.sha256.empty()) d.expected = http::ExpectedDigest{DigestAlgorithm::kSha256, c.sha256, "thing does not match"};
    Status s = http::DownloadVerified(d);
    // The partial file must be gone after success and failure alike.
    EXPECT_FALSE(StatPath(dest + ".part")->exists) << c.path;
    if (*c.error) {
      EXPECT_EQ(s.message(), c.error) << c.path;
      EXPECT_EQ(s.code(), Code::kUpstream) << c.path;
      EXPECT_FALSE(StatPath(dest)->exists) << c.path;
    } else {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(ReadFile(dest).value(), "hello");
    }
  }
  ASSERT_TRUE(RemoveAll(dir).ok());
}

// Scheme and host come back in lower case, and an IPv6 host loses its brackets, so code that
// rebuilds a URL from the parts has to put them back.
TEST(UrlParts, ParsesSchemeHostPort) {
  Result<http::UrlParts> p = http::ParseUrl("HTTPS://CDN.Modrinth.com:8443/data/x.jar");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "cdn.modrinth.com");
  EXPECT_EQ(p->port, 8443);
  Result<http::UrlParts> v6 = http::ParseUrl("http://[fe80::1]/desc.xml");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "fe80::1");
  EXPECT_FALSE(http::ParseUrl("not a url").ok());
}

}  // namespace
}  // namespace cobbleden
