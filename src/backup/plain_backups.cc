#include "backup/plain_backups.h"

#include <cerrno>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

std::string PlainBackupsDir(const std::string& data_dir) { return JoinPath(data_dir, "backups"); }

namespace {

// Only the last path element counts: archives are looked for directly in
// the backups folder, whatever folder parts the name carries.
// `listed_only` also asks for what the list shows: a plain file (not a
// link) whose name ends in ".zip".
Result<std::string> FindArchive(const std::string& data_dir, std::string_view name, bool listed_only) {
  const std::string file = LastElementAnySeparator(name);
  const std::string path = JoinPath(PlainBackupsDir(data_dir), file);
  Result<FileInfo> info = StatPath(path, /*follow=*/!listed_only);
  const bool listed = !listed_only || (EndsWith(ToLower(file), ".zip") && info.ok() && info->is_regular);
  if (file.empty() || file == "." || file == ".." || !listed || !info.ok() || !info->exists || info->is_dir) {
    return NotFoundError(info.ok() ? SysError("stat", path, ENOENT).message() : info.status().message());
  }
  return path;
}

}  // namespace

Result<std::string> PlainBackupPath(const std::string& data_dir, std::string_view name) {
  return FindArchive(data_dir, name, /*listed_only=*/true);
}

Result<std::vector<BackupInfo>> ListPlainBackups(const std::string& data_dir) {
  // The listing holds only plain archive files, the same ones that download
  // and restore find: a link is never followed out of the folder.
  return WithCode(ListBackups(PlainBackupsDir(data_dir)), Code::kInternal);
}

Result<BackupInfo> CreatePlainBackup(const std::string& data_dir, const std::string& server_dir,
                                     std::string_view label, Progress* progress) {
  ArchiveWriteOptions options;
  options.progress = progress;
  return WithCode(CreateBackup(server_dir, PlainBackupsDir(data_dir), Nonempty(std::string(label), "manual"), options),
                  Code::kInternal);
}

Status RestorePlainBackup(const std::string& data_dir, const std::string& server_dir, std::string_view name,
                          Progress* progress) {
  ASSIGN_OR_RETURN(const std::string path, FindArchive(data_dir, name, /*listed_only=*/false));
  // The safety backup's steps show as part of the restore.
  ArchiveWriteOptions safety_options;
  safety_options.progress = progress;
  Result<BackupInfo> safety = CreateBackup(server_dir, PlainBackupsDir(data_dir), "pre-restore", safety_options);
  if (!safety.ok()) {
    return safety.status().WithCode(Code::kInternal).Wrap("could not create the required pre-restore safety backup: ");
  }
  return RestoreBackup(server_dir, path, progress).WithCode(Code::kInternal);
}

std::vector<CleanupNote> CleanUpInterruptedBackups(const std::string& data_dir, const std::string& server_dir) {
  std::vector<CleanupNote> report;
  for (const char* folder : {"backups", "restore-safety", "pro-recovery"}) {
    RemoveLeftoverArchives(JoinPath(data_dir, folder), false, &report);
  }
  // Verified backups live one level down, one folder per server.
  RemoveLeftoverArchives(JoinPath(data_dir, "pro-backups"), /*subfolders=*/true, &report);
  if (!IsBlank(server_dir)) {
    RecoverInterruptedRestore(server_dir, &report);
    RecoverInterruptedRestore(JoinPath(server_dir, "plugins"), &report);
  }
  return report;
}

}  // namespace cobbleden
