/*
 * Finds newer releases for a server's plugins, installs them as one batch and can put the earlier
 * state back. CheckPluginUpdates asks Modrinth without the operation lock, then takes it to adopt
 * recognised JARs into the manifest and store the notices. ApplyPluginUpdates works from those
 * stored notices, checks the batch, takes a snapshot and installs. SnapshotPlugins writes an
 * archive plus "last.json", which holds the folder, the archive name and the manifest;
 * RecoverPlugins reads that file to restore files and manifest together. A notice's
 * seen_version_id ties the check to the apply, so a plugin changed in between is skipped.
 */
#include "automation/plugin_updates.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "backup/backups.h"
#include "backup/zip_reader.h"
#include "base/digest.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "plugins/catalog.h"
#include "plugins/identity.h"
#include "plugins/installed.h"
#include "plugins/manifest.h"

namespace cobbleden {

namespace {

constexpr char kLastSnapshotFile[] = "last.json";
constexpr char kVersionUnknown[] = "the panel does not know this server's exact Minecraft version yet";
constexpr char kVersionHint[] =
    "Start this server once so the panel can detect its version, then check for plugin updates again.";

// Runs fn(0) ... fn(count - 1) on at most `parallel` threads.
void ForEachParallel(size_t count, int parallel, const std::function<void(size_t)>& fn) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The shared counter gives each index to exactly one thread, so fn may write to slot i of a
    // vector without a lock as long as it touches no other slot.
    for (size_t i = next++; i < count; i = next++) fn(i);
  };
  // With 3 items and a limit of 8 this gives 3: two pool threads and the calling thread. A limit
  // below 1 still leaves the caller to do the work.
  const size_t threads = std::min(count, size_t(std::max(parallel, 1)));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; t++) pool.emplace_back(worker);
  worker();
  // Joining before the return lets callers read the results without further synchronisation.
  for (auto& t : pool) t.join();
}

// A path that cannot be examined counts as absent.
bool FilePresent(const std::string& path) {
  Result<FileInfo> info = StatPath(path, false);
  return info.ok() && info->exists && !info->is_dir;
}

// The path of a manifest entry's file in the plugins folder.
std::string EntryFile(const std::string& server_dir, const ManagedPluginRecord& r) {
  return JoinPath(PluginsDir(server_dir), LastElementAnySeparator(r.filename));
}

// An enabled JAR that no manifest entry names, and what Modrinth said of it.
struct Candidate {
  std::string name;
  // Size and time are taken before the file is hashed. The merge compares them again, so a digest
  // is not credited to a file replaced in the meantime.
  uint64_t size = 0;
  WallTime modified = kZeroTime;
  std::optional<ModrinthVersion> version;  // set when Modrinth knows the digest
};

// The newest stable release of one project, or why there is none.
struct Lookup {
  // When this is empty, error carries the reason, which ends up in the notice.
  std::optional<ModrinthVersion> release;
  std::string error;
};

std::vector<Candidate> UnmanagedJars(const std::string& server_dir, const ManagedPluginManifest& manifest) {
  std::set<std::string> managed_names;
  for (const auto& [id, r] : manifest) managed_names.insert(r.filename);
  std::vector<Candidate> out;
  // A plugins folder that cannot be read counts as empty.
  Result<std::vector<DirEntry>> entries = ListDir(PluginsDir(server_dir));
  if (!entries.ok()) return out;
  for (const DirEntry& e : *entries) {
    // The extension is matched in any letter case, but the name is compared with the manifest
    // exactly.
    if (!EndsWith(ToLower(e.name), ".jar") || managed_names.count(e.name)) continue;
    Result<FileInfo> info = StatPath(JoinPath(PluginsDir(server_dir), e.name), false);
    if (!info.ok() || !info->is_regular) continue;
    out.push_back(Candidate{e.name, info->size, info->modified, std::nullopt});
  }
  return out;
}

// Storing the folder lets RecoverPlugins refuse a snapshot of another server, and storing the
// manifest lets it bring back records that match the archived files.
Status SaveLastSnapshot(const std::string& dir, const std::string& root, const std::string& backup,
                        const ManagedPluginManifest& manifest) {
  JsonWriter w;
  w.BeginObject().Field("root", root).Field("backup", backup).Key("manifest");
  WriteJson(w, manifest);
  w.EndObject();
  return WriteFileDurably(JoinPath(dir, kLastSnapshotFile), std::move(w).str(), 0600);
}

