#include "config/settings.h"

#include <cstdlib>

namespace cobbleden {

namespace {

void FromEnv(const char* name, std::string* target) {
  const char* v = getenv(name);
  if (v && *v) *target = v;
}

}  // namespace

ServiceSettings ServiceSettings::FromEnvironment() {
  ServiceSettings s;
  FromEnv("COBBLEDEN_PAPER_API", &s.paper_api);
  FromEnv("COBBLEDEN_MODRINTH_API", &s.modrinth_api);
  FromEnv("COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN", &s.modrinth_download_domain);
  FromEnv("COBBLEDEN_IP_LOOKUP_URL", &s.ip_lookup_url);
  FromEnv("COBBLEDEN_SSDP_TARGET", &s.ssdp_target);
  FromEnv("COBBLEDEN_CA_FILE", &s.ca_file);
  FromEnv("COBBLEDEN_CONTACT_URL", &s.contact_url);
  return s;
}

}  // namespace cobbleden
