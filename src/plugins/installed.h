// The game server's plugin JARs: listing, upload, enable/disable and
// delete. Every operation stays inside the plugins folder and the history
// folder: names from the browser are cut to their last path element first.
// Whatever replaces or removes a plugin file first keeps a copy of it in
// ".panel-history/plugins".
#ifndef COBBLEDEN_PLUGINS_INSTALLED_H_
#define COBBLEDEN_PLUGINS_INSTALLED_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

struct PluginInfo {
  std::string name;  // as on disk, with any ".disabled"
  int64_t size = 0;
  WallTime modified = kZeroTime;
  bool disabled = false;
  bool managed = false;
  std::string project_title;   // from the manifest; left out of JSON when empty
  std::string version_number;  // likewise
  std::string provider;        // likewise
  std::string project_id;      // likewise (the catalog's id, for "installed" marks)
};
void WriteJson(JsonWriter& w, const PluginInfo& p);
void WriteJson(JsonWriter& w, const std::vector<PluginInfo>& list);

std::string PluginsDir(const std::string& server_dir);

// The plugin files (".jar" and ".jar.disabled", any letter case) sorted by
// lower-cased name; a missing plugins folder gives an empty list.
Result<std::vector<PluginInfo>> ListPlugins(const std::string& server_dir);

// Copies the file at `path` into the history folder as
// <stamp>__<action>__<file name>; a missing file is not an error.
Status PreservePlugin(const std::string& server_dir, const std::string& path, std::string_view action);
// Copies one file, creating the target's folders; the copy is written
// durably.
Status CopyFile(const std::string& source, const std::string& target);

// Enables (disable false) or disables (disable true) one plugin by
// renaming it. A file that the rename would replace is kept in the history
// folder first.
Status TogglePlugin(const std::string& server_dir, std::string_view name, bool disable);
// Deletes one plugin after keeping a copy, and forgets its manifest entry.
Status DeletePlugin(const std::string& server_dir, std::string_view name);

// Stores an uploaded JAR as it streams in: Begin with the browser's file
// name, Write the content, then Commit. Nothing in the plugins folder or
// the manifest changes until Commit; an upload that is never committed
// leaves no trace. Every failure is kInvalid: an upload that cannot be
// stored fails as the owner's request.
class UploadedPlugin {
 public:
  explicit UploadedPlugin(std::string server_dir);

  // Checks the name (cut to its last element, must end in ".jar") and opens
  // a temporary file beside the target.
  Status Begin(std::string_view browser_filename);
  Status Write(std::string_view data);
  // Keeps a copy of a file the upload replaces, drops the manifest entry
  // for the name, and moves the upload into place.
  Status Commit();

  bool begun() const { return writer_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  Status BeginUpload(std::string_view browser_filename);

  const std::string server_dir_;
  std::string name_;
  std::string target_;
  std::unique_ptr<DurableFileWriter> writer_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_INSTALLED_H_
