// The filter in front of every request, the browser files included.
//
// 1. Host check: the Host header's host must be "localhost" (any letter
//    case) or an IP literal (IPv4, or IPv6 in brackets). Anything else is
//    refused with 403 "Host not allowed", which stops DNS-rebinding pages
//    from reading the API under a name of their own. No Host header: 400.
// 2. Cross-site check for methods other than GET and HEAD: an Origin that is
//    neither "http://" nor "https://" + Host, or Sec-Fetch-Site
//    "cross-site", is refused with 403 "Cross-site request denied".
// 3. Every request that passes gets X-Frame-Options, X-Content-Type-Options,
//    Referrer-Policy and Cache-Control: no-store.
#ifndef COBBLEDEN_HTTP_SECURITY_H_
#define COBBLEDEN_HTTP_SECURITY_H_

#include <string_view>

#include "http/router.h"

namespace cobbleden::http {

// Whether a Host header value names this machine by "localhost" or an IP
// literal (an optional port is allowed).
bool HostAllowed(std::string_view host_header);

Router::Handler WithSecurityFilter(Router::Handler next);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_SECURITY_H_
