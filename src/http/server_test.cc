#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

// The host's accept, with a failure a test can ask for: when
// g_fail_next_accept holds an error number, the next accept fails with it.
// Defined here, it stands in for the C library's in this program and in the
// HTTP library it loads.
std::atomic<int> g_fail_next_accept{0};

namespace {

int FailOrAccept(long call, int fd, sockaddr* addr, socklen_t* len, int flags) {
  if (const int error = g_fail_next_accept.exchange(0)) {
    errno = error;
    return -1;
  }
  return call == SYS_accept ? int(syscall(SYS_accept, fd, addr, len)) : int(syscall(SYS_accept4, fd, addr, len, flags));
}

}  // namespace

extern "C" int accept(int fd, sockaddr* addr, socklen_t* len) { return FailOrAccept(SYS_accept, fd, addr, len, 0); }
extern "C" int accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
  return FailOrAccept(SYS_accept4, fd, addr, len, flags);
}

namespace cobbleden::http {
namespace {

int Connect(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  return fd;
}

// Reads until `text` arrives, the peer closes or 5 s pass.
std::string ReadUntil(int fd, const std::string& text) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// With every connection past its request head (here: streaming), a newcomer
// is refused at once; a slow head is closed after its deadline.
TEST(Server, RefusesAtTheCapAndClosesSlowHeads) {
  Server::Options options;
  options.max_connections = 2;
  options.head_timeout_ms = 300;
  Server server(
      [](Request&, Response& res) {
        res.SetStatus(200);
        res.SetStream("text/plain", [](StreamSink& sink) {
          sink.Write("open\n");
          while (sink.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
      },
      options);
  ASSERT_TRUE(server.Bind("127.0.0.1", 0).ok());
  std::thread serve([&] { server.Serve().IgnoreError(); });

  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  int a = Connect(server.port(), get);
  int b = Connect(server.port(), get);
  EXPECT_NE(ReadUntil(a, "open\n").find("open\n"), std::string::npos);
  EXPECT_NE(ReadUntil(b, "open\n").find("open\n"), std::string::npos);
  int c = Connect(server.port(), get);
  EXPECT_EQ(ReadUntil(c, "\r\n\r\n").rfind("HTTP/1.1 503", 0), 0u);
  close(c);

  close(a);
  for (int i = 0; i < 250 && server.active_connections() > 1; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int slow = Connect(server.port(), "GET / HTTP/1.1\r\nHost: ");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadUntil(slow, "never"), "");  // closed without an answer
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  close(slow);
  close(b);

  server.Shutdown();
  serve.join();
}

// Connections the tests open must not wait for the server forever.
bool ClosedWithin(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR)) != 0;
}

// Answers "ok <path>" to every request (/refuse with 403); /stream answers
// with a short stream.
Server::Handler Answering() {
  return [](Request& req, Response& res) {
    res.SetStatus(req.path() == "/refuse" ? 403 : 200);
    if (req.path() == "/stream") {
      res.SetStream("text/plain", [](StreamSink& sink) { sink.Write("streamed\n"); });
    } else {
      res.SetBody("ok " + req.path() + "\n", "text/plain");
    }
  };
}

struct Serving {
  explicit Serving(Server::Options options) : server(Answering(), options) {
    EXPECT_TRUE(server.Bind("127.0.0.1", 0).ok());
    thread = std::thread([this] { server.Serve().IgnoreError(); });
  }
  ~Serving() {
    server.Shutdown();
    thread.join();
  }
  Server server;
  std::thread thread;
};

// A connection stays open for a further request only after a request with no
// body and an answer that is not a stream; whatever else closes it after the
// answer, and a further request on it is never answered.
TEST(Server, KeepsConnectionsOpenOnlyAfterBodilessRequests) {
  Server::Options options;
  options.max_requests_per_connection = 3;
  Serving s(options);
  const std::string get = "GET /again HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* name;
    std::string first;
    bool kept_open;
  } cases[] = {
      {"GET", "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"HEAD", "HEAD /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"GET asking to close", "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", false},
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", false},
      {"POST with a body", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", false},
      {"POST with an empty body", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", false},
      {"chunked POST", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
      {"stream", "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"two requests sent at once", "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get, false},
      {"malformed request line", "GET\r\n\r\n", false},
      {"refused", "GET /refuse HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = Connect(s.server.port(), c.first);
    std::string first = ReadUntil(fd, c.kept_open ? "\r\n\r\n" : "never");
    if (c.kept_open) {
      EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
      EXPECT_NE(first.find("Keep-Alive: timeout=15, max=3"), std::string::npos) << first;
      ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
      EXPECT_NE(ReadUntil(fd, "ok /again\n").find("ok /again\n"), std::string::npos);
    } else {
      EXPECT_EQ(first.rfind("HTTP/1.1 ", 0), 0u) << first;
      EXPECT_EQ(first.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << first;
      EXPECT_EQ(first.find("Keep-Alive"), std::string::npos) << first;
      EXPECT_NE(first.find("Connection: close"), std::string::npos) << first;
    }
    close(fd);
  }

  // The last request the connection may carry is answered with a close.
  int fd = Connect(s.server.port(), get + get + get);
  std::string all = ReadUntil(fd, "never");
  size_t answers = 0;
  for (size_t at = all.find("ok /again"); at != std::string::npos; at = all.find("ok /again", at + 1)) answers++;
  EXPECT_EQ(answers, 1u) << "requests sent ahead of their turn are not read";
  close(fd);
  fd = Connect(s.server.port(), get);
  for (int i = 0; i < 2; i++) {
    EXPECT_NE(ReadUntil(fd, "ok /again\n").find("Keep-Alive"), std::string::npos);
    ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
  }
  std::string last = ReadUntil(fd, "ok /again\n");
  EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
  EXPECT_TRUE(ClosedWithin(fd, 5000));
  close(fd);
}

// A connection kept open is closed when no further request comes within the
// keep-alive time-out, gives way at the cap like a connection that has not
// sent its head, and does not hold up a shutdown.
TEST(Server, IdleKeptOpenConnectionsEndAndNeverHoldTheCap) {
  const std::string get = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    Server::Options options;
    options.keep_alive_timeout_sec = 1;
    Serving s(options);
    int fd = Connect(s.server.port(), get);
    EXPECT_NE(ReadUntil(fd, "ok /a\n").find("ok /a\n"), std::string::npos);
    EXPECT_TRUE(ClosedWithin(fd, 5000));
    close(fd);
  }

  Server::Options options;
  options.max_connections = 2;
  options.keep_alive_timeout_sec = 60;
  auto serving = std::make_unique<Serving>(options);
  const int port = serving->server.port();
  int a = Connect(port, get);
  int b = Connect(port, get);
  EXPECT_NE(ReadUntil(a, "ok /a\n").find("ok /a\n"), std::string::npos);
  EXPECT_NE(ReadUntil(b, "ok /a\n").find("ok /a\n"), std::string::npos);
  // An answer reaches the client before its connection begins to wait for
  // the next request; until both wait, a newcomer at the cap is refused.
  for (int i = 0; i < 2000 && serving->server.head_waits() < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(serving->server.head_waits(), 2);
  // Both idle at the cap: a newcomer is answered and one idle connection
  // goes (the one that began waiting first); the other is still served.
  int c = Connect(port, get);
  EXPECT_EQ(ReadUntil(c, "ok /a\n").rfind("HTTP/1.1 200", 0), 0u);
  pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  ASSERT_GE(poll(both, 2, 5000), 1);
  if (both[0].revents == 0) std::swap(a, b);
  EXPECT_TRUE(ClosedWithin(a, 0));
  close(a);
  ASSERT_EQ(send(b, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
  EXPECT_NE(ReadUntil(b, "ok /a\n").find("ok /a\n"), std::string::npos);

  // A shutdown ends the idle connections long before their time-out.
  auto start = std::chrono::steady_clock::now();
  serving.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(ClosedWithin(b, 0));
  EXPECT_TRUE(ClosedWithin(c, 0));
  close(b);
  close(c);
}

// An answer reaches the client as one piece, head and body together, so the
// client is woken once; a big body still arrives whole, a bodiless answer
// and a "100 Continue" are not held back, and a stream's head arrives before
// its first write.
TEST(Server, AnswersArriveInOnePieceAndStreamHeadsAtOnce) {
  std::atomic<bool> release{false};
  Server server(
      [&](Request& req, Response& res) {
        res.SetStatus(200);
        if (req.path() == "/stream") {
          res.SetStream("text/plain", [&](StreamSink& sink) {
            while (!release && sink.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sink.Write("late\n");
          });
        } else if (req.path() == "/big") {
          res.SetBody(std::string(100000, 'b') + "end", "text/plain");
        } else {
          std::string body;
          EXPECT_TRUE(req.ReadBody(100, &body).ok());
          res.SetBody("small:" + body, "text/plain");
        }
      },
      Server::Options{});
  ASSERT_TRUE(server.Bind("127.0.0.1", 0).ok());
  std::thread serve([&] { server.Serve().IgnoreError(); });

  // The first read after each request holds the whole answer.
  int fd = Connect(server.port(), "");
  for (int i = 0; i < 5; i++) {
    const std::string get = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    const std::string first(buf, size_t(n));
    EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 6), "small:") << "round " << i << ": " << first;
  }
  close(fd);

  fd = Connect(server.port(), "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::string big = ReadUntil(fd, "bend");
  EXPECT_EQ(big.size() - big.find("\r\n\r\n") - 4, 100003u);
  close(fd);

  fd = Connect(server.port(), "HEAD /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(ReadUntil(fd, "\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
  close(fd);

  fd = Connect(server.port(),
               "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(ReadUntil(fd, "\r\n\r\n").rfind("HTTP/1.1 100", 0), 0u);
  ASSERT_EQ(send(fd, "hello", 5, MSG_NOSIGNAL), 5);
  EXPECT_NE(ReadUntil(fd, "small:hello").find("small:hello"), std::string::npos);
  close(fd);

  fd = Connect(server.port(), "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(ReadUntil(fd, "\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
  release = true;
  EXPECT_NE(ReadUntil(fd, "late").find("late"), std::string::npos);
  close(fd);

  server.Shutdown();
  serve.join();
}

// A shutdown that comes before serving begins (the panel told to quit while
// it is still starting) is not lost: Serve then returns instead of listening
// on. Serving starts on its own thread so that a lost shutdown fails the
// test rather than hanging it.
TEST(Server, ShutdownBeforeServeEndsServe) {
  for (int round = 0; round < 20; round++) {
    Server server([](Request&, Response& res) { res.SetStatus(200); });
    ASSERT_TRUE(server.Bind("127.0.0.1", 0).ok());
    std::promise<void> started;
    std::thread serve;
    if (round == 0) {
      server.Shutdown();
      serve = std::thread([&] {
        started.set_value();
        server.Serve().IgnoreError();
      });
    } else {
      // The two race: sometimes Serve is first, sometimes Shutdown.
      serve = std::thread([&] {
        started.set_value();
        server.Serve().IgnoreError();
      });
      started.get_future().wait();
      if (round % 2 == 0) std::this_thread::yield();
      server.Shutdown();
    }
    auto done = std::async(std::launch::async, [&] { serve.join(); });
    const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) server.Shutdown();  // the listening server stops now, so the test can end
    done.wait();
    EXPECT_TRUE(ended) << "round " << round;
  }
}

// A connection that fails while it waits to be accepted (its peer gave up)
// makes the accept that meets it fail; the listener and every connection
// queued behind it stay, and serving goes on. Accept is the host's: the
// failure is injected where the server calls it.
TEST(Server, AFailedAcceptKeepsTheListenerAndItsQueue) {
  Server server(Answering());
  ASSERT_TRUE(server.Bind("127.0.0.1", 0).ok());
  // Queued before serving begins, as the browser's first request at
  // start-up is.
  int fd = Connect(server.port(), "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  g_fail_next_accept = ECONNABORTED;
  std::promise<Status> served;
  std::thread serve([&] { served.set_value(server.Serve()); });

  const std::string answer = ReadUntil(fd, "ok /first\n");
  close(fd);
  EXPECT_EQ(g_fail_next_accept.load(), 0) << "the failure was not met";
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("ok /first\n"), std::string::npos) << answer;

  server.Shutdown();
  serve.join();
  EXPECT_TRUE(served.get_future().get().ok());
}

}  // namespace
}  // namespace cobbleden::http
