// The managed-plugin manifest: which plugin JARs the panel installed from
// the Modrinth catalog, and in which release. One JSON file,
// ".cobbleden/plugins.json" in the server folder, mapping project IDs to
// records. Writers run under the operation lock; these functions take no
// lock of their own.
#ifndef COBBLEDEN_PLUGINS_MANIFEST_H_
#define COBBLEDEN_PLUGINS_MANIFEST_H_

#include <map>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

struct ManagedPluginRecord {
  std::string project_id;
  std::string project_title;
  std::string version_id;
  std::string version_number;
  std::string filename;  // inside the plugins folder, without ".disabled"
  std::string provider = "modrinth";
  WallTime installed_at = kZeroTime;  // zero for entries the update check adopted
};
void WriteJson(JsonWriter& w, const ManagedPluginRecord& r);

// Project ID -> record, in byte order.
using ManagedPluginManifest = std::map<std::string, ManagedPluginRecord>;

// {"plugins": {project ID: record, ...}}, the form of the file.
void WriteJson(JsonWriter& w, const ManagedPluginManifest& manifest);
// Reads that form; kInvalid when it is not an object with a "plugins"
// object of records.
Result<ManagedPluginManifest> DecodeManagedPluginManifest(const Json& doc);

// The server panel folder, ".cobbleden" in the server folder.
std::string ServerPanelDir(const std::string& server_dir);
std::string ManifestPath(const std::string& server_dir);

// The manifest; empty when the file is missing, unreadable or not JSON.
ManagedPluginManifest LoadManagedPluginManifest(const std::string& server_dir);
// Writes the manifest durably (two-space indentation, final newline),
// creating the server panel folder. On failure the old file stays.
Status SaveManagedPluginManifest(const std::string& server_dir, const ManagedPluginManifest& manifest);
// Drops every entry for one file name (compared by last path element,
// ignoring letter case and a ".disabled" suffix); saves only when
// something was dropped.
Status ForgetManagedPluginByFilename(const std::string& server_dir, std::string_view filename);

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_MANIFEST_H_
