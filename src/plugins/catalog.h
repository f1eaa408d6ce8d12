// The Modrinth plugin catalog: searching for plugins that declare support
// for Paper and the server's exact Minecraft version, choosing the newest
// stable release, and the verified install: the JAR comes only from the
// Modrinth download domain over HTTPS (every redirect hop is checked), is
// size-capped, hashed while it streams to disk, and lands in the plugins
// folder only when its digest matches. Installs are recorded in the
// managed-plugin manifest.
#ifndef COBBLEDEN_PLUGINS_CATALOG_H_
#define COBBLEDEN_PLUGINS_CATALOG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/progress.h"
#include "base/status.h"
#include "base/time_util.h"
#include "config/settings.h"
#include "plugins/manifest.h"

namespace cobbleden {

struct ModrinthVersionFile {
  std::map<std::string, std::string> hashes;  // algorithm -> lower-case hex
  std::string url;
  std::string filename;
  bool primary = false;
  int64_t size = 0;
  std::optional<std::string> file_type;  // null or absent: nullopt
};

struct ModrinthDependency {
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  std::optional<std::string> file_name;
  std::string dependency_type;
};

struct ModrinthVersion {
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::string version_type;
  WallTime date_published = kZeroTime;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<ModrinthVersionFile> files;
  std::vector<ModrinthDependency> dependencies;
};
// Reads one version object of Modrinth's answers.
Result<ModrinthVersion> ReadModrinthVersion(const Json& value);

struct PluginCatalogItem {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  int64_t downloads = 0;
  std::vector<std::string> categories;
  std::string icon_url;  // left out of JSON when empty
};
void WriteJson(JsonWriter& w, const PluginCatalogItem& item);

struct CatalogPage {
  std::vector<PluginCatalogItem> items;
  int64_t offset = 0;
  int64_t limit = 0;
  int64_t total_hits = 0;
};

struct CatalogInstall {
  ManagedPluginRecord record;
  int required_dependencies = 0;
};

// Reads an answer of Modrinth's project search.
Result<CatalogPage> ReadCatalogPage(const Json& doc);

// The first release (newest first) that has files.
Result<ModrinthVersion> ChooseStablePaperVersion(const std::vector<ModrinthVersion>& versions);
// A primary JAR, else a JAR without a file type, else any JAR.
Result<ModrinthVersionFile> ChoosePluginFile(const ModrinthVersion& version);

// Modrinth through the panel's service settings: the API base, the
// accepted download domain, the trusted roots and the User-Agent.
class ModrinthClient {
 public:
  explicit ModrinthClient(const ServiceSettings& settings);

  // One GET of the API (20 s, 12 MiB), decoded as JSON.
  Result<Json> GetJson(const std::string& url) const;
  Result<CatalogPage> SearchPaperPlugins(const std::string& query, const std::string& minecraft_version,
                                         int64_t offset, int64_t limit) const;
  // The project's versions for Paper and that game version, newest first.
  Result<std::vector<ModrinthVersion>> CompatiblePaperVersions(const std::string& project_id,
                                                               const std::string& minecraft_version) const;
  // An error unless the address is HTTPS on the download domain or one of
  // its subdomains.
  Status VerifyDownloadUrl(const std::string& url) const;
  // Downloads one file (300 s, at most 256 MiB) to `destination` through a
  // ".panel-download" temporary file, checking the SHA-512 (or, without
  // one, the SHA-1) that Modrinth lists.
  Status DownloadVerifiedPlugin(const std::string& url, const std::string& destination,
                                const std::map<std::string, std::string>& hashes,
                                Progress* progress = nullptr) const;
  // Installs the newest stable release for Paper and the version into the
  // server's plugins folder and records it in the manifest.
  // `progress` (may be null) follows the steps and the download.
  Result<CatalogInstall> InstallCatalogPlugin(const std::string& server_dir, const std::string& project_id,
                                              const std::string& title, const std::string& minecraft_version,
                                              Progress* progress = nullptr) const;

  const std::string& api() const { return settings_.modrinth_api; }

 private:
  const ServiceSettings settings_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_CATALOG_H_
