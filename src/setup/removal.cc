/*
 * Takes the panel back to its first-run state, either by resetting the configuration alone or by
 * deleting the server folder and its matching archives first. A delete checks the typed
 * confirmation, then the configuration's record of who created the server, then the folder itself.
 * The marker file in the folder both permits the delete and identifies the archives, so the
 * matching has to happen while the folder still exists. Finished steps are not rolled back, and an
 * error that comes after the folder is gone says so in its text.
 */
#include "setup/removal.h"

#include <optional>

#include "backup/archive_file.h"
#include "backup/backups.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "config/config.h"
#include "setup/ownership.h"

namespace cobbleden {

namespace {

// The marker is two short lines; anything much longer is not one.
constexpr uint64_t kMarkerLimit = 4096;

}  // namespace

// Starts from the defaults and copies the kept fields over, so a field added to Config later is
// reset unless it is copied here too.
Config FreshConfig(const Config& old, bool keep_appearance) {
  Config next = DefaultConfig();
  if (keep_appearance) {
    next.panel_name = old.panel_name;
    next.accent = old.accent;
    next.emblem_data_url = old.emblem_data_url;
  }
  return next;
}

// On a file system that tells case apart, "/srv/A" and "/srv/a" are two folders, yet they count as
// one here. For the delete checks this errs towards refusing.
bool SamePath(const std::string& a, const std::string& b) {
  return EqualsIgnoreCase(CleanPath(a), CleanPath(b));
}

Status ValidateOwnedDeleteTarget(const std::string& dir, const std::string& data_dir,
                                 const std::string& home) {
  if (IsBlank(dir)) return InternalError("server folder is empty");
  ASSIGN_OR_RETURN(std::string abs, AbsPath(dir));
  // AbsPath also cleans the path, so a spelling such as "/..//." arrives here as "/".
  if (abs == "/") return InternalError("refusing to delete a filesystem root");
  if (!home.empty()) {
    Result<std::string> h = AbsPath(home);
    if (h.ok() && SamePath(abs, *h)) return InternalError("refusing to delete the user home folder");
  }
  if (!data_dir.empty()) {
    Result<std::string> d = AbsPath(data_dir);
    if (d.ok() && SamePath(abs, *d)) return InternalError("refusing to delete the panel data folder");
  }
  // Looks at the link itself. If it were followed, a link to a marked folder would pass for a
  // normal directory.
  Result<FileInfo> info = StatPath(abs, /*follow=*/false);
  if (!info.ok()) return info.status().WithCode(Code::kInternal);
  // StatPath reports a missing path as a success with exists unset, so it needs its own refusal.
  if (!info->exists) return InternalError("lstat " + abs + ": no such file or directory");
  if (!info->is_dir || info->is_symlink) return InternalError("server folder is not a normal directory");
  if (!IsPanelOwnedServerDir(abs)) return InternalError("this folder does not have the panel ownership marker");
  return Status::Ok();
}

std::vector<std::string> BackupsOfOwnedServer(const std::string& server_dir, const std::string& backup_dir) {
  std::vector<std::string> out;
  if (!IsPanelOwnedServerDir(server_dir)) return out;
  Result<std::string> marker = ReadFileLimited(JoinPath(server_dir, kOwnershipMarkerName), kMarkerLimit);
  // An empty marker would equal any other empty one, so it is not used for matching.
  if (!marker.ok() || marker->empty()) return out;
  Result<std::vector<BackupInfo>> list = ListBackups(backup_dir);
  if (!list.ok()) return out;
  for (const BackupInfo& b : *list) {
    Result<std::optional<std::string>> held =
        ReadArchiveFile(JoinPath(backup_dir, b.name), kOwnershipMarkerName, kMarkerLimit);
    // Three things must hold: the archive could be read, it has the marker entry, and the content
    // is the same to the byte. Two markers whose creation times differ by one second do not match.
    if (held.ok() && *held && **held == *marker) out.push_back(b.name);
  }
  return out;
}

Result<BackupRemoval> DeleteOwnedServerAndBackups(const std::string& server_dir, const std::string& data_dir,
                                                  const std::string& backup_dir, const std::string& home) {
  TRY(ValidateOwnedDeleteTarget(server_dir, data_dir, home));
  // Which archives are this server's can only be told while its marker is
  // still there to compare with.
  BackupRemoval removal;
  if (!backup_dir.empty()) removal.deleted = BackupsOfOwnedServer(server_dir, backup_dir);
  // The folder goes before the archives: if this fails, the backups are still there.
  Status removed = RemoveAll(server_dir);
  if (!removed.ok()) return removed.Wrap("could not delete Minecraft server folder: ");
  if (backup_dir.empty()) return removal;
  for (const std::string& name : removal.deleted) {
    Status gone = RemoveFile(JoinPath(backup_dir, name));
    // Stops at the first archive that cannot be removed, leaving the later ones in place.
    if (!gone.ok()) return gone.Wrap("server files were deleted, but backups could not be deleted: ");
  }
  // Listed afresh after the deletions, so whatever still shows up is what was kept.
  Result<std::vector<BackupInfo>> left = ListBackups(backup_dir);
  if (!left.ok()) return left.status().Wrap("server files were deleted, but backups could not be deleted: ");
  for (const BackupInfo& b : *left) removal.kept.push_back(b.name);
  // The folder goes too when nothing at all is left in it.
  Result<std::vector<DirEntry>> entries = ListDir(backup_dir);
  // ListBackups shows archives, while ListDir also sees other files the owner put there, and one
  // of those is enough to keep the folder. Failing to remove an empty folder does not spoil a
  // finished delete.
  if (entries.ok() && entries->empty()) RemoveFile(backup_dir).IgnoreError();
  return removal;
}

Result<BackupRemoval> DeleteCreatedServer(ConfigStore& config, std::string_view confirm,
                                          const std::string& data_dir, const std::string& home) {
  // Blanks around the words are forgiven; the words themselves must match exactly, including case.
  if (Trim(confirm) != kDeleteConfirmation) {
    return InvalidError("confirmation text did not match DELETE MY SERVER");
  }
  const Config old = config.Get();
  if (!old.server_created_by_panel) {
    return ForbiddenError("this server folder is protected because the panel did not record creating it")
        .WithHint("Imported servers and servers created before ownership tracking must be deleted manually. "
                  "Use Forget Current Server if you only want to unlink it from the panel.");
  }
  Result<BackupRemoval> deleted =
      DeleteOwnedServerAndBackups(old.server_dir, data_dir, JoinPath(data_dir, "backups"), home);
  if (!deleted.ok()) return deleted.status().WithCode(Code::kInternal);
  // The reset comes last, so after a failed delete the configuration still names the server. The
  // appearance is taken from the configuration that Update passes in, not from the copy read
  // before the delete.
  Status saved = config.Update([](Config& c) { c = FreshConfig(c, /*keep_appearance=*/true); });
  if (!saved.ok()) {
    return saved.WithCode(Code::kInternal)
        .Wrap("server files were deleted, but the panel configuration could not be reset: ");
  }
  return deleted;
}

std::string DeletedServerMessage(const BackupRemoval& removal) {
  // The two counts are worded separately, and nothing is said about kept archives when there are
  // none. With n = 0 and k = 0 just the first and the closing sentence remain.
  const size_t n = removal.deleted.size(), k = removal.kept.size();
  std::string text;
  if (n == 0) {
    text = "Minecraft server files were deleted; there were no panel backups of this server.";
  } else if (n == 1) {
    text = "Minecraft server files and this server's panel backup were deleted.";
  } else {
    text = StrFormat("Minecraft server files and this server's %zu panel backups were deleted.", n);
  }
  if (k == 1) text += " 1 other panel backup was kept.";
  if (k > 1) text += StrFormat(" %zu other panel backups were kept.", k);
  return text + " You can create a completely fresh server now.";
}

Status ForgetServer(ConfigStore& config, bool keep_appearance) {
  return config.Update([keep_appearance](Config& c) { c = FreshConfig(c, keep_appearance); })
      .WithCode(Code::kInternal);
}

}  // namespace cobbleden
