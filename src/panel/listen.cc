/*
 * Finds an address for the panel in three stages: bind the wanted port, ask whoever holds it
 * whether it is another copy, then try the ports above it. The helpers turn host and port into an
 * address and an address into a URL, which is also what the probe fetches. A successful result has
 * one field filled and the other empty, and that tells the caller whether to serve or to hand
 * over.
 */
#include "panel/listen.h"

#include <algorithm>

#include "base/strings.h"
#include "http/client.h"

namespace cobbleden {

// A colon in the host marks it as IPv6: "::1" and 8765 give "[::1]:8765".
std::string JoinHostPort(const std::string& host, int port) {
  if (Contains(host, ":")) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

namespace {

// Splits host:port ("[v6]:port" too). False when the form is wrong.
bool SplitHostPort(const std::string& address, std::string* host, std::string* port) {
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    // A ":" must follow the bracket directly, so "[::1]" without a port is refused.
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      return false;
    }
    *host = address.substr(1, close - 1);
    *port = address.substr(close + 2);
    return true;
  }
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  if (address.find(':') != colon) return false;  // IPv6 without brackets
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  return true;
}

}  // namespace

std::string PanelUrlForAddress(const std::string& address) {
  std::string host, port;
  if (!SplitHostPort(address, &host, &port)) return "http://" + address;
  // A wildcard is an address to listen on, not one a browser should be sent to, so loopback takes
  // its place.
  if (host.empty() || host == "::" || host == "[::]" || host == "0.0.0.0") host = "127.0.0.1";
  if (Contains(host, ":")) return "http://[" + host + "]:" + port;
  return "http://" + host + ":" + port;
}

bool LooksLikeCobbleden(const std::string& url) {
  http::ClientRequest req;
  req.url = url;
  req.timeout = std::chrono::milliseconds(700);
  req.max_body = 65536;
  Result<http::ClientResponse> res = http::Fetch(req);
  if (!res.ok()) return false;
  // Redirects and client errors still count as an answer; the body decides.
  if (res->status < 200 || res->status >= 500) return false;
  std::string body = ToLower(res->body);
  if (Contains(body, "<title>cobbleden</title>")) return true;
  return Contains(body, "cobbleden") && Contains(body, "local server manager");
}

Result<ListenResult> ListenForPanel(http::Server& server, const std::string& bind, int port,
                                    ConfigStore& config, EventHub& events, std::ostream& out) {
  if (server.Bind(bind, port).ok()) return ListenResult{JoinHostPort(bind, port), ""};

  std::string requested_url = PanelUrlForAddress(JoinHostPort(bind, port));
  // Asked before any other port is tried; otherwise a second start would bind the next port and
  // run beside the first.
  if (LooksLikeCobbleden(requested_url)) return ListenResult{"", requested_url};

  // Capped at the highest valid port: from 65520 the search covers 65521 to 65535, and from 65535
  // it tries none.
  const int last = std::min(port + 25, 65535);
  for (int p = port + 1; p <= last; p++) {
    if (!server.Bind(bind, p).ok()) continue;
    // Saved only once the bind has succeeded, so a port that was merely tried does not reach the
    // configuration.
    TRY(config.Update([p](Config& c) { c.panel_port = p; }));
    std::string msg = StrFormat(
        "Panel port %d was already in use by another program. Cobbleden moved itself to %d.", port, p);
    out << msg << "\n" << std::flush;
    events.Publish(msg, "panel");
    return ListenResult{JoinHostPort(bind, p), ""};
  }
  return InternalError(StrFormat(
      "panel port %d is already in use, and no free fallback port was found between %d and %d",
      port, port + 1, last));
}

}  // namespace cobbleden
