/*
 * Keeps the record of catalog installs as a JSON file and converts it to and from a map in memory.
 * There is no cached state: each load reads the file afresh, and a change means loading, editing
 * and saving the whole map. Such a sequence must not overlap with another writer, or the later
 * save would discard the earlier one's change.
 */
#include "plugins/manifest.h"

#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

// The lower-cased last element without a trailing ".disabled".
std::string PluginKey(std::string_view filename) {
  std::string key = ToLower(LastElementAnySeparator(filename));
  // Enabled and disabled forms share one key: "Foo.jar.disabled" and "foo.jar" both become
  // "foo.jar".
  if (EndsWith(key, ".disabled")) key.resize(key.size() - 9);
  return key;
}

}  // namespace

void WriteJson(JsonWriter& w, const ManagedPluginRecord& r) {
  w.BeginObject();
  w.Field("projectId", r.project_id);
  w.Field("projectTitle", r.project_title);
  w.Field("versionId", r.version_id);
  w.Field("versionNumber", r.version_number);
  w.Field("filename", r.filename);
  w.Field("provider", r.provider);
  w.Field("installedAt", FormatRFC3339(r.installed_at));
  w.EndObject();
}

std::string ServerPanelDir(const std::string& server_dir) { return JoinPath(server_dir, ".cobbleden"); }
std::string ManifestPath(const std::string& server_dir) { return JoinPath(ServerPanelDir(server_dir), "plugins.json"); }

void WriteJson(JsonWriter& w, const ManagedPluginManifest& manifest) {
  w.BeginObject().Key("plugins").BeginObject();
  for (const auto& [id, record] : manifest) {
    w.Key(id);
    WriteJson(w, record);
  }
  w.EndObject().EndObject();
}

Result<ManagedPluginManifest> DecodeManagedPluginManifest(const Json& doc) {
  if (!doc.is_object()) return InvalidError("managed plugin manifest is not a JSON object");
  auto plugins = doc.find("plugins");
  if (plugins == doc.end() || !plugins->is_object()) {
    return InvalidError("managed plugin manifest has no \"plugins\" object");
  }
  ManagedPluginManifest out;
  for (const auto& [id, value] : plugins->items()) {
    ManagedPluginRecord r;
    // A new record starts with "modrinth" as its provider; clearing it makes an entry without that
    // field read back as empty.
    r.provider.clear();
    JsonFieldReader reader(value, "managedPluginRecord");
    reader.Read("projectId", r.project_id);
    reader.Read("projectTitle", r.project_title);
    reader.Read("versionId", r.version_id);
    reader.Read("versionNumber", r.version_number);
    reader.Read("filename", r.filename);
    reader.Read("provider", r.provider);
    std::string installed;
    reader.Read("installedAt", installed);
    // A missing or unparsable time is no error and leaves installed_at at zero.
    if (auto t = ParseRFC3339(installed)) r.installed_at = *t;
    // One unreadable record fails the whole decode, so no partial manifest is returned.
    TRY(reader.status());
    // The key comes from the JSON object, not from the record's own projectId; the two are not
    // compared.
    out[id] = std::move(r);
  }
  return out;
}

ManagedPluginManifest LoadManagedPluginManifest(const std::string& server_dir) {
  Result<std::string> text = ReadFile(ManifestPath(server_dir));
  if (!text.ok()) return {};
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok()) return {};
  // JSON of the wrong shape also gives an empty manifest, so callers cannot tell it from a missing
  // file.
  return DecodeManagedPluginManifest(*doc).value_or({});
}

Status SaveManagedPluginManifest(const std::string& server_dir, const ManagedPluginManifest& manifest) {
  TRY(MakeDirs(ServerPanelDir(server_dir), 0755));
  JsonWriter w(2);
  WriteJson(w, manifest);
  return WriteFileDurably(ManifestPath(server_dir), std::move(w).str() + "\n", 0644, ".tmp");
}

Status ForgetManagedPluginByFilename(const std::string& server_dir, std::string_view filename) {
  const std::string wanted = PluginKey(filename);
  ManagedPluginManifest manifest = LoadManagedPluginManifest(server_dir);
  bool dropped = false;
  for (auto it = manifest.begin(); it != manifest.end();) {
    // Several projects may list the same file name, so the loop goes on after a match. erase
    // returns the next entry, which is why only the other branch advances.
    if (ToLower(LastElementAnySeparator(it->second.filename)) == wanted) {
      it = manifest.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  if (!dropped) return Status::Ok();
  return SaveManagedPluginManifest(server_dir, manifest);
}

}  // namespace cobbleden
