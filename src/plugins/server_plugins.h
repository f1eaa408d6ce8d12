// The plugins page's operations on the configured server: the installed
// list, enabling, disabling and deleting, and the Modrinth catalog for the
// server's exact Paper version.
#ifndef COBBLEDEN_PLUGINS_SERVER_PLUGINS_H_
#define COBBLEDEN_PLUGINS_SERVER_PLUGINS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "config/config.h"
#include "config/settings.h"
#include "plugins/catalog.h"
#include "plugins/identity.h"
#include "plugins/installed.h"

namespace cobbleden {

// The installed plugins (kInternal on failure).
Result<std::vector<PluginInfo>> ListServerPlugins(const std::string& server_dir);
// TogglePlugin and DeletePlugin for the owner: every failure is kInvalid.
Status ToggleServerPlugin(const std::string& server_dir, std::string_view name, bool disable);
Status DeleteServerPlugin(const std::string& server_dir, std::string_view name);

// The identity as the catalog sees it: a server the panel created counts
// as Paper when nothing else tells.
ServerIdentity CatalogIdentity(const Config& cfg);

// The identity of a server whose catalog may be browsed: refused
// (kConflict, with a hint) unless it is Paper with a known version. A
// detected identity that differs from the configured one is recorded.
Result<ServerIdentity> BrowsablePaperServer(ConfigStore& config);
// One page of the catalog for the version; kUpstream with a hint about the
// connection on failure.
Result<CatalogPage> SearchPluginCatalog(const ServiceSettings& settings, const std::string& query,
                                        const std::string& minecraft_version, int64_t offset, int64_t limit);

// The identity of a server that catalog plugins may be installed into:
// refused (kConflict, with a hint) unless it is Paper with a known version.
Result<ServerIdentity> InstallablePaperServer(const Config& cfg);
// Installs a catalog plugin for the version (kUpstream on failure);
// `progress` (may be null) follows the steps and the download.
Result<CatalogInstall> InstallFromCatalog(const ServiceSettings& settings, const std::string& server_dir,
                                          std::string_view project_id, std::string_view title,
                                          const std::string& minecraft_version, Progress* progress = nullptr);

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_SERVER_PLUGINS_H_
