// Addresses of the outside services the panel talks to, and the trust
// settings for them. Each comes from one environment variable so that tests
// (and careful owners) can point the panel elsewhere; the defaults are the
// public services.
#ifndef COBBLEDEN_CONFIG_SETTINGS_H_
#define COBBLEDEN_CONFIG_SETTINGS_H_

#include <string>

namespace cobbleden {

struct ServiceSettings {
  // COBBLEDEN_PAPER_API: base of the PaperMC download service (v3 API).
  std::string paper_api = "https://fill.papermc.io";
  // COBBLEDEN_MODRINTH_API: base of the Modrinth API, version 2.
  std::string modrinth_api = "https://api.modrinth.com/v2";
  // COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN: plugin downloads are accepted only
  // from this host or its subdomains, over HTTPS.
  std::string modrinth_download_domain = "modrinth.com";
  // COBBLEDEN_IP_LOOKUP_URL: the public IP-information service (HTTPS).
  std::string ip_lookup_url = "https://ipwho.is/";
  // COBBLEDEN_SSDP_TARGET: where the router search is sent (host:port).
  std::string ssdp_target = "239.255.255.250:1900";
  // COBBLEDEN_CA_FILE: PEM file of trusted roots for outbound HTTPS; empty
  // means the system's store.
  std::string ca_file;
  // COBBLEDEN_CONTACT_URL: the maker's address sent in the User-Agent.
  std::string contact_url = "https://github.com/cobbleden/cobbleden";

  // The defaults overridden by every variable that is set and not empty.
  static ServiceSettings FromEnvironment();

  // "Cobbleden/0.1 (<contact_url>)"
  std::string UserAgent() const { return "Cobbleden/0.1 (" + contact_url + ")"; }
};

}  // namespace cobbleden

#endif  // COBBLEDEN_CONFIG_SETTINGS_H_
