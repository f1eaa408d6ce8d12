/*
 * Finds the router over UPnP and looks up the public address through a web service.
 * DiscoverRouterUPnP collects description addresses from SSDP answers, filters them, fetches and
 * parses each in turn, and stops at the first that names a device, adding its external address if
 * it can be had. LookupPublicNetwork is separate: one request, whose body goes to
 * ParsePublicNetwork. Both fetch through a function the caller can replace, so the parsing and
 * filtering work without a network. Discovery failures shrink to an empty identity, while lookup
 * failures come back as a status.
 */
#include "network/discovery.h"

#include <cstring>

#include <pugixml.hpp>

#include "base/json_reader.h"
#include "base/strings.h"
#include "network/wan_address.h"
#include "platform/socket.h"

namespace cobbleden {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSsdpAnswerBytes = 8192;
constexpr uint64_t kMaxDescriptionBytes = 512 * 1024;
constexpr uint64_t kMaxLookupBytes = 256 * 1024;
constexpr std::chrono::milliseconds kLookupTimeout{5000};

bool IsLocalIPv4(const uint8_t b[4]) {
  return b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168) ||
         b[0] == 127 || (b[0] == 169 && b[1] == 254);
}

// The text is parsed, never resolved, so a name such as "localhost" is refused even if it would
// lead to a local address.
bool IsLocalIPLiteral(const std::string& host) {
  uint8_t v4[4];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) return IsLocalIPv4(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return IsLocalIPv4(v6.s6_addr + 12);
  const uint8_t* b = v6.s6_addr;
  return IN6_IS_ADDR_LOOPBACK(&v6) || (b[0] & 0xfe) == 0xfc /* fc00::/7 */ ||
         (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) /* fe80::/10 */;
}

