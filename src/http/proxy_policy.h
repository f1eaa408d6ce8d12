// Which outbound requests may go through a proxy named in the environment
// (http_proxy, https_proxy, all_proxy). Peers on this machine or the local
// network (the companion plugin, the router's descriptions) are always
// reached directly: a proxy could not reach them, or would see traffic that
// never had to leave the network. Public hosts may use the proxy.
#ifndef COBBLEDEN_HTTP_PROXY_POLICY_H_
#define COBBLEDEN_HTTP_PROXY_POLICY_H_

#include <string_view>

namespace cobbleden::http {

// True when `host` (a URL's host, IPv6 without brackets) is "localhost" (any
// letter case, also as a subdomain "x.localhost") or an address literal that
// is loopback (127/8, ::1), private (10/8, 172.16/12, 192.168/16, fc00::/7),
// link-local (169.254/16, fe80::/10) or unspecified, IPv4-mapped IPv6
// included. Other names are not resolved: they count as public.
bool IsLocalNetworkHost(std::string_view host);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_PROXY_POLICY_H_
