// The list-ping answer (VarInt-framed packets holding JSON), sent by a
// loopback stand-in for the game server to the panel's real ping.
#include <atomic>

#include "fuzz_support.h"
#include "server/ping.h"

namespace {

int listener = -1;
int port = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  if (listener < 0) listener = fuzz::ListenLoopback(&port);
  const std::string_view answer = fuzz::Text(data, size);
  {
    std::string_view in = answer;
    ReadVarInt(&in).status().IgnoreError();
  }
  std::thread game([answer] {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Take the handshake first so that closing does not reset the line.
    char buf[1024];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) recv(fd, buf, sizeof buf, 0);
    fuzz::SendAll(fd, answer);
    shutdown(fd, SHUT_WR);
    fuzz::ReadAll(fd, 1000);
    close(fd);
  });
  PingTimeouts timeouts;
  timeouts.connect = std::chrono::milliseconds(1000);
  timeouts.exchange = std::chrono::milliseconds(1000);
  PingStatus s = MinecraftPing("127.0.0.1", port, timeouts);
  ToJson(s);
  game.join();
  return 0;
}
