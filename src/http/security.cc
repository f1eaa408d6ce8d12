/*
 * Wraps a handler in checks that either answer with a short text or set the common headers and
 * call on. The Host value is checked first, since the cross-site check compares Origin against
 * that same text. HostAllowed strips an optional port and then needs localhost or an address that
 * inet_pton can parse.
 */
#include "http/security.h"

#include <string>

#include "base/strings.h"
#include "platform/socket.h"

namespace cobbleden::http {

namespace {

bool ValidPort(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsIPv4Literal(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool IsIPv6Literal(const std::string& s) {
  in6_addr a{};
  return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

void PlainText(Response& res, int status, const char* text) {
  res.SetStatus(status);
  // Refusals return before the filter's own header block, so they need this header set here.
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetBody(text, "text/plain; charset=utf-8");
}

}  // namespace

bool HostAllowed(std::string_view host) {
  if (host.empty()) return false;
  if (host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8765", close is 4, rest is ":8765" and the literal parsed is "::1".
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !(rest[0] == ':' && ValidPort(rest.substr(1)))) return false;
    return IsIPv6Literal(std::string(host.substr(1, close - 1)));
  }
  std::string_view name = host;
  // Splitting at the first colon refuses a bare "::1": its port part would be ":1", which is not
  // all digits.
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!ValidPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (EqualsIgnoreCase(name, "localhost")) return true;
  return IsIPv4Literal(std::string(name));
}

Router::Handler WithSecurityFilter(Router::Handler next) {
  return [next = std::move(next)](Request& req, Response& res) {
    if (!req.HasHeader("Host")) {
      PlainText(res, 400, "Missing Host header\n");
      return;
    }
    std::string host = req.Header("Host");
    if (!HostAllowed(host)) {
      PlainText(res, 403, "Host not allowed\n");
      return;
    }
    if (req.method() != "GET" && req.method() != "HEAD") {
      std::string origin = req.Header("Origin");
      bool cross_site = !origin.empty() && origin != "http://" + host && origin != "https://" + host;
      if (!cross_site && req.Header("Sec-Fetch-Site") == "cross-site") cross_site = true;
      if (cross_site) {
        PlainText(res, 403, "Cross-site request denied\n");
        return;
      }
    }
    // Set before the call, so the wrapped handler can still replace them.
    res.SetHeader("X-Frame-Options", "DENY");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SetHeader("Referrer-Policy", "no-referrer");
    res.SetHeader("Cache-Control", "no-store");
    next(req, res);
  };
}

}  // namespace cobbleden::http
