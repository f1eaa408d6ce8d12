// Verified backups: archives of the whole server folder that are read back
// completely before they count. Made on demand and on the operations
// loop's schedule (the server is stopped around them and started again),
// pruned to the policy's number of scheduled archives, verified again on
// request, and restored with a safety archive of the current folder taken
// first.
//
// Every function here runs under the operation lock (the caller takes it)
// and never holds the operations state's lock while archives are made or
// read.
#ifndef COBBLEDEN_OPS_VERIFIED_BACKUP_H_
#define COBBLEDEN_OPS_VERIFIED_BACKUP_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backups.h"
#include "base/status.h"
#include "ops/pro_policy.h"

namespace cobbleden {

// How long a running server may take, by default, to pause its saving and
// write its world to disk for a backup that keeps it running.
inline constexpr std::chrono::milliseconds kSaveWait{120000};

// The game server as verified backups and the operations loop see it.
struct GameServerControl {
  std::function<bool()> running;
  std::function<Status(const std::string& command)> command;
  // Stops the server, waiting for its exit (or the forced kill).
  std::function<Status()> stop;
  // Starts the server and fails when it does not come up.
  std::function<Status()> start;
  // Sends a command and waits up to `timeout` for the server's own answer
  // to it: a line the server logs itself, read after the command went out,
  // whose whole message is one of `answers` (never a player's chat line
  // with the same words). Fails as soon as the server stops.
  std::function<Status(const std::string& command, const std::vector<std::string>& answers,
                       std::chrono::milliseconds timeout)>
      command_and_wait;
  // The running server's process id, 0 when none (may be empty).
  std::function<int()> pid;
  // How long a running server may take to pause its saving and write its
  // world to disk before a backup that keeps it running gives up.
  std::chrono::milliseconds save_wait = kSaveWait;
};

// Records a line in the task history.
using NoteTaskFn = std::function<void(std::string_view)>;

inline constexpr std::string_view kScheduledLabel = "pro-scheduled";
inline constexpr std::string_view kManualLabel = "pro-manual";
inline constexpr std::string_view kSafetyLabel = "before-pro-restore";

// Where a server's verified backups and restore safety archives go.
struct VerifiedBackupPlace {
  std::string server_dir;
  std::string backup_dir;  // ProDir of the policy
  std::string safety_dir;  // the data directory's "restore-safety"
  // The data directory's kSavingPausedFile ("": none is written).
  std::string pause_marker;
};

// The file in the data directory that tells that a backup has paused the
// world saving of a running server: written before "save-off", removed
// once "save-on" was sent (or the server had stopped). A panel ended in
// between leaves it behind, and the server it started may well run on
// without it, with its saving paused.
inline constexpr std::string_view kSavingPausedFile = "saving-paused.json";

// At start-up: when a backup of an earlier run left the marker behind,
// removes it and gives the owner's warning about the server it left with
// saving paused; "" when there is none.
std::string TakeInterruptedSavingPause(const std::string& data_dir);
VerifiedBackupPlace PlaceVerifiedBackups(const ProPolicy& p, const std::string& server_dir,
                                         const std::string& data_dir);

// Both folders of the place lie outside the server folder (kConflict with
// a message naming the folder otherwise). Checked again before every
// backup and restore: links may have changed since the policy was saved.
Status CheckPlace(const VerifiedBackupPlace& place);

// Reads every file entry of the archive to its end, checking its CRC-32 and
// sizes. "backup contains no files" for an archive without entries; the
// reader's error otherwise. An archive whose entries are all folders passes.
Status VerifyBackup(const std::string& archive_path, Progress* progress = nullptr);

// Deletes the scheduled archives ("-pro-scheduled.zip") of `dir` beyond the
// newest `keep` (at least 1), counting `just_made` first and never deleting
// it; other archives are neither counted nor deleted. A folder that cannot
// be listed prunes nothing. Returns the first deletion failure.
Status PruneScheduledBackups(const std::string& dir, int keep, const std::string& just_made);

struct ManagedBackupOutcome {
  Status status;                      // the backup's own result
  std::optional<BackupInfo> archive;  // the archive made, also when its verification failed
  // Not OK when the server ran before the backup and was not brought back
  // as it was afterwards: not started again, or saving not turned on again
  // (also noted in the task history). The message says which.
  Status resume;
};

// Makes one verified backup under policy `p`. When the server runs it is
// announced and kept still for the archive: by default stopped (the backup
// gives up when it does not stop) and started again afterwards whatever
// the outcome; with PausesSaving(p), kept running: "save-off", and once
// the server has answered it, "save-all flush", whose own answer ("Saved
// the game") must come within server.save_wait (both waits together);
// the backup gives up when it does not, or when the server stops, and
// "save-on" is sent on every way out while the server runs. Then
// archives the server folder into the backup folder under the scheduled
// or manual label, verifies the archive, and prunes scheduled archives to
// p.keep_backups when scheduled. Failures are kInternal (kConflict when a
// folder lies inside the server folder).
// `progress` (may be null) follows the steps.
ManagedBackupOutcome ManagedBackup(const VerifiedBackupPlace& place, const ProPolicy& p, bool scheduled,
                                   const GameServerControl& server, const NoteTaskFn& note,
                                   Progress* progress = nullptr);

// The create route: a manual verified backup, noted in the task history.
// The answer is an error also when the backup succeeded but the server was
// not brought back as it was (then the message names the archive).
Result<BackupInfo> CreateVerifiedBackup(const VerifiedBackupPlace& place, const ProPolicy& p,
                                        const GameServerControl& server, const NoteTaskFn& note,
                                        Progress* progress = nullptr);

// A bare archive file name: not empty, no folder separator or drive
// prefix, not "." or "..", no control character. kInvalid "invalid backup
// name" otherwise.
Status CheckBackupName(std::string_view name);
// The verify route: verifies the named archive of the backup folder
// (kInvalid with the reader's text on failure) and notes it. Only an
// archive the folder's list shows is read (ListedArchivePath).
Status VerifyNamedBackup(const VerifiedBackupPlace& place, const std::string& name,
                         const NoteTaskFn& note, Progress* progress = nullptr);

// The restore request: "confirm" exactly "RESTORE" and a bare name ending
// in ".zip"; kInvalid "choose a backup and type RESTORE" otherwise.
Status CheckRestoreRequest(std::string_view name, std::string_view confirm);

using RestoreFn = std::function<Status(const std::string& target, const std::string& archive)>;
// The plain restore of backups.h, without progress.
Status RestoreWithoutProgress(const std::string& target, const std::string& archive);

// The restore route. Refused while the server runs (kConflict); looks the
// archive up among those the list shows and verifies it (kInvalid), takes a safety archive of the server folder into
// the safety folder (kInternal), then restores. A failed restore leaves
// the folder as it was (RestoreBackup's promise), so it is left alone;
// only when the folder is gone (a swap cut in half) is the safety archive
// put back. Gives the safety archive's name.
Result<std::string> RestoreVerifiedBackup(const VerifiedBackupPlace& place, const std::string& name,
                                          const GameServerControl& server, const NoteTaskFn& note,
                                          const RestoreFn& restore = RestoreWithoutProgress,
                                          Progress* progress = nullptr);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_VERIFIED_BACKUP_H_
