/*
 * Lists, switches, deletes and receives plugin files, keeping the folder, the history copies and
 * the manifest in step. Toggling and deleting reduce the given name to a checked last element
 * before building a path, and so does an upload. Operations that overwrite or remove a file call
 * PreservePlugin first and stop if that copy fails, so the order of steps matters. An upload runs
 * through Begin, Write and Commit, which share one writer and one target path.
 */
#include "plugins/installed.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "base/dir_list.h"
#include "base/path_text.h"
#include "base/strings.h"
#include "files/server_files.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "plugins/manifest.h"

namespace cobbleden {

namespace {

// A plugin's file name as it arrives from the browser: no control
// character, and one the host can hold (no device name on Windows).
bool UsablePluginName(std::string_view name) {
  // "." and ".." have no separator to cut at, yet they name folders, so they are refused by hand.
  return !name.empty() && name != "." && name != ".." && !HasControlCharacter(name) &&
         platform::HostAllowsName(name);
}

// The name cut to its last path element, or an error when nothing usable
// is left.
Result<std::string> PluginName(std::string_view name) {
  // Cutting comes before checking, so "../../Foo.jar" is accepted as plain "Foo.jar", while a name
  // that ends up empty is refused.
  std::string cut = LastElementAnySeparator(name);
  if (!UsablePluginName(cut)) return InvalidError("invalid plugin name");
  return cut;
}

bool IsPluginFileName(std::string_view name) {
  // "Foo.JAR" and "Foo.jar.disabled" count as plugins, but "Foo.disabled" does not.
  const std::string lower = ToLower(name);
  return EndsWith(lower, ".jar") || EndsWith(lower, ".jar.disabled");
}

}  // namespace

void WriteJson(JsonWriter& w, const PluginInfo& p) {
  w.BeginObject();
  w.Field("name", p.name);
  w.Field("size", static_cast<long long>(p.size));
  w.Field("modified", FormatRFC3339(p.modified));
  w.Field("disabled", p.disabled);
  w.Field("managed", p.managed);
  if (!p.project_title.empty()) w.Field("projectTitle", p.project_title);
  if (!p.version_number.empty()) w.Field("versionNumber", p.version_number);
  if (!p.provider.empty()) w.Field("provider", p.provider);
  if (!p.project_id.empty()) w.Field("projectId", p.project_id);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const std::vector<PluginInfo>& list) {
  w.BeginArray();
  for (const auto& p : list) WriteJson(w, p);
  w.EndArray();
}

std::string PluginsDir(const std::string& server_dir) { return JoinPath(server_dir, "plugins"); }

Result<std::vector<PluginInfo>> ListPlugins(const std::string& server_dir) {
  std::vector<PluginInfo> out;
  const std::string dir = PluginsDir(server_dir);
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) {
    // Only a missing folder means no plugins; any other listing failure goes to the caller.
    if (entries.status().code() == Code::kNotFound) return out;
    return entries.status();
  }

  // The manifest is keyed by project, so it is turned round here to look records up by lower-cased
  // file name. If two records share a file name, the one with the later project ID in byte order
  // wins.
  std::map<std::string, ManagedPluginRecord> by_file;
  for (const auto& [id, record] : LoadManagedPluginManifest(server_dir)) by_file[ToLower(record.filename)] = record;

  for (const DirEntry& entry : *entries) {
    const std::string& n = entry.name;
    if (!IsPluginFileName(n)) continue;
    Result<FileInfo> info = StatPath(JoinPath(dir, n), /*follow=*/false);
    // An entry that cannot be examined, or has gone since ListDir ran, is left out instead of
    // failing the whole list.
    if (!info.ok() || !info->exists || info->is_dir) continue;
    PluginInfo p;
    p.name = n;
    p.size = int64_t(info->size);
    p.modified = info->modified;
    std::string key = ToLower(n);
    p.disabled = EndsWith(key, ".disabled");
    // Records hold the name without the suffix, whose length is 9: "foo.jar.disabled" has 16
    // characters and is cut to "foo.jar".
    if (p.disabled) key.resize(key.size() - 9);
    if (auto it = by_file.find(key); it != by_file.end()) {
      p.managed = true;
      p.project_title = it->second.project_title;
      p.version_number = it->second.version_number;
      p.provider = it->second.provider;
      p.project_id = it->second.project_id;
    }
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const PluginInfo& a, const PluginInfo& b) { return ToLower(a.name) < ToLower(b.name); });
  return out;
}

