// Browser files: time to the first byte of GET /app.js asking for Brotli
// against asking for the plain bytes, on fresh loopback connections, the two
// alternating in one run. Every form is made at build time, so the ratio
// should stay near 1.
//
//   ninja -C build bench && build/bench/static_ttfb
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_panel.h"
#include "bench_support.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Percentile;

// Milliseconds from connecting until the first byte of the answer (-1 on
// failure); the rest of the answer is read and dropped. `coding` is checked
// against the answer's Content-Encoding.
double TimeToFirstByte(int port, const std::string& accept, const std::string& coding) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The answer is read until the server closes, so the request asks it to.
  std::string req = "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (!accept.empty()) req += "Accept-Encoding: " + accept + "\r\n";
  req += "\r\n";
  const Clock::time_point t0 = Clock::now();
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
    close(fd);
    return -1;
  }
  std::string answer;
  char buf[65536];
  double first = -1;
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    if (first < 0) first = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    answer.append(buf, size_t(n));
  }
  close(fd);
  const bool encoded = answer.find("Content-Encoding: " + coding + "\r\n") != std::string::npos;
  if (coding.empty() ? answer.find("Content-Encoding") != std::string::npos : !encoded) {
    fprintf(stderr, "unexpected form for Accept-Encoding \"%s\"\n", accept.c_str());
  }
  return first;
}

}  // namespace

int main() {
  bench::BenchPanel panel;
  if (!panel.Start()) return 1;
  std::vector<double> br, plain, gzip;
  for (int i = 0; i < 20; i++) TimeToFirstByte(panel.port(), "br", "br");  // warm up
  for (int i = 0; i < 300; i++) {
    br.push_back(TimeToFirstByte(panel.port(), "gzip, deflate, br", "br"));
    plain.push_back(TimeToFirstByte(panel.port(), "", ""));
    gzip.push_back(TimeToFirstByte(panel.port(), "gzip", "gzip"));
  }
  const double br50 = Percentile(br, 0.5), plain50 = Percentile(plain, 0.5);
  printf("GET /app.js time to first byte, 300 each, alternating: plain p50 %.3f ms p90 %.3f ms; "
         "br p50 %.3f ms p90 %.3f ms; gzip p50 %.3f ms p90 %.3f ms\n",
         plain50, Percentile(plain, 0.9), br50, Percentile(br, 0.9), Percentile(gzip, 0.5),
         Percentile(gzip, 0.9));
  printf("br / plain time to first byte (p50): %.2fx (goal <= 2x)\n", br50 / plain50);
  return 0;
}
