/*
 * Walks the system's linked list of interface addresses and copies each IPv4 or IPv6 entry into a
 * value of its own, so nothing returned points into the list once it is freed.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace cobbleden::platform {

std::vector<InterfaceAddressEntry> ListInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<InterfaceAddressEntry> addresses;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs gives a null address for an interface that has none, so this check must come
    // before the sa_family reads.
    if (!i->ifa_addr) continue;
    InterfaceAddressEntry a;
    a.interface_name = i->ifa_name ? i->ifa_name : "";
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf, sizeof buf);
    } else {
      continue;
    }
    a.ip = buf;
    addresses.push_back(a);
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace cobbleden::platform
