// The request frame as a browser, a command-line client and a hostile page
// meet it: the security filter, method checks, JSON decoding limits and the
// embedded browser files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::HttpResult;
using testing::PanelHarness;
using testing::RawExchange;

class HttpFrameTest : public ::testing::Test {
 protected:
  std::string Host() const { return "127.0.0.1:" + std::to_string(panel_.port()); }
  PanelHarness panel_;
};

TEST_F(HttpFrameTest, CrossSiteWritesAreRefusedAndSameOriginPasses) {
  struct Case {
    std::string name;
    testing::Headers headers;
    bool refused;
  } cases[] = {
      {"foreign origin", {{"Origin", "http://evil.example"}}, true},
      {"origin with other port", {{"Origin", "http://127.0.0.1:1"}}, true},
      {"same origin http", {{"Origin", "http://" + Host()}}, false},
      {"same origin https", {{"Origin", "https://" + Host()}}, false},
      {"fetch site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"fetch site same-origin", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"fetch site same-site", {{"Sec-Fetch-Site", "same-site"}}, false},
      {"fetch site none", {{"Sec-Fetch-Site", "none"}}, false},
      {"no headers (command-line client)", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r = panel_.Post("/api/server/start", "", c.headers);
    if (c.refused) {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body, "Cross-site request denied\n");
      EXPECT_EQ(r.Header("content-type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
      EXPECT_EQ(r.Header("x-frame-options"), "");
    } else {
      EXPECT_NE(r.status, 403);
      EXPECT_EQ(r.Header("x-frame-options"), "DENY");
    }
  }
  // Reads pass whatever the origin.
  HttpResult get = panel_.Get("/api/console/history", {{"Origin", "http://evil.example"},
                                                       {"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(get.status, 200);
}

TEST_F(HttpFrameTest, HostNamesOtherThanLocalhostAreRefusedEverywhere) {
  for (const std::string path : {"/", "/api/config", "/app.js"}) {
    HttpResult r = panel_.Get(path, {{"Host", "rebind.evil.example:" + std::to_string(panel_.port())}});
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body, "Host not allowed\n");
  }
  EXPECT_EQ(panel_.Get("/api/config", {{"Host", "LOCALHOST:1234"}}).status, 200);
  EXPECT_EQ(panel_.Get("/api/config", {{"Host", "[::1]:1234"}}).status, 200);

  std::string raw = RawExchange(panel_.port(), "GET /api/config HTTP/1.0\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw;
}

TEST_F(HttpFrameTest, MethodChecksAndDecoderErrors) {
  HttpResult wrong = panel_.Post("/api/console/history");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.Header("allow"), "GET");
  EXPECT_EQ(wrong.json()["error"], "method not allowed");

  HttpResult events = panel_.Post("/api/console/events");
  EXPECT_EQ(events.status, 405);
  EXPECT_EQ(events.Header("allow"), "GET");

  HttpResult del = testing::HttpRequest(panel_.port(), "DELETE", "/api/config");
  EXPECT_EQ(del.status, 405);
  EXPECT_EQ(del.Header("allow"), "");
  EXPECT_EQ(del.json()["error"], "method not allowed");

  HttpResult empty = panel_.Post("/api/config", "");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "{\"error\":\"EOF\"}\n");
  EXPECT_EQ(empty.Header("content-type"), "application/json; charset=utf-8");

  // No length and no chunks: no body, answered at once rather than after
  // the read time-out.
  std::string no_length = RawExchange(
      panel_.port(), "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000);
  EXPECT_EQ(no_length.rfind("HTTP/1.1 400", 0), 0u) << no_length;
  EXPECT_NE(no_length.find("{\"error\":\"EOF\"}"), std::string::npos);

  HttpResult cut = panel_.Post("/api/config", "{\"serverName\": \"x\"");
  EXPECT_EQ(cut.json()["error"], "unexpected EOF");

  HttpResult ok = panel_.Get("/api/config");
  EXPECT_EQ(ok.status, 200);
  for (const char* h : {"x-frame-options", "x-content-type-options", "referrer-policy", "cache-control"}) {
    EXPECT_NE(ok.Header(h), "") << h;
  }
  EXPECT_EQ(ok.Header("cache-control"), "no-store");
  EXPECT_EQ(ok.Header("referrer-policy"), "no-referrer");
}

TEST_F(HttpFrameTest, OversizedBodiesAreCutPlainOrChunkedAndNeverReadAsRequests) {
  const std::string before = panel_.Get("/api/config").body;
  // A valid JSON value followed by padding past 4 MiB: the cut body is still
  // one value, so what matters is that nothing past the limit is acted on.
  std::string huge = "{\"serverName\": \"" + std::string(5 << 20, 'a') + "\"}";
  HttpResult plain = panel_.Post("/api/config", huge);
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.json()["error"], "unexpected EOF");

  // Chunked, with a second request hidden in the body beyond the limit.
  std::string smuggled =
      "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 25\r\n\r\n{\"serverName\":\"SMUGGLED\"}";
  std::string body = "{\"serverName\": \"" + std::string(4 << 20, 'b') + smuggled;
  std::string chunked;
  for (size_t i = 0; i < body.size(); i += 65536) {
    std::string piece = body.substr(i, 65536);
    chunked += StrFormat("%zx\r\n", piece.size()) + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  std::string raw = RawExchange(panel_.port(),
                                "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                    chunked + smuggled);
  EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw.substr(0, 200);
  EXPECT_EQ(raw.find("SMUGGLED"), std::string::npos);

  // A refused cross-site request's body is never read as another request.
  std::string refused = RawExchange(
      panel_.port(), "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                     "Content-Type: text/plain\r\nContent-Length: " +
                         std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
  EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_EQ(panel_.Get("/api/config").body, before);

  // A GET that carries a chunked body is refused before anything reads it.
  std::string get = RawExchange(panel_.port(),
                                "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(get.rfind("HTTP/1.1 400", 0), 0u);
}

// Framing that a proxy in front of the panel could read differently is
// refused, and the connection ends with the answer.
TEST_F(HttpFrameTest, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  const std::string head = "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  std::string many_fields;
  for (int i = 0; i < 101; i++) many_fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string name;
    std::string rest;  // after the common head lines
    std::string refusal;
  } cases[] = {
      {"two different lengths", "Content-Length: 2\r\nContent-Length: 30\r\n\r\n{}", "repeated Content-Length"},
      {"the same length twice", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "repeated Content-Length"},
      {"length and chunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "Content-Length together with Transfer-Encoding"},
      {"signed length", "Content-Length: +2\r\n\r\n{}", "malformed Content-Length"},
      {"length with a tail", "Content-Length: 2abc\r\n\r\n{}", "malformed Content-Length"},
      {"coding other than chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "unsupported Transfer-Encoding"},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "unsupported Transfer-Encoding"},
      {"too many fields", many_fields + "Content-Length: 2\r\n\r\n{}", "too many header fields"},
      {"head too large", "X-Big: " + std::string(20 << 10, 'x') + "\r\n\r\n", "request head too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A second request follows on the same connection; it is never answered.
    std::string raw = RawExchange(panel_.port(), head + c.rest + "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw.substr(0, 200);
    EXPECT_NE(raw.find(c.refusal), std::string::npos) << raw.substr(0, 300);
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << "a second answer";
  }

  // A chunk size that does not parse ends the exchange: no 2xx, nothing stored.
  const std::string before = panel_.Get("/api/config").body;
  std::string bad_chunk = RawExchange(
      panel_.port(), head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{\"serverName\":\"X\"}\r\n0\r\n\r\n");
  EXPECT_EQ(bad_chunk.find("HTTP/1.1 2"), std::string::npos) << bad_chunk.substr(0, 200);
  EXPECT_EQ(panel_.Get("/api/config").body, before);

  // Well-formed framing still passes.
  std::string good = RawExchange(panel_.port(), "POST /api/console/history HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(good.rfind("HTTP/1.1 405", 0), 0u) << good.substr(0, 200);
}

// Sockets that never finish their request head hold no slot that ordinary
// requests need, and each is closed after a short deadline.
TEST_F(HttpFrameTest, SlowHeadsNeitherShutOutRequestsNorStayOpen) {
  auto connect_partial = [&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(panel_.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string partial = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    EXPECT_EQ(send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), ssize_t(partial.size()));
    return fd;
  };
  auto threads = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists() ? 1 : 0;
    return n;
  };
  const size_t threads_before = threads();
  std::vector<int> slow;
  for (int i = 0; i < 1000; i++) slow.push_back(connect_partial());
  // Functional check with a generous bound: the status route answers while
  // the slow sockets wait.
  std::string status = RawExchange(panel_.port(), "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 2000);
  EXPECT_EQ(status.rfind("HTTP/1.1 200", 0), 0u) << status.substr(0, 200);
  // Connection threads settle at the cap of a few hundred (threads let go
  // for newcomers take a moment to end).
  for (int i = 0; i < 250 && threads() > threads_before + 300; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(threads(), threads_before + 300);
  for (int fd : slow) close(fd);

  // One slow head alone is closed by the server after its deadline.
  int fd = connect_partial();
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 15000), 1);
  char c;
  EXPECT_LE(recv(fd, &c, 1, 0), 0);
  close(fd);
}

TEST_F(HttpFrameTest, BrowserFilesComeFromTheExecutable) {
  HttpResult index = panel_.Get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<title>Cobbleden</title>"), std::string::npos);
  EXPECT_NE(index.body.find("Local server manager"), std::string::npos);
  EXPECT_EQ(index.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.Header("cache-control"), "no-store");

  HttpResult redirect = panel_.Get("/index.html");
  EXPECT_EQ(redirect.status, 301);

  // Files in subfolders are served under their path, as modules need.
  for (const std::string path : {"/app.js", "/views/dashboard.js"}) {
    HttpResult script = panel_.Get(path);
    EXPECT_EQ(script.status, 200) << path;
    EXPECT_EQ(script.Header("content-type"), "text/javascript; charset=utf-8") << path;
  }
  // The markup the page places after its first screen.
  HttpResult later = panel_.Get("/later.html");
  EXPECT_EQ(later.status, 200);
  EXPECT_EQ(later.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(later.body.find("id=\"view-settings\""), std::string::npos);

  for (const std::string missing :
       {"/nope.js", "/api/status/", "/api/unknown", "/web/app.js", "/views", "/views/"}) {
    HttpResult r = panel_.Get(missing);
    EXPECT_EQ(r.status, 404) << missing;
    EXPECT_EQ(r.body, "404 page not found\n");
  }
}

// Routes that change the server folder or the configuration wait for the
// operation lock, so a start (or another change) cannot run halfway through.
TEST_F(HttpFrameTest, FolderChangesWaitForTheOperationLock) {
  for (const char* path : {"/api/setup", "/api/server/delete-created", "/api/backups/create", "/api/panel/reset"}) {
    SCOPED_TRACE(path);
    std::unique_lock held(panel_.app().restart_mu());
    std::future<HttpResult> answer = std::async(std::launch::async, [&] { return panel_.Post(path, "{"); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    held.unlock();
    EXPECT_NE(answer.get().status, 0);
  }
}

// The bytes a loopback TCP connection from port `from` to port `to` holds in
// its send queue (sent, not yet acknowledged) and its receive queue
// (arrived, not yet read by the program), as the kernel lists them; false
// while it is not listed.
bool LoopbackQueues(int from, int to, unsigned long* sent, unsigned long* unread) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    unsigned long local_ip = 0, remote_ip = 0, tx = 0, rx = 0;
    unsigned local_port = 0, remote_port = 0, state = 0;
    if (sscanf(line.c_str(), " %*u: %lX:%X %lX:%X %X %lX:%lX", &local_ip, &local_port, &remote_ip,
               &remote_port, &state, &tx, &rx) != 7) {
      continue;
    }
    if (int(local_port) == from && int(remote_port) == to) {
      *sent = tx;
      *unread = rx;
      return true;
    }
  }
  return false;
}

// A client that sends its body slowly never holds the operation lock: the
// lock is taken only once the body is in (a JSON body) or the upload is on
// disk (a streamed one), so another locked route answers while the body is
// still arriving. The client sends most of the body, waits until the panel
// has read all of it (nothing left unacknowledged on the client's side,
// nothing unread on the panel's), and holds back the last byte.
TEST(OperationLockTest, SlowBodiesNeverHoldTheLock) {
  testing::HarnessOptions options = testing::WithServerFolder();
  // The panel waits for the held-back byte longer than the test waits for
  // the other answer.
  options.app = [](AppOptions& o) { o.http.read_timeout_sec = 120; };
  PanelHarness panel(options);
  // The configuration as it is, sent back unchanged: the bulk goes before
  // its closing brace.
  std::string config = panel.Get("/api/config").body;
  ASSERT_EQ(config.substr(config.size() - 2), "}\n");
  config.resize(config.size() - 2);
  struct Case {
    const char* name;
    std::string head;  // without Host, Connection and Content-Length
    std::string before, after;  // around the bulk of the body
    int status;
  } cases[] = {
      {"JSON body", "POST /api/config HTTP/1.1\r\nContent-Type: application/json\r\n", config, "}", 200},
      {"streamed upload",
       "POST /api/plugins/upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n",
       "--b0undary\r\nContent-Disposition: form-data; name=\"plugin\"; filename=\"slow.jar\"\r\n"
       "Content-Type: application/java-archive\r\n\r\n",
       "\r\n--b0undary--\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Far more than the panel reads with a request head, so that reading it
    // all means reading the body.
    const std::string body = c.before + std::string(1 << 20, ' ') + c.after;
    const std::string head = c.head + "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(panel.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
    const int client_port = ntohs(local.sin_port);
    const std::string first = head + body.substr(0, body.size() - 1);
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));

    // The generous limits only make a held lock fail the test instead of
    // hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool all_read = false;
    while (!all_read && std::chrono::steady_clock::now() < limit) {
      unsigned long sent = 1, unread = 1, ignored = 0;
      all_read = LoopbackQueues(client_port, panel.port(), &sent, &ignored) && sent == 0 &&
                 LoopbackQueues(panel.port(), client_port, &ignored, &unread) && unread == 0;
      if (!all_read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(all_read);
    const std::string other =
        RawExchange(panel.port(), "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 60000);
    EXPECT_EQ(other.rfind("HTTP/1.1 200", 0), 0u) << other.substr(0, 200);

    ASSERT_EQ(send(fd, body.data() + body.size() - 1, 1, MSG_NOSIGNAL), 1);
    timeval wait{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer.substr(0, 300);
  }
  const std::string uploaded = testing::ReadTestFile(panel.scratch().Sub("server/plugins/slow.jar"));
  EXPECT_TRUE(uploaded == std::string(1 << 20, ' ')) << uploaded.size() << " bytes uploaded";
}

}  // namespace
}  // namespace cobbleden