// The archive "last.json" names, or "" when there is none or it is damaged.
std::string LastSnapshotArchive(const std::string& dir) {
  Result<std::string> text = ReadFile(JoinPath(dir, kLastSnapshotFile));
  if (!text.ok()) return "";
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok() || !doc->is_object()) return "";
  auto it = doc->find("backup");
  return it != doc->end() && it->is_string() ? it->get<std::string>() : "";
}

// Keeps the newest kKeptRecoverySnapshots archives and the one "last.json"
// names. A failure to remove one is left for the next time.
void PruneRecoveryFolder(const std::string& dir) {
  Result<std::vector<BackupInfo>> archives = ListBackups(dir);
  if (!archives.ok()) return;
  const std::string last = LastSnapshotArchive(dir);
  for (size_t i = kKeptRecoverySnapshots; i < archives->size(); i++) {
    const std::string& name = (*archives)[i].name;
    // The archive in "last.json" can be older than the kept ones, because rollbacks put their own
    // archives into the same folder. Removing it would leave RecoverPlugins with nothing to
    // restore.
    if (name != last) RemoveFile(JoinPath(dir, name)).IgnoreError();
  }
}

// Both folders are created first, so a server without a plugins folder gets an empty one and can
// still be archived. "last.json" is not touched here, so an archive made by this function alone
// does not become the one to restore.
Result<BackupInfo> ArchivePlugins(const std::string& data_dir, const std::string& server_dir,
                                  std::string_view label) {
  const std::string dir = RecoveryDir(data_dir);
  TRY(MakeDirs(dir, 0700));
  TRY(MakeDirs(PluginsDir(server_dir), 0755));
  return CreateBackup(PluginsDir(server_dir), dir, label);
}

Status Invalid(const Status& s) { return s.WithCode(Code::kInvalid); }

}  // namespace

std::string RecoveryDir(const std::string& data_dir) { return JoinPath(data_dir, "pro-recovery"); }

