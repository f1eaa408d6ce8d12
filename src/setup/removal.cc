#include "setup/removal.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "config/config.h"
#include "setup/ownership.h"

namespace cobbleden {

Config FreshConfig(const Config& old, bool keep_appearance) {
  Config next = DefaultConfig();
  if (keep_appearance) {
    next.panel_name = old.panel_name;
    next.accent = old.accent;
    next.emblem_data_url = old.emblem_data_url;
  }
  return next;
}

bool SamePath(const std::string& a, const std::string& b) {
  return EqualsIgnoreCase(CleanPath(a), CleanPath(b));
}

Status ValidateOwnedDeleteTarget(const std::string& dir, const std::string& data_dir,
                                 const std::string& home) {
  if (IsBlank(dir)) return InternalError("server folder is empty");
  ASSIGN_OR_RETURN(std::string abs, AbsPath(dir));
  if (abs == "/") return InternalError("refusing to delete a filesystem root");
  if (!home.empty()) {
    Result<std::string> h = AbsPath(home);
    if (h.ok() && SamePath(abs, *h)) return InternalError("refusing to delete the user home folder");
  }
  if (!data_dir.empty()) {
    Result<std::string> d = AbsPath(data_dir);
    if (d.ok() && SamePath(abs, *d)) return InternalError("refusing to delete the panel data folder");
  }
  Result<FileInfo> info = StatPath(abs, /*follow=*/false);
  if (!info.ok()) return info.status().WithCode(Code::kInternal);
  if (!info->exists) return InternalError("lstat " + abs + ": no such file or directory");
  if (!info->is_dir || info->is_symlink) return InternalError("server folder is not a normal directory");
  if (!IsPanelOwnedServerDir(abs)) return InternalError("this folder does not have the panel ownership marker");
  return Status::Ok();
}

Status DeleteOwnedServerAndBackups(const std::string& server_dir, const std::string& data_dir,
                                   const std::string& backup_dir, const std::string& home) {
  TRY(ValidateOwnedDeleteTarget(server_dir, data_dir, home));
  Status removed = RemoveAll(server_dir);
  if (!removed.ok()) return removed.Wrap("could not delete Minecraft server folder: ");
  if (!backup_dir.empty()) {
    Status backups = RemoveAll(backup_dir);
    if (!backups.ok()) return backups.Wrap("server files were deleted, but backups could not be deleted: ");
  }
  return Status::Ok();
}

Status DeleteCreatedServer(ConfigStore& config, std::string_view confirm, const std::string& data_dir,
                           const std::string& home) {
  if (Trim(confirm) != kDeleteConfirmation) {
    return InvalidError("confirmation text did not match DELETE MY SERVER");
  }
  const Config old = config.Get();
  if (!old.server_created_by_panel) {
    return ForbiddenError("this server folder is protected because the panel did not record creating it")
        .WithHint("Imported servers and servers created before ownership tracking must be deleted manually. "
                  "Use Forget Current Server if you only want to unlink it from the panel.");
  }
  Status deleted = DeleteOwnedServerAndBackups(old.server_dir, data_dir, JoinPath(data_dir, "backups"), home);
  if (!deleted.ok()) return deleted.WithCode(Code::kInternal);
  Status saved = config.Update([](Config& c) { c = FreshConfig(c, /*keep_appearance=*/true); });
  if (!saved.ok()) {
    return saved.WithCode(Code::kInternal)
        .Wrap("server files were deleted, but the panel configuration could not be reset: ");
  }
  return Status::Ok();
}

Status ForgetServer(ConfigStore& config, bool keep_appearance) {
  return config.Update([keep_appearance](Config& c) { c = FreshConfig(c, keep_appearance); })
      .WithCode(Code::kInternal);
}

}  // namespace cobbleden