Status CopyFile(const std::string& source, const std::string& target) {
  Result<int> opened = platform::OpenFile(source, platform::OpenMode::kRead);
  if (!opened.ok()) return InternalError(opened.status().message());
  const int fd = *opened;
  Status s = MakeDirs(DirName(target), 0755);
  DurableFileWriter out(target, 0666, ".tmp");
  if (s.ok()) s = out.Open();
  std::vector<char> buf(1 << 16);
  while (s.ok()) {
    Result<size_t> n = platform::ReadSome(fd, source, buf.data(), buf.size());
    if (!n.ok()) {
      s = n.status();
      break;
    }
    if (*n == 0) break;
    s = out.Write(std::string_view(buf.data(), *n));
  }
  // The source is closed on every path out of the loop before the status is checked. A failed read
  // or write then returns at TRY without reaching Commit, so a partial copy never becomes the
  // target.
  platform::CloseFile(fd, source).IgnoreError();
  TRY(s);
  return out.Commit();
}

Status PreservePlugin(const std::string& server_dir, const std::string& path, std::string_view action) {
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path));
  // Having nothing to keep counts as success, which lets UploadedPlugin::Commit call this for a
  // new plugin as well as for a replacement.
  if (!info.exists) return Status::Ok();
  const std::string copy = JoinPath(JoinPath(JoinPath(server_dir, ".panel-history"), "plugins"),
                                    HistoryStamp(Now()) + "__" + std::string(action) + "__" + BaseName(path));
  return CopyFile(path, copy);
}

Status TogglePlugin(const std::string& server_dir, std::string_view name_in, bool disable) {
  ASSIGN_OR_RETURN(std::string name, PluginName(name_in));
  const std::string path = JoinPath(PluginsDir(server_dir), name);
  // The suffix is tested in lower case but cut from the original path, so "Foo.JAR.Disabled" is
  // enabled as "Foo.JAR". A plugin already in the wanted state is a success with no rename.
  const bool is_disabled = EndsWith(ToLower(name), ".disabled");
  std::string to;
  if (disable && !is_disabled) {
    to = path + ".disabled";
  } else if (!disable && is_disabled) {
    to = path.substr(0, path.size() - 9);
  } else {
    return Status::Ok();
  }
  // The rename would replace a file of the new name: keep it first.
  Result<FileInfo> there = StatPath(to, false);
  if (there.ok() && there->exists && !there->is_dir) TRY(PreservePlugin(server_dir, to, "replaced"));
  return RenamePath(path, to);
}

Status DeletePlugin(const std::string& server_dir, std::string_view name_in) {
  ASSIGN_OR_RETURN(std::string name, PluginName(name_in));
  const std::string path = JoinPath(PluginsDir(server_dir), name);
  TRY(PreservePlugin(server_dir, path, "deleted"));
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path, false));
  // PreservePlugin accepts a missing file silently, so this check is what reports a plugin that is
  // not there.
  if (!info.exists) return SysError("remove", path, ENOENT);
  TRY(RemoveFile(path));
  // Forgetting comes last: if the removal fails, the file is still present and so is its manifest
  // entry.
  return ForgetManagedPluginByFilename(server_dir, name);
}

UploadedPlugin::UploadedPlugin(std::string server_dir) : server_dir_(std::move(server_dir)) {}

Status UploadedPlugin::Begin(std::string_view browser_filename) {
  // The steps of BeginUpload return early with codes of their own; wrapping the whole call
  // converts them in one place.
  return BeginUpload(browser_filename).WithCode(Code::kInvalid);
}

Status UploadedPlugin::BeginUpload(std::string_view browser_filename) {
  name_ = LastElementAnySeparator(browser_filename);
  // Unlike listing, this refuses "Foo.jar.disabled", so an uploaded plugin always arrives enabled.
  if (!EndsWith(ToLower(name_), ".jar")) return InvalidError("plugin upload must be a .jar file");
  if (!UsablePluginName(name_)) return InvalidError("invalid plugin name");
  const std::string dir = PluginsDir(server_dir_);
  TRY(MakeDirs(dir, 0755));
  target_ = JoinPath(dir, name_);
  writer_ = std::make_unique<DurableFileWriter>(target_, 0666, ".panel-upload");
  return writer_->Open();
}

// Begin must have succeeded before this or Commit is called, because writer_ is null until
// BeginUpload creates it.
Status UploadedPlugin::Write(std::string_view data) { return writer_->Write(data).WithCode(Code::kInvalid); }

Status UploadedPlugin::Commit() {
  // The old file has to be copied before writer_->Commit puts the upload in its place. If the copy
  // fails, the function returns with the manifest and the old file unchanged.
  TRY(PreservePlugin(server_dir_, target_, "replaced").WithCode(Code::kInvalid));
  // A manually uploaded file is no longer a catalog-managed plugin.
  TRY(ForgetManagedPluginByFilename(server_dir_, name_).WithCode(Code::kInvalid));
  return writer_->Commit().WithCode(Code::kInvalid);
}

}  // namespace cobbleden