// Works in two stages: slow reading and look-ups against a copy of the configuration and manifest,
// then a short merge under the lock that reads both again. The caller must not already hold
// operation_lock unless its type allows locking twice.
Result<std::vector<UpdateNotice>> CheckPluginUpdates(const PluginUpdateHost& host, OperationLock& operation_lock) {
  // Everything up to the merge runs without the operation lock: it reads
  // files and asks Modrinth, and changes nothing.
  const Config cfg = host.config();
  const std::string server_dir = cfg.server_dir;
  if (IsBlank(server_dir)) return ConflictError("finish server setup before checking for plugin updates");
  // Releases are looked up for one exact Minecraft version, so without it there is nothing to
  // compare with.
  const std::string version = DetectServerIdentity(cfg).version;
  if (version.empty()) return ConflictError(kVersionUnknown).WithHint(kVersionHint);
  const ModrinthClient modrinth(host.services);

  const ManagedPluginManifest seen = LoadManagedPluginManifest(server_dir);
  std::vector<Candidate> candidates = UnmanagedJars(server_dir, seen);
  ForEachParallel(candidates.size(), kMaxParallelLookups, [&](size_t i) {
    Candidate& c = candidates[i];
    Result<std::string> digest = HexDigestOfFile(DigestAlgorithm::kSha512, JoinPath(PluginsDir(server_dir), c.name));
    if (!digest.ok()) return;  // an unreadable file is skipped
    Result<Json> doc = modrinth.GetJson(modrinth.api() + "/version_file/" + *digest + "?algorithm=sha512");
    if (!doc.ok()) return;  // unknown to Modrinth, or the look-up failed: skipped
    Result<ModrinthVersion> v = ReadModrinthVersion(*doc);
    // A release without a project ID cannot be adopted, as the manifest is keyed by project.
    if (v.ok() && !v->project_id.empty()) c.version = std::move(v).value();
  });

  // Every project that may get a notice: the present managed plugins and
  // the recognised JARs.
  std::set<std::string> projects;
  for (const auto& [id, r] : seen) {
    if (FilePresent(EntryFile(server_dir, r))) projects.insert(id);
  }
  for (const auto& c : candidates) {
    if (c.version) projects.insert(c.version->project_id);
  }
  // The vector gives the projects the indices the workers need. lookups is sized beforehand and
  // not resized afterwards, so the pointers in by_project stay valid.
  const std::vector<std::string> ids(projects.begin(), projects.end());
  std::vector<Lookup> lookups(ids.size());
  ForEachParallel(ids.size(), kMaxParallelLookups, [&](size_t i) {
    Result<std::vector<ModrinthVersion>> versions = modrinth.CompatiblePaperVersions(ids[i], version);
    Result<ModrinthVersion> chosen =
        versions.ok() ? ChooseStablePaperVersion(*versions) : Result<ModrinthVersion>(versions.status());
    if (chosen.ok()) {
      lookups[i].release = std::move(chosen).value();
    } else {
      lookups[i].error = chosen.status().message();
    }
  });
  std::map<std::string, const Lookup*> by_project;
  for (size_t i = 0; i < ids.size(); i++) by_project[ids[i]] = &lookups[i];

  std::vector<UpdateNotice> notices;
  {
    std::lock_guard lock(operation_lock);
    // The configuration may have changed while Modrinth was being asked; merging then would store
    // notices for a folder that is no longer the server's.
    if (host.config().server_dir != server_dir) {
      return ConflictError("the server folder changed during the update check; check again");
    }
    // Loaded again instead of reusing seen: saving the older copy would undo installs or removals
    // made during the look-ups.
    ManagedPluginManifest manifest = LoadManagedPluginManifest(server_dir);
    // Adoption, in file name order. A JAR changed since it was hashed, or
    // one that is now named by the manifest, is left for the next check.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
    for (const Candidate& c : candidates) {
      if (!c.version) continue;
      const std::string path = JoinPath(PluginsDir(server_dir), c.name);
      Result<FileInfo> now = StatPath(path, false);
      if (!now.ok() || !now->is_regular || now->size != c.size || now->modified != c.modified) continue;
      bool named = false;
      for (const auto& [id, r] : manifest) named = named || r.filename == c.name;
      if (named) continue;
      // A project managed through another file that is present keeps that
      // file: a second copy is not adopted (the two would take turns).
      const std::string& project = c.version->project_id;
      // This also settles two unmanaged copies of one project. With a.jar and b.jar, a.jar is
      // adopted first, and b.jar then finds the project taken. If the recorded file is gone, the
      // entry is replaced by the new JAR.
      if (auto it = manifest.find(project); it != manifest.end() && FilePresent(EntryFile(server_dir, it->second))) {
        continue;
      }
      ManagedPluginRecord r;
      r.project_id = project;
      r.project_title = c.name;
      r.version_id = c.version->id;
      r.version_number = c.version->version_number;
      r.filename = c.name;
      r.provider = "modrinth";
      r.installed_at = kZeroTime;
      manifest[project] = std::move(r);
    }
    // A failure to save costs only the adoptions; they come again next time.
    SaveManagedPluginManifest(server_dir, manifest).IgnoreError();

    for (const auto& [id, r] : manifest) {
      if (!FilePresent(EntryFile(server_dir, r))) continue;
      UpdateNotice n;
      n.project = id;
      n.title = r.project_title;
      n.current = r.version_number;
      // ApplyPluginUpdates compares this with the manifest and skips the update if another release
      // has been installed since.
      n.seen_version_id = r.version_id;
      auto found = by_project.find(id);
      // Happens when a project entered the manifest, or its file came back, after the list of
      // projects to look up was made.
      if (found == by_project.end()) {
        n.error = "this plugin changed while the check ran; check again";
      } else if (!found->second->release) {
        n.error = found->second->error;
      } else {
        n.latest = found->second->release->version_number;
        // Release IDs are compared, not version numbers, so two releases that share a number are
        // still told apart.
        n.available = found->second->release->id != r.version_id;
      }
      notices.push_back(std::move(n));
    }
    // Stored while the lock is held, and together with the folder, so that UpdatesFor can be asked
    // for the list of one particular server.
    host.automation->StoreUpdates(notices, host.automation->now(), server_dir);
  }
  return notices;
}

