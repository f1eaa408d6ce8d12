/*
 * Classifies a host by its text alone, without a DNS lookup. The name is lowercased and loses one
 * trailing dot, then is tried as a localhost name, an IPv4 literal and an IPv6 literal in turn;
 * whatever parses as none of these is not local.
 */
#include "http/proxy_policy.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/strings.h"
#include "platform/socket.h"

namespace cobbleden::http {

namespace {

bool IsLocalV4(const uint8_t a[4]) {
  return a[0] == 127 || a[0] == 10 || a[0] == 0 || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

}  // namespace

bool IsLocalNetworkHost(std::string_view host) {
  std::string h = ToLower(host);
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h == "localhost" || EndsWith(h, ".localhost")) return true;
  uint8_t v4[4];
  if (inet_pton(AF_INET, h.c_str(), v4) == 1) return IsLocalV4(v4);
  // A zone index ("fe80::1%eth0") belongs to link-local addresses only.
  size_t zone = h.find('%');
  // inet_pton does not accept a zone, so "fe80::1%eth0" is cut to "fe80::1".
  if (zone != std::string::npos) h.resize(zone);
  uint8_t v6[16];
  if (inet_pton(AF_INET6, h.c_str(), v6) != 1) return false;
  static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (memcmp(v6, kMappedPrefix, 12) == 0) return IsLocalV4(v6 + 12);
  static const uint8_t kZero[15] = {0};
  if (memcmp(v6, kZero, 15) == 0 && (v6[15] == 0 || v6[15] == 1)) return true;  // :: and ::1
  // The mask 0xC0 keeps the top two bits: febf gives 0x80 and matches, fec0 gives 0xC0 and does
  // not.
  return (v6[0] & 0xFE) == 0xFC || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80);
}

}  // namespace cobbleden::http
