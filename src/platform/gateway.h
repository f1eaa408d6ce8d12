// The host's default IPv4 gateway: the next hop of the default route with
// the lowest metric.
#ifndef COBBLEDEN_PLATFORM_GATEWAY_H_
#define COBBLEDEN_PLATFORM_GATEWAY_H_

#include <string>
#include <string_view>

namespace cobbleden::platform {

// The gateway address in dotted form, or "" when there is no default route
// or the routing table cannot be read.
std::string DefaultGateway();

// Linux: the gateway from the text of /proc/net/route. Among the default
// routes (destination and mask 0.0.0.0) that are up and go through a
// gateway, the one with the lowest metric wins, the first one listed on a
// tie. The kernel's table has route metrics only; there is no separate
// interface metric to break ties with.
std::string DefaultGatewayFromProcNetRoute(std::string_view table);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_GATEWAY_H_