// Filters the stored notices, checks the whole batch, takes one snapshot and then installs in list
// order. Any failed install undoes the entire batch, so the caller gets either a complete report
// or an error.
Result<PluginApplyReport> ApplyPluginUpdates(const PluginUpdateHost& host, const AutomationSettings& settings) {
  if (host.running()) return InvalidError("stop server before updating");
  const Config cfg = host.config();
  const std::string server_dir = cfg.server_dir;
  if (IsBlank(server_dir)) return InvalidError("finish server setup before updating plugins");
  // A list made for another server folder is dropped, never applied here.
  const std::vector<UpdateNotice> list =
      host.automation->UpdatesFor(server_dir).value_or(std::vector<UpdateNotice>{});
  ManagedPluginManifest manifest = LoadManagedPluginManifest(server_dir);

  PluginApplyReport report;
  std::vector<UpdateNotice> batch;
  for (const UpdateNotice& n : list) {
    if (!n.available) continue;
    // An entry whose value is false does not exclude the project.
    if (auto ex = settings.excluded.find(n.project); ex != settings.excluded.end() && ex->second) continue;
    // Only what the check saw: the project still managed, its file still
    // present, the same release still installed.
    auto entry = manifest.find(n.project);
    if (entry == manifest.end() || !FilePresent(EntryFile(server_dir, entry->second)) ||
        entry->second.version_id != n.seen_version_id) {
      report.skipped_stale++;
      continue;
    }
    batch.push_back(n);
  }
  // Leaves before any look-up or snapshot; the report can still carry a count of stale notices.
  if (batch.empty()) return report;

  const std::string version = DetectServerIdentity(cfg).version;
  if (version.empty()) return InvalidError(kVersionUnknown);
  const ModrinthClient modrinth(host.services);

  // Pre-flight: every required dependency must be managed, present and, when
  // the release names one, at the named release. Nothing changes before it
  // passes.
  for (const UpdateNotice& n : batch) {
    // The releases are fetched again because the notice holds no dependency data, and newer ones
    // may have appeared since the check.
    ASSIGN_OR_RETURN(std::vector<ModrinthVersion> versions,
                     WithCode(modrinth.CompatiblePaperVersions(n.project, version), Code::kInvalid));
    ASSIGN_OR_RETURN(ModrinthVersion chosen, WithCode(ChooseStablePaperVersion(versions), Code::kInvalid));
    for (const ModrinthDependency& d : chosen.dependencies) {
      if (d.dependency_type != "required") continue;
      const char* title = n.title.c_str();
      // Without a project ID the dependency cannot be looked up in the manifest, so it is left to
      // the owner.
      if (!d.project_id || d.project_id->empty()) {
        return InvalidError(StrFormat("%s has a dependency requiring manual review", title));
      }
      auto dep = manifest.find(*d.project_id);
      if (dep == manifest.end()) {
        return InvalidError(
            StrFormat("%s requires missing dependency %s; install it manually first", title, d.project_id->c_str()));
      }
      if (!FilePresent(EntryFile(server_dir, dep->second))) {
        return InvalidError(StrFormat("%s requires a disabled or missing dependency", title));
      }
      // Compared with what is installed now, not with what the batch would bring. If one plugin
      // names release 2 of another that is still at release 1, the batch is refused even when it
      // would also update the other.
      if (d.version_id && !d.version_id->empty() && *d.version_id != dep->second.version_id) {
        return InvalidError(StrFormat("%s requires a specific dependency release; review manually", title));
      }
    }
  }

  // Has to come after the checks and before the first install: a refused batch makes no archive,
  // and a failed snapshot stops the work while the plugins are still unchanged.
  TRY(SnapshotPlugins(host));
  for (const UpdateNotice& n : batch) {
    Result<CatalogInstall> installed = modrinth.InstallCatalogPlugin(server_dir, n.project, n.title, version);
    if (installed.ok()) {
      report.applied.push_back(n.title);
      continue;
    }
    // The installs changed plugin files only: the data folders stay.
    Status recovered = RecoverPlugins(host).status();
    if (!recovered.ok()) {
      return InvalidError(StrFormat("%s failed: %s; recovery failed: %s", n.title.c_str(),
                                    installed.status().message().c_str(), recovered.message().c_str()));
    }
    return InvalidError(
        StrFormat("%s: %s (plugin batch restored)", n.title.c_str(), installed.status().message().c_str()));
  }
  return report;
}

// The archive is written before "last.json" names it, so if archiving fails the previous snapshot
// remains the one to restore. Pruning comes last because it reads "last.json" to learn which
// archive to spare.
Status SnapshotPlugins(const PluginUpdateHost& host) {
  const std::string server_dir = host.config().server_dir;
  ASSIGN_OR_RETURN(BackupInfo archive, WithCode(ArchivePlugins(host.data_dir, server_dir, "before-update"), Code::kInvalid));
  const std::string dir = RecoveryDir(host.data_dir);
  TRY(Invalid(SaveLastSnapshot(dir, server_dir, archive.name, LoadManagedPluginManifest(server_dir))));
  PruneRecoveryFolder(dir);
  return Status::Ok();
}

