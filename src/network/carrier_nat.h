// Whether port forwarding can work at all: the router's own Internet
// address compared with the public address websites see. A router address
// in the shared range 100.64.0.0/10, in a private range, or different from
// the public address means the provider (or a box in front of the router)
// shares one public address among many homes, and a forwarded port on this
// router never sees friends' connections.
#ifndef COBBLEDEN_NETWORK_CARRIER_NAT_H_
#define COBBLEDEN_NETWORK_CARRIER_NAT_H_

#include <string>

#include "base/json_writer.h"

namespace cobbleden {

struct AddressCheck {
  // "shared" (forwarding cannot work), "direct" (it can), or "" when the
  // router did not tell its address.
  std::string verdict;
  // Why: "carrier-range", "private", "differs", "matches" or "public".
  std::string reason;
  std::string text;  // one plain paragraph for the owner
  std::string ask;   // what to ask the provider; empty unless shared
};

void WriteJson(JsonWriter& w, const AddressCheck& c);

// `router_ip` is the router's WAN address (empty when unknown); `public_ip`
// the public lookup's answer (empty when it did not run or failed).
AddressCheck CheckRouterAddress(const std::string& router_ip, const std::string& public_ip);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_CARRIER_NAT_H_