// "a.b.c.d:port" as a socket address.
bool ParseSsdpTarget(const std::string& target, sockaddr_in* out) {
  size_t colon = target.rfind(':');
  if (colon == std::string::npos) return false;
  // The range check must come before the cast below: 65536 cast to uint16_t would become port 0.
  std::optional<int64_t> port = ParseInt(target.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return false;
  std::string host = target.substr(0, colon);
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(uint16_t(*port));
  return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

// Collects the description addresses announced within the search window.
std::set<std::string> SearchSsdp(const DiscoveryOptions& options) {
  std::set<std::string> locations;
  sockaddr_in target{};
  if (!ParseSsdpTarget(options.ssdp_target, &target)) return locations;
  const platform::Socket fd = platform::OpenSocket(AF_INET, SOCK_DGRAM, 0);
  if (fd == platform::kNoSocket) return locations;
  // The port stays 0, so the system picks a free one, and devices send their answers back to it.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    platform::CloseSocket(fd);
    return locations;
  }
  // A steady clock keeps the window its full length even if the system time is changed meanwhile.
  const Clock::time_point deadline = Clock::now() + options.search_window;
  const std::string search = SsdpSearchMessage();
  // A failed send is not fatal: the wait below still ends at the deadline.
  (void)sendto(fd, search.data(), int(search.size()), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  char buf[kSsdpAnswerBytes];
  while (true) {
    // The wait shrinks with every answer, so a chatty network cannot stretch the search beyond the
    // window.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!platform::WaitSocket(fd, false, int(left.count())).ready) break;
    long n = platform::ReceiveSome(fd, buf, sizeof buf);
    if (n < 0) break;
    // Repeated answers from one device collapse here, because the set keeps each address once.
    AddSsdpLocations(std::string_view(buf, size_t(n)), &locations);
  }
  platform::CloseSocket(fd);
  return locations;
}

// The element's own character data (text and CDATA, not that of children).
std::string OwnText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

// Removes a namespace prefix: "u:device" becomes "device", and a name without a colon stays whole.
std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only and returns the first match. With no match, or an empty parent,
// the result is an empty node, whose children and text are empty as well, so callers can chain
// lookups without checks.
pugi::xml_node ChildByLocalName(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

}  // namespace

std::string SsdpSearchMessage() {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 1\r\n"
         "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
         "\r\n";
}

// Lines are split at CRLF and the name ends at the first colon, so the colons inside the URL stay
// in the value. Lines without a name or with a blank value add nothing.
void AddSsdpLocations(std::string_view answer, std::set<std::string>* locations) {
  for (const std::string& line : Split(answer, "\r\n")) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    if (!EqualsIgnoreCase(TrimView(std::string_view(line).substr(0, colon)), "location")) continue;
    std::string value = Trim(std::string_view(line).substr(colon + 1));
    if (!value.empty()) locations->insert(value);
  }
}

// Both comparisons depend on ParseUrl giving the scheme in lower case and an IPv6 host without its
// brackets.
bool IsFetchableDescriptionUrl(const std::string& url) {
  Result<http::UrlParts> parts = http::ParseUrl(url);
  if (!parts.ok()) return false;
  if (parts->scheme != "http" && parts->scheme != "https") return false;
  return IsLocalIPLiteral(parts->host);
}

Result<RouterIdentity> ParseDeviceDescription(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return InvalidError(std::string("XML syntax error: ") + parsed.description());
  pugi::xml_node root = doc.document_element();
  if (!root) return InvalidError("XML syntax error: no root element");
  // A missing device element is not an error; the fields below just come out empty.
  pugi::xml_node device = ChildByLocalName(root, "device");
  RouterIdentity id;
  id.name = Trim(OwnText(ChildByLocalName(device, "friendlyName")));
  id.manufacturer = Trim(OwnText(ChildByLocalName(device, "manufacturer")));
  // The outer Trim removes the joining space when either part is missing: an absent name with
  // number "7" gives "7".
  id.model = Trim(OwnText(ChildByLocalName(device, "modelName")) + " " +
                  OwnText(ChildByLocalName(device, "modelNumber")));
  return id;
}

// Addresses are tried in the set's sorted order, not in the order of arrival. Each may use up to
// description_timeout, so several silent devices add up.
RouterIdentity DiscoverRouterUPnP(const DiscoveryOptions& options) {
  for (const std::string& location : SearchSsdp(options)) {
    if (!IsFetchableDescriptionUrl(location)) continue;
    http::ClientRequest req;
    req.url = location;
    req.timeout = options.description_timeout;
    req.max_body = kMaxDescriptionBytes;
    // No allow_redirect: a redirect answer is not 2xx and is skipped.
    Result<http::ClientResponse> res = options.fetch(req);
    // A truncated body is skipped even with a 2xx status, since the description would be
    // incomplete.
    if (!res.ok() || res->status < 200 || res->status > 299 || res->truncated) continue;
    Result<RouterIdentity> id = ParseDeviceDescription(res->body);
    if (!id.ok() || id->empty()) continue;
    // The external address is a bonus: if the service is missing or the query fails, the names
    // found so far are still returned.
    if (Result<WanControl> wan = FindWanControl(res->body, location); wan.ok()) {
      Result<std::string> ip = QueryExternalIp(*wan, options.fetch, options.description_timeout);
      if (ip.ok()) id->external_ip = *ip;
    }
    return *id;
  }
  return {};
}

// Errors are checked in stages: bad JSON, then a field of the wrong type, then the service's own
// refusal. Fields that are absent keep their defaults, so a body of "null" leaves success false
// and ends as a refusal.
Result<PublicNetwork> ParsePublicNetwork(std::string_view body) {
  Result<Json> decoded = ParseJson(body);
  if (!decoded.ok()) return decoded.status().WithCode(Code::kUpstream);
  bool success = false;
  std::string ip, region, country, message;
  Json connection;
  JsonFieldReader f(*decoded, "ipWhoResponse");
  f.Read("success", success);
  f.Read("ip", ip);
  f.Read("region", region);
  f.Read("country", country);
  f.Read("message", message);
  f.Read("connection", connection);
  if (!f.status().ok()) return f.status().WithCode(Code::kUpstream);
  std::string isp, org;
  JsonFieldReader c(connection, "ipWhoConnection");
  c.Read("isp", isp);
  c.Read("org", org);
  if (!c.status().ok()) return c.status().WithCode(Code::kUpstream);
  if (!success) return UpstreamError(Nonempty(message, "lookup service did not return network information"));
  // A blank isp gives way to org, so the provider is empty only when both are.
  return PublicNetwork{Trim(ip), Nonempty(isp, Trim(org)), Trim(region), Trim(country)};
}

Result<PublicNetwork> LookupPublicNetwork(const ServiceSettings& settings, const UrlFetcher& fetch) {
  http::ClientRequest req;
  req.url = settings.ip_lookup_url;
  req.headers = {{"User-Agent", "Cobbleden/0.1 network-helper"}};
  req.timeout = kLookupTimeout;
  req.max_body = kMaxLookupBytes;
  req.ca_file = settings.ca_file;
  // A fetch error is returned to the caller as it is, before any status check.
  ASSIGN_OR_RETURN(http::ClientResponse res, fetch(req));
  if (res.status < 200 || res.status > 299) {
    return UpstreamError(StrFormat("network lookup returned HTTP %d", res.status));
  }
  return ParsePublicNetwork(res.body);
}

}  // namespace cobbleden
