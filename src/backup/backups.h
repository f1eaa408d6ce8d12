// Backup archives of a whole folder tree (normally the server folder): one
// standard ZIP per backup, named for its creation time and label, written
// durably and restored all-or-nothing. Plugin snapshots and verified
// backups reuse these operations with their own folders and labels.
#ifndef COBBLEDEN_BACKUP_BACKUPS_H_
#define COBBLEDEN_BACKUP_BACKUPS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive_writer.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

struct BackupInfo {
  std::string name;  // file name, no folder
  int64_t size = 0;
  WallTime modified = kZeroTime;
};
void WriteJson(JsonWriter& w, const BackupInfo& b);
void WriteJson(JsonWriter& w, const std::vector<BackupInfo>& list);

// The label as it appears in a file name: every character other than ASCII
// letters, digits, "-" and "_" becomes one "-"; empty becomes "manual".
std::string BackupLabel(std::string_view label);
// YYYYMMDD-hhmmss.nnnnnnnnn-<label>.zip in local time.
std::string BackupFileName(WallTime t, std::string_view label);

// Archives every regular file under `source` (links are neither followed
// nor stored, folders get no entries, and nothing inside `dest_dir` is
// archived when it lies inside the source) into a new archive in
// `dest_dir`. The archive is written under a temporary name and appears
// under its real name only once complete and flushed to disk. With
// options.progress set, the steps are named and the bytes archived counted.
Result<BackupInfo> CreateBackup(const std::string& source, const std::string& dest_dir,
                                std::string_view label, const ArchiveWriteOptions& options = {});

// The ".zip" files of a folder, newest first; a missing folder is empty.
// Only regular files are listed: links, folders and special files are not.
Result<std::vector<BackupInfo>> ListBackups(const std::string& dir);

// The path of the archive `name` in `dir`, when the listing of `dir` shows
// it: `name` is a bare file name (no folder part, not "." or ".."), ends in
// ".zip" in any letter case, and names a regular file there (examined
// without following links). Every route that reads, restores or serves an
// archive by name looks it up here, so none reaches further than the list.
// kNotFound otherwise, with the text "stat <path>: no such file or
// directory".
Result<std::string> ListedArchivePath(const std::string& dir, std::string_view name);

// Replaces the whole content of `target` with the archive's content. Every
// entry name is checked before anything is touched; the archive is
// extracted into a staging folder beside the target and checked entry by
// entry, and only then swapped in. A failed restore leaves the target as it
// was. Extraction never creates links and drops setuid, setgid and sticky
// bits. When the archive's own folder lies inside the target, that folder
// is carried over unchanged. An archive whose files, at their declared
// sizes, would not fit on the target's file system is refused (kConflict)
// before anything is written.
//
// RestoreBackupKeeping: `keep_current` names entries directly inside the target that the restore
// leaves as they are: the archive's entries under those names are skipped,
// and what the target holds under them now is copied into the restored
// folder (copied, not moved, so an interrupted restore loses nothing).
// Both count the bytes extracted into `progress` (may be null).
Status RestoreBackup(const std::string& target, const std::string& archive_path, Progress* progress = nullptr);
Status RestoreBackupKeeping(const std::string& target, const std::string& archive_path,
                            const std::vector<std::string>& keep_current, Progress* progress = nullptr);

// One thing a start-up clean-up repaired, or failed to repair.
struct CleanupNote {
  std::string text;
  bool failed = false;
};

// Start-up clean-up: removes temporary archives that a killed backup left
// in `dir` (and in its direct subfolders when asked). Appends a line to
// *report (when given) for each archive removed or left in place.
void RemoveLeftoverArchives(const std::string& dir, bool subfolders = false,
                            std::vector<CleanupNote>* report = nullptr);
// Start-up clean-up after a restore into `target` that was killed: puts
// the previous folder back if the swap was cut in half, and removes the
// staging folder. Appends a line to *report (when given) for each repair
// made or failed.
// When the archive's folder lay inside the target, that folder is put back
// in the target first, wherever the swap was cut off.
void RecoverInterruptedRestore(const std::string& target, std::vector<CleanupNote>* report = nullptr);

// Tests only: from now on every restore stops dead just after `step`
// ("kept-moved": the archive's folder was moved into the staging folder;
// "target-moved": the previous content was moved aside), leaving
// everything as a killed panel would; an empty step ends it.
void StopRestoreAtForTesting(std::string step);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_BACKUPS_H_
