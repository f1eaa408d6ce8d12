/*
 * Starts from the struct's default values and lets environment variables replace them one field at
 * a time.
 */
#include "config/settings.h"

#include "platform/paths.h"

namespace cobbleden {

namespace {

void FromEnv(const char* name, std::string* target) {
  std::string v = platform::EnvVar(name);
  // An empty value leaves *target alone, so exporting a variable as "" keeps the default rather
  // than clearing it.
  if (!v.empty()) *target = std::move(v);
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
