// The host's network interfaces and their addresses.
#ifndef COBBLEDEN_PLATFORM_INTERFACES_H_
#define COBBLEDEN_PLATFORM_INTERFACES_H_

#include <string>
#include <vector>

namespace cobbleden::platform {

struct InterfaceAddressEntry {
  std::string interface_name;
  bool up = false;
  bool loopback = false;
  std::string ip;  // textual IPv4 or IPv6 address
};

// Every IPv4 and IPv6 address of every interface; empty when the list
// cannot be read.
std::vector<InterfaceAddressEntry> ListInterfaceAddresses();

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_INTERFACES_H_
