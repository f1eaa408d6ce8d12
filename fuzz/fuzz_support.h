// Helpers shared by the fuzz targets: the input as text and plain loopback
// sockets for targets that drive real servers and clients.
#ifndef COBBLEDEN_FUZZ_FUZZ_SUPPORT_H_
#define COBBLEDEN_FUZZ_FUZZ_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "http/server.h"

namespace cobbleden::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits the input at the first "\n" (the whole input goes to `rest` when
// there is none), for targets that take two values.
inline std::string_view Split(std::string_view in, std::string_view* rest) {
  size_t nl = in.find('\n');
  if (nl == std::string_view::npos) {
    *rest = in;
    return {};
  }
  *rest = in.substr(nl + 1);
  return in.substr(0, nl);
}

[[noreturn]] inline void Die(const char* what) {
  perror(what);
  abort();
}

inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listening socket on 127.0.0.1 and a free port.
inline int ListenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) Die("listen");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

inline void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the peer may hang up early; that is an answer too
    data.remove_prefix(size_t(n));
  }
}

// Reads until the peer closes or nothing arrives for timeout_ms.
inline std::string ReadAll(int fd, int timeout_ms) {
  std::string out;
  char buf[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// One exchange with a loopback server: connects, sends the request, ends
// the sending side and reads the answer to its end.
inline std::string Exchange(int port, std::string_view request, int timeout_ms = 2000) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket");
  sockaddr_in a = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // A signal (libFuzzer's own timers) can cut the call short; the
    // connection then completes on its own, so wait for it.
    if (errno != EINTR) Die("connect");
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    while (poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {
    }
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) Die("connect");
  }
  SendAll(fd, request);
  shutdown(fd, SHUT_WR);
  std::string answer = ReadAll(fd, timeout_ms);
  close(fd);
  return answer;
}

// The panel's HTTP server on a loopback port, serving `handler` on a
// thread of its own for the life of the fuzzing process.
inline int ServeForever(http::Server::Handler handler) {
  http::Server::Options options;
  options.read_timeout_sec = 1;
  options.write_timeout_sec = 1;
  auto* server = new http::Server(std::move(handler), options);  // lives until exit
  if (!server->Bind("127.0.0.1", 0).ok()) Die("bind");
  std::thread([server] { server->Serve().IgnoreError(); }).detach();
  return server->port();
}

}  // namespace cobbleden::fuzz

#endif  // COBBLEDEN_FUZZ_FUZZ_SUPPORT_H_
