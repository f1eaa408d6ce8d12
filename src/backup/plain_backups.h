// The plain backup view: archives of the whole server folder in the data
// directory's "backups" folder, made and restored only while the game
// server is stopped; and the start-up clean-up of backup work that a killed
// panel left half done.
#ifndef COBBLEDEN_BACKUP_PLAIN_BACKUPS_H_
#define COBBLEDEN_BACKUP_PLAIN_BACKUPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "backup/backups.h"
#include "base/status.h"

namespace cobbleden {

// The data directory's "backups" folder.
std::string PlainBackupsDir(const std::string& data_dir);

// The archives, newest first. Errors are kInternal.
Result<std::vector<BackupInfo>> ListPlainBackups(const std::string& data_dir);
// Archives the server folder under `label` ("manual" when empty). Errors
// are kInternal.
// Progress (may be null) follows the work.
Result<BackupInfo> CreatePlainBackup(const std::string& data_dir, const std::string& server_dir,
                                     std::string_view label, Progress* progress = nullptr);
// Restores the archive `name` (found as PlainBackupPath finds it;
// kNotFound when the list has no such archive) over the server folder, after a
// "pre-restore" safety backup. Failures are kInternal.
Status RestorePlainBackup(const std::string& data_dir, const std::string& server_dir, std::string_view name,
                          Progress* progress = nullptr);

// The path of the archive `name` in the backups folder: only its last path
// element counts, and it must be an archive the list shows, a regular file
// (not a link) whose name ends in ".zip" (kNotFound otherwise).
Result<std::string> PlainBackupPath(const std::string& data_dir, std::string_view name);

// Start-up clean-up of work that a killed panel left half done: temporary
// archives in the data directory's archive folders, and a restore into the
// server folder (or its plugins folder) cut off mid-swap. Returns one line
// for each thing it repaired or could not repair.
std::vector<CleanupNote> CleanUpInterruptedBackups(const std::string& data_dir, const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_PLAIN_BACKUPS_H_
