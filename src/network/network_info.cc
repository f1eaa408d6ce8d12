/*
 * Gathers the network facts into one NetworkInfo and writes it as JSON. CollectNetworkInfo reaches
 * the outside only through the functions in NetworkProbes, calls them one after another and
 * records empty or failed answers instead of stopping. Router names, provider and primary address
 * must be known before the guide is built, and the router's and public addresses before they are
 * compared. HostNetworkProbes supplies the functions that query the real host.
 */
#include "network/network_info.h"

#include "base/strings.h"
#include "http/client.h"
#include "network/local_addresses.h"
#include "platform/gateway.h"
#include "platform/socket.h"

namespace cobbleden {

namespace {

// The buffer is an in6_addr because its 16 bytes also hold the 4 that an IPv4 parse writes.
bool IsIPLiteral(const std::string& text) {
  in6_addr buf{};
  return inet_pton(AF_INET, text.c_str(), &buf) == 1 || inet_pton(AF_INET6, text.c_str(), &buf) == 1;
}

}  // namespace

void WriteJson(JsonWriter& w, const NetworkInfo& n) {
  w.BeginObject()
      .Field("localIps", n.local_ips)
      .Field("primaryLocalIp", n.primary_local_ip)
      .Field("gateway", n.gateway)
      .Field("routerUrl", n.router_url)
      .Field("routerName", n.router_name)
      .Field("routerManufacturer", n.router_manufacturer)
      .Field("routerModel", n.router_model);
  if (!n.public_ip.empty()) w.Field("publicIp", n.public_ip);
  if (!n.isp.empty()) w.Field("isp", n.isp);
  if (!n.region.empty()) w.Field("region", n.region);
  if (!n.country.empty()) w.Field("country", n.country);
  // The key is written first and the nested WriteJson then supplies its value, so nothing may be
  // written in between.
  w.Field("minecraftPort", n.minecraft_port).Key("guide");
  WriteJson(w, n.guide);
  w.Field("ispChecked", n.isp_checked).Field("externalLookupOk", n.external_lookup_ok);
  if (!n.external_lookup_error.empty()) w.Field("externalLookupError", n.external_lookup_error);
  w.Field("privacyNote", n.privacy_note);
  if (!n.router_external_ip.empty()) w.Field("routerExternalIp", n.router_external_ip);
  if (!n.address_check.verdict.empty()) {
    w.Key("addressCheck");
    WriteJson(w, n.address_check);
  }
  w.EndObject();
}

NetworkProbes HostNetworkProbes(const ServiceSettings& settings) {
  NetworkProbes p;
  p.local_ips = [] { return LocalIPv4s(); };
  p.gateway = [] { return platform::DefaultGateway(); };
  // This function and lookup_public capture by value because they can be called after the settings
  // reference is gone.
  p.router = [ssdp = settings.ssdp_target] {
    DiscoveryOptions options;
    options.ssdp_target = ssdp;
    return DiscoverRouterUPnP(options);
  };
  p.lookup_public = [settings] { return LookupPublicNetwork(settings); };
  Result<http::UrlParts> lookup = http::ParseUrl(settings.ip_lookup_url);
  // A URL that does not parse or has no host is named whole, so the privacy note still says what
  // is contacted.
  p.lookup_host = lookup.ok() && !lookup->host.empty() ? lookup->host : settings.ip_lookup_url;
  return p;
}

std::string NetworkPrivacyNote(const std::string& lookup_host) {
  return "Local router detection stays on your home network. The Internet provider lookup is optional and "
         "contacts " +
         lookup_host + ", which can see your public IP just as any website you visit normally does.";
}

NetworkInfo CollectNetworkInfo(bool external, const Config& config, const NetworkProbes& probes) {
  NetworkInfo n;
  n.local_ips = probes.local_ips();
  // Searches the whole list because a probe may return a public address first; the front entry is
  // only the fallback.
  for (const std::string& ip : n.local_ips) {
    if (IsPrivateIPv4(ip)) {
      n.primary_local_ip = ip;
      break;
    }
  }
  if (n.primary_local_ip.empty() && !n.local_ips.empty()) n.primary_local_ip = n.local_ips.front();

  n.gateway = probes.gateway();
  // A gateway text that is not an address is still reported but gets no link.
  if (IsIPLiteral(n.gateway)) n.router_url = "http://" + n.gateway;

  RouterIdentity router = probes.router();
  n.router_name = router.name;
  n.router_manufacturer = router.manufacturer;
  n.router_model = router.model;

  n.minecraft_port = config.server_port;

  if (external) {
    n.isp_checked = true;
    Result<PublicNetwork> pub = probes.lookup_public();
    if (pub.ok()) {
      n.external_lookup_ok = true;
      n.public_ip = pub->ip;
      n.isp = pub->isp;
      n.region = pub->region;
      n.country = pub->country;
    } else {
      n.external_lookup_error = pub.status().message();
    }
  }

  n.router_external_ip = router.external_ip;
  // Without a lookup public_ip is empty here, so the check has only the router's address to go on.
  n.address_check = CheckRouterAddress(n.router_external_ip, n.public_ip);

  n.guide = RouterGuideFor(n.router_manufacturer, n.router_model, n.router_name, n.isp, config.server_port,
                           n.primary_local_ip);
  n.privacy_note = NetworkPrivacyNote(probes.lookup_host);
  return n;
}

}  // namespace cobbleden
