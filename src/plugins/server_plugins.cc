/*
 * Carries out the plugin operations without any HTTP: failures come back as a Status whose code,
 * and sometimes hint, the caller can turn into an answer. Browsing goes through
 * BrowsablePaperServer, whose version is then given to SearchPluginCatalog; installing goes
 * through InstallablePaperServer and then InstallFromCatalog in the same way. The functions take
 * no lock and do not look at whether the game server runs, so both are up to the caller.
 */
#include "plugins/server_plugins.h"

#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr char kCatalogHint[] =
    "The plugin catalog uses Modrinth. Check the server computer's internet connection and try again.";

}  // namespace

Result<std::vector<PluginInfo>> ListServerPlugins(const std::string& server_dir) {
  return WithCode(ListPlugins(server_dir), Code::kInternal);
}

Status ToggleServerPlugin(const std::string& server_dir, std::string_view name, bool disable) {
  // WithCode is applied to the result of a success too, so it has to leave an OK status OK.
  return TogglePlugin(server_dir, name, disable).WithCode(Code::kInvalid);
}

Status DeleteServerPlugin(const std::string& server_dir, std::string_view name) {
  return DeletePlugin(server_dir, name).WithCode(Code::kInvalid);
}

ServerIdentity CatalogIdentity(const Config& cfg) {
  ServerIdentity id = DetectServerIdentity(cfg);
  // The version is left as detected, possibly empty, which is why both checks below test it as
  // well as the software.
  if (id.software.empty() && cfg.server_created_by_panel) id.software = "paper";
  return id;
}

Result<ServerIdentity> BrowsablePaperServer(ConfigStore& config) {
  // A copy: the Update further down changes the store, not the values compared here.
  const Config cfg = config.Get();
  const ServerIdentity id = CatalogIdentity(cfg);
  if (!EqualsIgnoreCase(id.software, "paper")) {
    return ConflictError("the built-in plugin browser is for Paper servers")
        .WithHint("If this is an imported Paper server, start it once so the panel can detect it, then come back "
                  "to Plugins.");
  }
  if (id.version.empty()) {
    return ConflictError("the panel does not know this server's exact Minecraft version yet")
        .WithHint("Start this server once so the panel can detect its version. The catalog will then filter "
                  "plugins to Paper + that exact Minecraft version.");
  }
  // Writes only on a difference, so repeated browsing leaves the configuration alone. The returned
  // identity does not depend on the write, so its failure does not stop the browsing.
  if (cfg.server_software != id.software || cfg.minecraft_version != id.version) {
    config
        .Update([&](Config& c) {
          c.server_software = id.software;
          c.minecraft_version = id.version;
        })
        .IgnoreError();
  }
  return id;
}

Result<CatalogPage> SearchPluginCatalog(const ServiceSettings& settings, const std::string& query,
                                        const std::string& minecraft_version, int64_t offset, int64_t limit) {
  Result<CatalogPage> page = ModrinthClient(settings).SearchPaperPlugins(query, minecraft_version, offset, limit);
  if (!page.ok()) return page.status().WithCode(Code::kUpstream).WithHint(kCatalogHint);
  return page;
}

// Works on the caller's configuration and, unlike BrowsablePaperServer, records nothing.
Result<ServerIdentity> InstallablePaperServer(const Config& cfg) {
  const ServerIdentity id = CatalogIdentity(cfg);
  if (!EqualsIgnoreCase(id.software, "paper") || id.version.empty()) {
    return ConflictError("Paper server version could not be confirmed")
        .WithHint("Start the server once so the panel can detect the exact Minecraft version, then try the "
                  "catalog again.");
  }
  return id;
}

Result<CatalogInstall> InstallFromCatalog(const ServiceSettings& settings, const std::string& server_dir,
                                          std::string_view project_id, std::string_view title,
                                          const std::string& minecraft_version, Progress* progress) {
  // Trimming lets an id with stray spaces, such as " abc ", be looked up as "abc".
  return WithCode(
      ModrinthClient(settings).InstallCatalogPlugin(server_dir, Trim(project_id), Trim(title), minecraft_version,
                                                    progress),
      Code::kUpstream);
}

}  // namespace cobbleden
