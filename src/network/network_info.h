// What the network page shows: the computer's local addresses, the default
// gateway, the router found over UPnP, the game port, on request the public
// address and provider, and the matching port-forwarding guide. Gathered
// afresh each time; no probe failure makes the collection fail.
#ifndef COBBLEDEN_NETWORK_NETWORK_INFO_H_
#define COBBLEDEN_NETWORK_NETWORK_INFO_H_

#include <functional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/status.h"
#include "config/config.h"
#include "config/settings.h"
#include "network/carrier_nat.h"
#include "network/discovery.h"
#include "network/router_guide.h"

namespace cobbleden {

struct NetworkInfo {
  std::vector<std::string> local_ips;
  std::string primary_local_ip;
  std::string gateway;
  std::string router_url;
  std::string router_name;
  std::string router_manufacturer;
  std::string router_model;
  std::string public_ip;  // the four public fields are left out when empty
  std::string isp;
  std::string region;
  std::string country;
  int minecraft_port = 0;
  RouterGuide guide;
  bool isp_checked = false;
  bool external_lookup_ok = false;
  std::string external_lookup_error;  // left out when empty
  std::string privacy_note;
  // The router's own Internet address (left out when empty) and whether
  // port forwarding can work with it (left out when there is no verdict).
  std::string router_external_ip;
  AddressCheck address_check;
};

void WriteJson(JsonWriter& w, const NetworkInfo& n);

// Where the facts come from. The host's probes are HostNetworkProbes; tests
// substitute their own.
struct NetworkProbes {
  std::function<std::vector<std::string>()> local_ips;
  std::function<std::string()> gateway;
  std::function<RouterIdentity()> router;
  std::function<Result<PublicNetwork>()> lookup_public;
  // Host name of the public lookup service, named in the privacy note.
  std::string lookup_host;
};

NetworkProbes HostNetworkProbes(const ServiceSettings& settings);

// The fixed privacy note, naming the lookup service.
std::string NetworkPrivacyNote(const std::string& lookup_host);

// Runs the probes in order (the public lookup only when `external`).
NetworkInfo CollectNetworkInfo(bool external, const Config& config, const NetworkProbes& probes);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_NETWORK_INFO_H_
