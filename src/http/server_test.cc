#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cobbleden::http
