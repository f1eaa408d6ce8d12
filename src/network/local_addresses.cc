/*
 * Turns a list of interface addresses into the usable IPv4 addresses of the host. LocalIPv4s
 * copies the platform's entries and hands them to SelectLocalIPv4s, which works on plain data and
 * so can run without a real network. Selection and IsPrivateIPv4 both parse text through
 * ParseIPv4, so they agree on what counts as IPv4.
 */
#include "network/local_addresses.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/interfaces.h"
#include "platform/socket.h"

namespace cobbleden {

namespace {

// The four bytes of an IPv4 address or an IPv4-mapped IPv6 address.
std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    std::array<uint8_t, 4> b;
    memcpy(b.data(), &a4, 4);
    return b;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
    std::array<uint8_t, 4> b;
    memcpy(b.data(), a6.s6_addr + 12, 4);
    return b;
  }
  return std::nullopt;
}

std::string Dotted(const std::array<uint8_t, 4>& b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

}  // namespace

bool IsPrivateIPv4(std::string_view text) {
  auto b = ParseIPv4(text);
  if (!b) return false;
  return (*b)[0] == 10 || ((*b)[0] == 172 && (*b)[1] >= 16 && (*b)[1] <= 31) ||
         ((*b)[0] == 192 && (*b)[1] == 168);
}

std::vector<std::string> SelectLocalIPv4s(const std::vector<InterfaceAddress>& addresses) {
  std::vector<std::string> kept;
  for (const auto& a : addresses) {
    if (!a.up || a.loopback) continue;
    auto b = ParseIPv4(a.ip);
    if (!b) continue;
    if ((*b)[0] == 127) continue;                    // loopback
    if ((*b)[0] == 169 && (*b)[1] == 254) continue;  // link-local
    // Rewriting from the bytes gives mapped and plain forms the same text, which the duplicate
    // check below compares.
    kept.push_back(Dotted(*b));
  }
  std::stable_partition(kept.begin(), kept.end(), [](const std::string& ip) { return IsPrivateIPv4(ip); });
  std::vector<std::string> out;
  for (const auto& ip : kept) {
    if (!ip.empty() && std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  return out;
}

std::vector<std::string> LocalIPv4s() {
  std::vector<InterfaceAddress> addresses;
  for (const platform::InterfaceAddressEntry& e : platform::ListInterfaceAddresses()) {
    addresses.push_back(InterfaceAddress{e.interface_name, e.up, e.loopback, e.ip});
  }
  return SelectLocalIPv4s(addresses);
}

}  // namespace cobbleden
