#include "platform/loopback_port.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "platform/win32_util.h"

namespace cobbleden::platform {

bool LoopbackPortFree(int port) {
  if (port < 1 || port > 65535) return false;
  if (!win32::EnsureWinsock()) return false;
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  // As the panel's own listener does: an exclusive bind, so a port that
  // another program holds (even one that asked to share it) counts as
  // taken. Connections of an earlier listener that are still closing do
  // not block a new listener on Windows.
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(u_short(port));
  const bool free =
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 1) == 0;
  closesocket(s);
  return free;
}

}  // namespace cobbleden::platform
