// Outbound HTTP(S) for every call the panel makes to the outside world
// (PaperMC, Modrinth, the public IP lookup, router descriptions) and to the
// companion plugin on loopback.
//
// Every request has a whole-request time limit that spans all redirect hops,
// never follows a redirect by itself (each hop is offered to
// `allow_redirect`, which may refuse it), speaks only http and https, and
// either caps what it buffers or streams the body to the caller.
#ifndef COBBLEDEN_HTTP_CLIENT_H_
#define COBBLEDEN_HTTP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace cobbleden::http {

struct ClientRequest {
  std::string url;
  // "GET", or "POST" (sent with `body`, empty unless set).
  std::string method = "GET";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Whole exchange, every hop and the body included.
  std::chrono::milliseconds timeout{20000};
  // Buffered fetches keep at most this many body bytes.
  uint64_t max_body = 8ull << 20;
  // Called with the absolute target of each redirect. OK follows it; an
  // error ends the fetch with that error. Unset: redirects are not followed
  // and the 3xx answer is returned as it is.
  std::function<Status(const std::string& url)> allow_redirect;
  int max_redirects = 10;
  // PEM file of trusted roots; empty means the system's.
  std::string ca_file;
  // Connect straight to the host, ignoring any proxy the environment names
  // (http_proxy and friends). Hosts on this machine or the local network
  // (IsLocalNetworkHost) are always reached directly, at every redirect hop;
  // this forces it for any host.
  bool direct = false;
  // Streaming only: called once before the body with the length the server
  // announced (-1 when it announced none).
  std::function<void(int64_t length)> on_length;
};

struct ClientResponse {
  int status = 0;
  std::string body;        // at most max_body bytes
  bool truncated = false;  // more body arrived than max_body
  std::string url;         // the address that answered (after redirects)
};

// Buffered request. Errors are transport failures (kUpstream), with the
// transport's text.
Result<ClientResponse> Fetch(const ClientRequest& request);

// Streaming request. on_status is called once with the final status (after
// redirects) before any body; returning false ends the transfer there. Then
// on_chunk receives the body; returning false ends the transfer (not an
// error). Gives the final status.
Result<int> FetchStream(const ClientRequest& request, const std::function<bool(int)>& on_status,
                        const std::function<bool(std::string_view)>& on_chunk);

// Percent-encodes one path segment or query component.
std::string UrlEscape(std::string_view s, bool query_component);

// Parts of an absolute URL (scheme and host lower-cased; IPv6 hosts without
// brackets). Fails on anything that is not a URL.
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;  // 0 when not given
};
Result<UrlParts> ParseUrl(const std::string& url);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_CLIENT_H_
