/*
 * Asks a UPnP router for its Internet address. FindWanControl reads the device description and
 * yields a service type and control URL; QueryExternalIp posts a SOAP request there and passes the
 * reply to ParseExternalIpAnswer. Failures travel back as Result errors, and success is an IPv4
 * address in text. XML elements are matched without their namespace prefix, since a document may
 * choose its prefixes freely.
 */
#include "network/wan_address.h"

#include <pugixml.hpp>

#include "base/strings.h"
#include "http/client.h"
#include "platform/socket.h"

namespace cobbleden {

namespace {

constexpr uint64_t kMaxAnswerBytes = 64 * 1024;

std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only, so an element of the same name deeper down is not mistaken for
// the parent's own. A missing child and an empty one both give an empty string.
std::string ChildText(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return Trim(c.text().get());
  }
  return "";
}

// The first element with this local name, depth first.
pugi::xml_node Find(const pugi::xml_node& from, std::string_view local) {
  return from.find_node([local](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && LocalName(n.name()) == local;
  });
}

// The version after the last colon is left open, so WANIPConnection:1 and WANIPConnection:2 both
// match.
bool IsWanConnection(std::string_view type) {
  return type.find(":service:WANIPConnection:") != std::string_view::npos ||
         type.find(":service:WANPPPConnection:") != std::string_view::npos;
}

// `ref` against `base`: absolute addresses stay, "/x" takes the base's
// origin, anything else the base's folder.
std::string Resolve(const std::string& base, const std::string& ref) {
  const std::string lower = ToLower(ref);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return ref;
  const size_t scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return ref;
  // Starting three characters on skips the "://", so the slash found is the first one of the path.
  const size_t path_start = base.find('/', scheme_end + 3);
  const std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!ref.empty() && ref[0] == '/') return origin + ref;
  if (path_start == std::string::npos) return origin + "/" + ref;
  // The query or fragment is cut first, as it may contain slashes of its own. A base path of
  // /desc/root.xml?a=/b shrinks to /desc/, and the reference ctl/ip then gives /desc/ctl/ip.
  std::string folder = base.substr(0, base.find_first_of("?#", path_start));
  folder = folder.substr(0, folder.rfind('/') + 1);
  return folder + ref;
}

}  // namespace

Result<WanControl> FindWanControl(std::string_view description_xml, const std::string& description_url) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(description_xml.data(), description_xml.size());
  if (!parsed) return InvalidError(std::string("XML syntax error: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  std::string base = ChildText(root, "URLBase");
  if (base.empty()) base = description_url;
  // Services can sit at different depths under nested devices, so the whole tree is searched and
  // each service is tested by its type.
  pugi::xml_node service = root.find_node([](const pugi::xml_node& n) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != "service") return false;
    return IsWanConnection(ChildText(n, "serviceType"));
  });
  if (!service) return NotFoundError("the router offers no WAN connection service");
  WanControl control;
  control.service_type = ChildText(service, "serviceType");
  const std::string url = ChildText(service, "controlURL");
  if (url.empty()) return NotFoundError("the router's WAN connection service has no control address");
  control.control_url = Resolve(base, url);
  return control;
}

std::string ExternalIpRequestBody(const std::string& service_type) {
  return "<?xml version=\"1.0\"?>\r\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<s:Body><u:GetExternalIPAddress xmlns:u=\"" +
         service_type + "\"></u:GetExternalIPAddress></s:Body></s:Envelope>\r\n";
}

Result<std::string> ParseExternalIpAnswer(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return InvalidError(std::string("XML syntax error: ") + parsed.description());
  pugi::xml_node field = Find(doc, "NewExternalIPAddress");
  if (!field) return NotFoundError("the router did not name its external address");
  const std::string ip = Trim(field.text().get());
  in_addr v4{};
  // The parsed bytes are not used; the call only proves the format. An empty field fails here too.
  if (inet_pton(AF_INET, ip.c_str(), &v4) != 1) return InvalidError("the router's external address is not an IPv4 address");
  return ip;
}

Result<std::string> QueryExternalIp(const WanControl& control, const UrlFetcher& fetch,
                                    std::chrono::milliseconds timeout) {
  // Checked before anything is sent, because the description can give an absolute control address
  // on some other host.
  if (!IsFetchableDescriptionUrl(control.control_url)) {
    return InvalidError("the router's control address is not on the local network");
  }
  http::ClientRequest req;
  req.url = control.control_url;
  req.method = "POST";
  req.body = ExternalIpRequestBody(control.service_type);
  // The action header repeats the service type and action named in the body, and the quotes are
  // part of its value.
  req.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                 {"SOAPAction", "\"" + control.service_type + "#GetExternalIPAddress\""}};
  req.timeout = timeout;
  req.max_body = kMaxAnswerBytes;
  ASSIGN_OR_RETURN(http::ClientResponse res, fetch(req));
  // A cut-off body is refused even with a 2xx status, so partial XML does not reach the parser.
  if (res.status < 200 || res.status > 299 || res.truncated) {
    return UpstreamError(StrFormat("the router answered HTTP %d", res.status));
  }
  return ParseExternalIpAnswer(res.body);
}

}  // namespace cobbleden