namespace {

// The folders directly in the plugins folder, now and in the snapshot: the
// plugins' data folders. A link in the plugins folder counts as one too.
Result<std::vector<std::string>> DataFolders(const std::string& plugins_dir, const std::string& archive) {
  std::set<std::string> names;
  Result<std::vector<DirEntry>> entries = ListDir(plugins_dir);
  // A missing plugins folder is accepted, since the archive can still supply names; any other read
  // error stops the rollback before it changes something.
  if (!entries.ok() && entries.status().code() != Code::kNotFound) return entries.status();
  if (entries.ok()) {
    for (const DirEntry& e : *entries) {
      if (e.is_dir || e.is_symlink) names.insert(e.name);
    }
  }
  ASSIGN_OR_RETURN(std::unique_ptr<ZipReader> reader, ZipReader::Open(archive));
  for (const ZipEntryInfo& e : reader->entries()) {
    std::string name = e.name;
    // Entry names may use either separator, so both are brought to one form before the first part
    // is cut off.
    std::replace(name.begin(), name.end(), '\\', '/');
    const size_t slash = name.find('/');
    // "Shop/config.yml" yields "Shop" even when the archive has no entry for the folder itself,
    // while a file at the top level such as "shop.jar" yields nothing.
    if (slash != std::string::npos && slash > 0) names.insert(name.substr(0, slash));
    else if (e.is_dir && !name.empty()) names.insert(name);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

std::string RollbackTaskLine(const PluginRollback& rollback) {
  if (rollback.data_rolled_back) return std::string(kUpdatesRolledBackTask) + " (plugin data folders rolled back too)";
  if (rollback.kept_data_folders.empty()) return std::string(kUpdatesRolledBackTask);
  return std::string(kUpdatesRolledBackTask) + " (plugin data folders kept as they were: " +
         Join(rollback.kept_data_folders, ", ") + ")";
}

// Reads and checks the whole snapshot record before touching the plugins folder. It then archives
// the present state, restores the files and finally writes the manifest.
Result<PluginRollback> RecoverPlugins(const PluginUpdateHost& host, bool roll_back_data) {
  const std::string dir = RecoveryDir(host.data_dir);
  Result<std::string> text = ReadFile(JoinPath(dir, kLastSnapshotFile));
  if (!text.ok()) return InvalidError("no update recovery snapshot found");
  ASSIGN_OR_RETURN(Json doc, WithCode(ParseJson(*text), Code::kInvalid));
  std::string root, backup;
  Json manifest_doc;
  JsonFieldReader r(doc, "recoverySnapshot");
  r.Read("root", root);
  r.Read("backup", backup);
  r.Read("manifest", manifest_doc);
  TRY(Invalid(r.status()));
  ASSIGN_OR_RETURN(ManagedPluginManifest manifest,
                   WithCode(DecodeManagedPluginManifest(manifest_doc), Code::kInvalid));

  const std::string server_dir = host.config().server_dir;
  // The archive must be a bare file name, because it is joined to the recovery folder and a name
  // with directories or ".." would lead out of it. The recorded folder must equal the current one,
  // or another server's plugins would be written here.
  if (IsBlank(root) || root != server_dir || backup.empty() || LastElementAnySeparator(backup) != backup ||
      backup == "." || backup == "..") {
    return InvalidError("snapshot does not belong to this server");
  }
  const std::string plugins_dir = PluginsDir(server_dir);
  const std::string archive = JoinPath(dir, backup);
  PluginRollback rollback;
  rollback.data_rolled_back = roll_back_data;
  // The host's own list is kept in both modes; the data folders are added to it only when their
  // data is to stay.
  std::vector<std::string> keeps = host.rollback_keeps;
  if (!roll_back_data) {
    ASSIGN_OR_RETURN(std::vector<std::string> folders, WithCode(DataFolders(plugins_dir, archive), Code::kInvalid));
    for (const std::string& name : folders) {
      // A name the host already keeps is not listed again, so kept_data_folders reports just the
      // folders added here.
      if (std::find(keeps.begin(), keeps.end(), name) != keeps.end()) continue;
      keeps.push_back(name);
      rollback.kept_data_folders.push_back(name);
    }
  }
  // Archives the state about to be replaced. "last.json" still names the earlier snapshot, so a
  // restore that fails partway can be run again from the same archive.
  TRY(Invalid(ArchivePlugins(host.data_dir, server_dir, "before-rollback").status()));
  TRY(Invalid(RestoreBackupKeeping(plugins_dir, archive, keeps)));
  // Written after the files, so a failed restore does not leave a manifest describing releases
  // that were not put back.
  TRY(Invalid(SaveManagedPluginManifest(server_dir, manifest)));
  PruneRecoveryFolder(dir);
  return rollback;
}

}  // namespace cobbleden
