/*
 * Judges from two address texts whether port forwarding can work, and words the result for the
 * owner. CheckRouterAddress parses the router's address, sorts it into a range, and compares it
 * with the public address only when the range has not settled the matter. WriteJson then writes
 * the four texts as one object. Nothing here does any network traffic or keeps state between
 * calls.
 */
#include "network/carrier_nat.h"

#include <cstdint>

#include "platform/socket.h"

namespace cobbleden {

namespace {

constexpr char kAsk[] =
    "Ask your Internet provider for a public IPv4 address for your connection (providers call it a public, "
    "dedicated or static IP, or opting out of carrier-grade NAT). Until then, friends cannot reach the server "
    "through port forwarding; a tunnel or VPN service that gives the server its own address can stand in.";
constexpr char kAskPrivate[] =
    " If your provider's modem is also a router, ask them to switch it to bridge mode instead, so your own "
    "router gets the public address.";

// Accepts a dotted IPv4 literal and nothing else; host names and IPv6 text fail. Read the output
// bytes only after a true result.
bool ParseV4(const std::string& text, uint8_t out[4]) {
  return !text.empty() && inet_pton(AF_INET, text.c_str(), out) == 1;
}

}  // namespace

void WriteJson(JsonWriter& w, const AddressCheck& c) {
  w.BeginObject()
      .Field("verdict", c.verdict)
      .Field("reason", c.reason)
      .Field("text", c.text)
      .Field("ask", c.ask)
      .EndObject();
}

AddressCheck CheckRouterAddress(const std::string& router_ip, const std::string& public_ip) {
  AddressCheck c;
  uint8_t b[4];
  // 0.0.0.0, or a link-local address, is what a router says while its
  // Internet side has no address.
  if (!ParseV4(router_ip, b) || (b[0] | b[1] | b[2] | b[3]) == 0 || (b[0] == 169 && b[1] == 254)) return c;
  // A /10 fixes the top two bits of the second byte, here to 01, which is 64 to 127: 127 & 0xc0 is
  // 64 and matches, 128 gives 128 and 63 gives 0.
  const bool carrier_range = b[0] == 100 && (b[1] & 0xc0) == 64;
  const bool private_range = b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
                             (b[0] == 192 && b[1] == 168);
  uint8_t p[4];
  // A failed lookup or an IPv6 answer counts as no public address, so it cannot produce a false
  // "differs".
  const bool have_public = ParseV4(public_ip, p);
  if (carrier_range) {
    c.verdict = "shared";
    c.reason = "carrier-range";
    c.text = "Your router's Internet address is " + router_ip +
             ", which is in the range 100.64.0.0/10 that Internet providers use to share one public address "
             "among many homes (carrier-grade NAT). Port forwarding cannot work on this connection: friends' "
             "connections stop at the provider and never reach your router.";
    c.ask = kAsk;
  } else if (private_range) {
    c.verdict = "shared";
    c.reason = "private";
    c.text = "Your router's Internet address is " + router_ip +
             ", a private address. Something in front of your router holds the public address: your Internet "
             "provider sharing one address among many homes (carrier-grade NAT), or a second router such as the "
             "provider's modem. Port forwarding on your router alone cannot work.";
    // Bridge mode is suggested only here, since a private address may come from a second router in
    // the home.
    c.ask = std::string(kAsk) + kAskPrivate;
  } else if (have_public && router_ip != public_ip) {
    c.verdict = "shared";
    c.reason = "differs";
    c.text = "Your router's Internet address is " + router_ip + ", but websites see you as " + public_ip +
             ". Your Internet provider shares one public address among many homes (carrier-grade NAT), so port "
             "forwarding cannot work on this connection.";
    c.ask = kAsk;
  } else if (have_public) {
    c.verdict = "direct";
    c.reason = "matches";
    c.text = "Your router's Internet address " + router_ip +
             " is the public address websites see, so port forwarding can work on this connection.";
  } else {
    c.verdict = "direct";
    c.reason = "public";
    c.text = "Your router has the public Internet address " + router_ip +
             ", so port forwarding can work. Identify your Internet provider to compare it with the "
             "address websites see.";
  }
  return c;
}

}  // namespace cobbleden
