// What the local network and, on request, a public service can tell about
// the way in to this computer: the router's name, maker and model as it
// announces them over UPnP, and the public address and Internet provider.
//
// Router discovery sends one SSDP search to the configured target and reads
// the device descriptions that answers point at, but only from private,
// loopback or link-local IP literals, never following a redirect: an answer
// on the local network must not be able to send the panel anywhere else.
#ifndef COBBLEDEN_NETWORK_DISCOVERY_H_
#define COBBLEDEN_NETWORK_DISCOVERY_H_

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/status.h"
#include "config/settings.h"
#include "http/client.h"

namespace cobbleden {

struct RouterIdentity {
  std::string name;
  std::string manufacturer;
  std::string model;  // model name and model number
  // The router's Internet (WAN) address as it reports it over UPnP; empty
  // when it offers no WAN connection service or does not answer.
  std::string external_ip;
  bool empty() const { return name.empty() && manufacturer.empty() && model.empty(); }
};

struct PublicNetwork {
  std::string ip;
  std::string isp;
  std::string region;
  std::string country;
};

// Fetches one URL (buffered). The host's is http::Fetch; tests record.
using UrlFetcher = std::function<Result<http::ClientResponse>(const http::ClientRequest&)>;

struct DiscoveryOptions {
  // "host:port" of the SSDP search (an IPv4 literal and a port).
  std::string ssdp_target;
  // How long answers are collected.
  std::chrono::milliseconds search_window{1400};
  // Limit for each description fetch.
  std::chrono::milliseconds description_timeout{1800};
  UrlFetcher fetch = http::Fetch;
};

// The M-SEARCH datagram for Internet gateway devices (137 bytes).
std::string SsdpSearchMessage();
// Adds the LOCATION values of one SSDP answer to *locations.
void AddSsdpLocations(std::string_view answer, std::set<std::string>* locations);
// True when a description address may be fetched: http or https, and a host
// that is an IP literal in a private (IPv6 unique-local included), loopback
// or link-local range. Host names are never fetched.
bool IsFetchableDescriptionUrl(const std::string& url);
// Name, manufacturer and model from a UPnP device description: the "device"
// element right under the root, matched by local name.
Result<RouterIdentity> ParseDeviceDescription(std::string_view xml);

// One SSDP search, then the first description that names anything, and
// that router's external address (see wan_address.h). Every failure leaves
// the answer empty.
RouterIdentity DiscoverRouterUPnP(const DiscoveryOptions& options);

// The public IP-information service's answer.
Result<PublicNetwork> ParsePublicNetwork(std::string_view body);
// One HTTPS GET of settings.ip_lookup_url (5 s, 256 KiB, no redirects).
Result<PublicNetwork> LookupPublicNetwork(const ServiceSettings& settings, const UrlFetcher& fetch = http::Fetch);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_DISCOVERY_H_
