// The router's own Internet (WAN) address, asked over UPnP: the device
// description names a WAN connection service and its control address, and
// the standard GetExternalIPAddress action on that address answers with the
// address the router got from the provider. Like the description, the
// control address is used only when it is a private, loopback or link-local
// IP literal, and redirects are never followed.
#ifndef COBBLEDEN_NETWORK_WAN_ADDRESS_H_
#define COBBLEDEN_NETWORK_WAN_ADDRESS_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/status.h"
#include "network/discovery.h"

namespace cobbleden {

struct WanControl {
  std::string service_type;  // e.g. urn:schemas-upnp-org:service:WANIPConnection:1
  std::string control_url;   // absolute
};

// The first WANIPConnection or WANPPPConnection service anywhere in the
// description, its control address resolved against the description's
// URLBase or, without one, the description's own address. NotFound when the
// router offers none.
Result<WanControl> FindWanControl(std::string_view description_xml, const std::string& description_url);

// The SOAP request body of GetExternalIPAddress for `service_type`.
std::string ExternalIpRequestBody(const std::string& service_type);
// NewExternalIPAddress from the action's answer, when it is an IPv4 literal.
Result<std::string> ParseExternalIpAnswer(std::string_view xml);

// Asks the router (one POST, `timeout`, 64 KiB, no redirects).
Result<std::string> QueryExternalIp(const WanControl& control, const UrlFetcher& fetch,
                                    std::chrono::milliseconds timeout);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_WAN_ADDRESS_H_
