/*
 * Fetches all adapters into one buffer, then flattens two nested lists, the adapters and their
 * unicast addresses, into one entry per IPv4 or IPv6 address.
 */
#include "platform/interfaces.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include "platform/win32_util.h"

namespace cobbleden::platform {

std::vector<InterfaceAddressEntry> ListInterfaceAddresses() {
  ULONG size = 16384;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On overflow the call writes the size it needs into size, and the next round grows buf to that.
  // The list can grow again between calls, hence the retries; after four the result is empty.
  for (int i = 0; i < 4 && rc == ERROR_BUFFER_OVERFLOW; i++) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return {};
  std::vector<InterfaceAddressEntry> addresses;
  // The records, and the names and addresses they point to, live inside buf, so it must stay
  // unchanged during this walk.
  for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()); a; a = a->Next) {
    for (PIP_ADAPTER_UNICAST_ADDRESS u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      char text[INET6_ADDRSTRLEN] = {0};
      if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
      } else if (sa->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      InterfaceAddressEntry e;
      e.interface_name = a->FriendlyName ? win32::Narrow(a->FriendlyName) : std::string(a->AdapterName);
      e.up = a->OperStatus == IfOperStatusUp;
      e.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      e.ip = text;
      addresses.push_back(std::move(e));
    }
  }
  return addresses;
}

}  // namespace cobbleden::platform
