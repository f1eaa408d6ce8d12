#include "backup/plain_backups.h"

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

std::string PlainBackupsDir(const std::string& data_dir) { return JoinPath(data_dir, "backups"); }

Result<std::string> PlainBackupPath(const std::string& data_dir, std::string_view name) {
  // Only the last path element counts: archives are looked for directly in
  // the backups folder, whatever folder parts the name carries; and only
  // among the archives the list shows.
  return ListedArchivePath(PlainBackupsDir(data_dir), LastElementAnySeparator(name));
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
  ASSIGN_OR_RETURN(const std::string path, PlainBackupPath(data_dir, name));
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
