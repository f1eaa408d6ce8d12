// The host's own IPv4 addresses, as friends on the same network would use
// them to reach the game server.
#ifndef COBBLEDEN_NETWORK_LOCAL_ADDRESSES_H_
#define COBBLEDEN_NETWORK_LOCAL_ADDRESSES_H_

#include <string>
#include <string_view>
#include <vector>

namespace cobbleden {

// One address of one network interface, as the host lists them.
struct InterfaceAddress {
  std::string interface_name;
  bool up = false;
  bool loopback = false;
  std::string ip;  // textual IPv4 or IPv6 address
};

// Usable local IPv4 addresses from an interface list: interfaces that are up
// and not loopback; IPv4 (or IPv4-mapped) addresses that are neither
// loopback nor link-local; private ones first (interface order kept within
// each group); no duplicates.
std::vector<std::string> SelectLocalIPv4s(const std::vector<InterfaceAddress>& addresses);

// SelectLocalIPv4s over the host's interfaces (empty when they cannot be
// listed).
std::vector<std::string> LocalIPv4s();

// True for an IPv4 (or IPv4-mapped IPv6) address in 10/8, 172.16/12 or
// 192.168/16.
bool IsPrivateIPv4(std::string_view text);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_LOCAL_ADDRESSES_H_
