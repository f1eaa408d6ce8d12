/*
 * Turns an IPv4 or IPv6 socket address into text and a port in host byte order. The family decides
 * how the storage is read, and both outputs stay untouched when the result is false.
 */
#include "platform/socket.h"

namespace cobbleden::platform {

bool SocketAddressText(const sockaddr_storage& addr, std::string* ip, int* port) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) return false;
    *port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    if (!inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) return false;
    *port = ntohs(a->sin6_port);
  } else {
    return false;
  }
  *ip = text;
  return true;
}

}  // namespace cobbleden::platform
