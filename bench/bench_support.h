// Small helpers shared by the benchmarks.
#ifndef COBBLEDEN_BENCH_BENCH_SUPPORT_H_
#define COBBLEDEN_BENCH_BENCH_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/file_util.h"

namespace cobbleden::bench {

// A loopback TCP port that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The fake Paper server jar that the build puts beside the panel.
inline std::string FakePaperJar() {
  return JoinPath(DirName(COBBLEDEN_BINARY), "fake-paper/server.jar");
}

}  // namespace cobbleden::bench

#endif  // COBBLEDEN_BENCH_BENCH_SUPPORT_H_
