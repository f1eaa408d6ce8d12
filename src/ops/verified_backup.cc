/*
 * Makes, checks, prunes and restores archives of a server folder while controlling the game server
 * around them. ManagedBackup checks the place, then archives directly, between a stop and a start,
 * or with world saving paused, and prunes after a successful scheduled run; CreateVerifiedBackup
 * turns its two results into one answer. A marker file in the data folder links a paused backup to
 * TakeInterruptedSavingPause, which a later run calls. Restoring verifies the chosen archive and
 * takes a safety archive before the server folder is replaced.
 */
#include "ops/verified_backup.h"

#include <algorithm>

#include "backup/zip_reader.h"
#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/path_text.h"
#include "base/strings.h"
#include "base/time_util.h"
#include "ops/folder_placement.h"

namespace cobbleden {

namespace {

// Has to stay kScheduledLabel with a leading dash and ".zip", because PruneScheduledBackups
// recognises scheduled archives by this ending alone.
constexpr std::string_view kScheduledSuffix = "-pro-scheduled.zip";
constexpr std::string_view kAnnouncement = "say [Panel] Backup maintenance: saving and stopping briefly.";
constexpr std::string_view kPauseAnnouncement = "say [Panel] Backup in progress: world saving is paused briefly.";

// Archives and verifies; the server is already stopped when it ran.
Status ArchiveAndVerify(const VerifiedBackupPlace& place, bool scheduled, ManagedBackupOutcome& out,
                        Progress* progress) {
  ArchiveWriteOptions options;
  options.progress = progress;
  Result<BackupInfo> made =
      CreateBackup(place.server_dir, place.backup_dir, scheduled ? kScheduledLabel : kManualLabel, options);
  if (!made.ok()) return made.status().WithCode(Code::kInternal);
  // Set before the read-back, so a caller still learns which archive was made when its
  // verification fails.
  out.archive = *made;
  return VerifyBackup(JoinPath(place.backup_dir, made->name), progress).WithCode(Code::kInternal);
}

}  // namespace

VerifiedBackupPlace PlaceVerifiedBackups(const ProPolicy& p, const std::string& server_dir,
                                         const std::string& data_dir) {
  return VerifiedBackupPlace{server_dir, ProDir(p, server_dir, data_dir), JoinPath(data_dir, "restore-safety"),
                             JoinPath(data_dir, std::string(kSavingPausedFile))};
}

// An archive folder below the server folder, or linked into it, would become part of what is
// archived and of what a restore replaces.
Status CheckPlace(const VerifiedBackupPlace& place) {
  TRY(CheckOutsideServer(place.backup_dir, "the backup folder", place.server_dir));
  return CheckOutsideServer(place.safety_dir, "the restore safety folder", place.server_dir);
}

Status VerifyBackup(const std::string& archive_path, Progress* progress) {
  ZipReadOptions options;
  options.progress = progress;
  return VerifyArchive(archive_path, options);
}

Status RestoreWithoutProgress(const std::string& target, const std::string& archive) {
  return RestoreBackup(target, archive);
}

Status PruneScheduledBackups(const std::string& dir, int keep, const std::string& just_made) {
  Result<std::vector<BackupInfo>> list = ListBackups(dir);
  if (!list.ok()) return Status::Ok();
  // The archive just made is the first one kept, whatever its time stamp
  // says, and a stored number below 1 still keeps it.
  int count = 1;
  const int limit = std::max(keep, 1);
  Status first = Status::Ok();
  // Relies on ListBackups giving the newest first. With keep 3 and five older scheduled archives,
  // the first two raise count to 2 and 3 and stay, and the other three reach 4, 5 and 6 and are
  // deleted.
  for (const BackupInfo& b : *list) {
    if (b.name == just_made || !EndsWith(b.name, kScheduledSuffix)) continue;
    if (++count <= limit) continue;
    Status removed = RemoveFile(JoinPath(dir, b.name));
    // A failed deletion does not end the loop; the rest are still tried and the first failure is
    // returned.
    if (!removed.ok() && first.ok()) first = removed.WithCode(Code::kInternal);
  }
  return first;
}

namespace {

// The server's own answers: to "save-off" (the second when saving was
// already off) and to "save-all flush".
const std::vector<std::string> kSavingOffAnswers = {"Automatic saving is now disabled",
                                                    "Saving is already turned off"};
const std::vector<std::string> kSavedAnswers = {"Saved the game"};

// Records which server is paused for TakeInterruptedSavingPause, which reads back serverDir and
// pid. A control without a pid function writes 0, which the warning treats as unknown.
void MarkSavingPaused(const VerifiedBackupPlace& place, const GameServerControl& server) {
  if (place.pause_marker.empty()) return;
  JsonWriter w(2);
  w.BeginObject();
  w.Field("serverDir", place.server_dir);
  w.Field("pid", server.pid ? server.pid() : 0);
  w.Field("since", FormatRFC3339(Now()));
  w.EndObject();
  // Without the marker the backup is as safe as before; only a panel ended
  // in the middle of it would leave the owner uninformed.
  WriteFileDurably(place.pause_marker, w.str() + "\n", 0600).IgnoreError();
}

// Saving, paused by the backup, is turned on again by Resume or, on any
// other way out, when this goes out of scope.
class SavingPause {
 public:
  // Writes the marker at once, so construct this ahead of "save-off". It keeps references only, so
  // the place, the control, the note function and the outcome must outlive it.
  SavingPause(const VerifiedBackupPlace& place, const GameServerControl& server, const NoteTaskFn& note,
              ManagedBackupOutcome& out)
      : place_(place), server_(server), note_(note), out_(out) {
    MarkSavingPaused(place_, server_);
  }
  ~SavingPause() { Resume(); }
  SavingPause(const SavingPause&) = delete;
  SavingPause& operator=(const SavingPause&) = delete;

  void Resume() {
    if (resumed_) return;
    resumed_ = true;
    // A server that stopped took its paused saving with it.
    if (server_.running()) {
      // Running is asked again after a failure, because a server that stopped in the meantime has
      // no paused saving left to report. The marker below is removed in either case; a failure on
      // a running server has by then been reported through note_ and out_.resume.
      if (Status on = server_.command("save-on"); !on.ok() && server_.running()) {
        note_("Saving could not be turned on again after backup: " + on.message());
        out_.resume = InternalError("saving could not be turned on again: " + on.message());
      }
    }
    if (!place_.pause_marker.empty()) RemoveFile(place_.pause_marker).IgnoreError();
  }

 private:
  const VerifiedBackupPlace& place_;
  const GameServerControl& server_;
  const NoteTaskFn& note_;
  ManagedBackupOutcome& out_;
  bool resumed_ = false;
};

// The backup of a running server that keeps running: saving is off while
// the archive is made and read back, and on again on every way out. The
// archive is begun only after the server's answer to the panel's own
// flush: "save-all flush" is sent once "save-off" has been answered, so an
// earlier save's answer (the owner's, a plugin's) comes before it, and
// only the server's own log line counts, never a player's chat.
void BackupWithSavingPaused(const VerifiedBackupPlace& place, bool scheduled, Progress* progress,
                            const GameServerControl& server,
                            const NoteTaskFn& note, ManagedBackupOutcome& out) {
  using Clock = std::chrono::steady_clock;
  server.command(std::string(kPauseAnnouncement)).IgnoreError();
  SavingPause pause(place, server, note, out);
  // One deadline covers both waits: if "save-off" takes 5 of 120 seconds, the flush has up to 115
  // left. Once it has passed, left() gives 0 and not a negative timeout.
  const Clock::time_point deadline = Clock::now() + server.save_wait;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  ProgressStep(progress, "Pausing world saving");
  Status still = server.command_and_wait("save-off", kSavingOffAnswers, left());
  if (still.ok()) {
    ProgressStep(progress, "Waiting for the server to save the world");
    still = server.command_and_wait("save-all flush", kSavedAnswers, left());
  }
  // An unanswered "save-off" may still have been carried out, so this return also leaves it to the
  // destructor of pause to send "save-on".
  if (!still.ok()) {
    out.status = InternalError("the server did not write its world to disk (" + still.message() +
                               "); backup cancelled");
    return;
  }
  out.status = ArchiveAndVerify(place, scheduled, out, progress);
  pause.Resume();
}

}  // namespace

std::string TakeInterruptedSavingPause(const std::string& data_dir) {
  const std::string path = JoinPath(data_dir, std::string(kSavingPausedFile));
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return "";
  std::string server_dir;
  int pid = 0;
  // A marker that does not parse leaves the defaults, and the warning then says just "Minecraft";
  // with pid 4321 and a folder it says "Minecraft (PID 4321) in" and the folder.
  if (Result<Json> json = ParseJson(*text); json.ok()) {
    JsonFieldReader r(*json, "savingPaused");
    r.Read("serverDir", server_dir);
    r.Read("pid", pid);
  }
  // Removed whether or not it parsed, so the next start does not repeat the warning.
  RemoveFile(path).IgnoreError();
  std::string which = pid > 0 ? StrFormat("Minecraft (PID %d)", pid) : std::string("Minecraft");
  if (!server_dir.empty()) which += " in " + server_dir;
  return "The panel was ended during a verified backup while " + which +
         " had its world saving paused. If that server is still running, the panel can no longer reach "
         "its console and it is not saving the world: join the game as an operator and type /save-on, "
         "or /stop to save the world and stop it, then start it again from the panel.";
}

ManagedBackupOutcome ManagedBackup(const VerifiedBackupPlace& place, const ProPolicy& p, bool scheduled,
                                   const GameServerControl& server, const NoteTaskFn& note, Progress* progress) {
  ManagedBackupOutcome out;
  out.status = CheckPlace(place);
  if (!out.status.ok()) return out;
  const bool was_running = server.running();
  // A control without command_and_wait cannot confirm the flush, so even a policy that pauses
  // saving falls back to the stop and start below.
  if (was_running && PausesSaving(p) && server.command_and_wait) {
    BackupWithSavingPaused(place, scheduled, progress, server, note, out);
  } else if (was_running) {
    server.command(std::string(kAnnouncement)).IgnoreError();
    ProgressStep(progress, "Stopping the server");
    if (Status stopped = server.stop(); !stopped.ok()) {
      out.status = stopped.WithCode(Code::kInternal);
      return out;
    }
    // stop() can return OK while the server is still up. Archiving then would read files that may
    // still be written, so the backup ends here, and start() is not called.
    if (server.running()) {
      out.status = InternalError("shutdown still in progress; backup cancelled");
      return out;
    }
    // A failure here must not return early, because start() below has to run whatever the
    // archive's result.
    out.status = ArchiveAndVerify(place, scheduled, out, progress);
    // The server is down only for the archive and its read-back.
    ProgressStep(progress, "Starting the server again");
    if (Status started = server.start(); !started.ok()) {
      note("Restart after backup failed: " + started.message());
      out.resume = InternalError("the server could not be started again: " + started.message());
    }
  } else {
    out.status = ArchiveAndVerify(place, scheduled, out, progress);
  }
  // Older archives are deleted only after a new one has been verified, so a failed backup costs
  // none of them. An OK status also guarantees that out.archive is set. A deletion that fails
  // becomes the status of the backup.
  if (out.status.ok() && scheduled) {
    out.status = PruneScheduledBackups(place.backup_dir, p.keep_backups, out.archive->name);
  }
  return out;
}

Result<BackupInfo> CreateVerifiedBackup(const VerifiedBackupPlace& place, const ProPolicy& p,
                                        const GameServerControl& server, const NoteTaskFn& note,
                                        Progress* progress) {
  ManagedBackupOutcome out = ManagedBackup(place, p, /*scheduled=*/false, server, note, progress);
  constexpr std::string_view kHint = "Check the server on the dashboard once the cause is fixed.";
  if (!out.status.ok()) {
    note("Pro backup failed: " + out.status.message());
    if (out.resume.ok()) return out.status;
    return Status::Error(Code::kInternal, out.status.message() + "; " + out.resume.message(),
                         std::string(kHint));
  }
  note("Verified Pro backup created: " + out.archive->name);
  if (!out.resume.ok()) {
    return Status::Error(Code::kInternal,
                         "backup " + out.archive->name + " was made and verified, but " + out.resume.message(),
                         std::string(kHint));
  }
  return *out.archive;
}

Status CheckBackupName(std::string_view name) {
  // The colon keeps out drive forms such as "C:x.zip", and both slashes are refused on every
  // platform, so the name cannot lead out of the folder it is joined to.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string_view::npos || HasControlCharacter(name)) {
    return InvalidError("invalid backup name");
  }
  return Status::Ok();
}

Status VerifyNamedBackup(const VerifiedBackupPlace& place, const std::string& name,
                         const NoteTaskFn& note, Progress* progress) {
  TRY(CheckBackupName(name));
  ASSIGN_OR_RETURN(const std::string archive, WithCode(ListedArchivePath(place.backup_dir, name), Code::kInvalid));
  TRY(VerifyBackup(archive, progress).WithCode(Code::kInvalid));
  note("Backup integrity verified: " + name);
  return Status::Ok();
}

Status CheckRestoreRequest(std::string_view name, std::string_view confirm) {
  // The comparison is exact: the words "restore" and " RESTORE" and the name "a.ZIP" are refused,
  // with one message for all.
  if (confirm != "RESTORE" || !CheckBackupName(name).ok() || !EndsWith(name, ".zip")) {
    return InvalidError("choose a backup and type RESTORE");
  }
  return Status::Ok();
}

Result<std::string> RestoreVerifiedBackup(const VerifiedBackupPlace& place, const std::string& name,
                                          const GameServerControl& server, const NoteTaskFn& note,
                                          const RestoreFn& restore, Progress* progress) {
  // Passing the literal makes the confirm half succeed, so only the name is checked here; the word
  // the user typed has to go through CheckRestoreRequest before this call.
  TRY(CheckRestoreRequest(name, "RESTORE"));
  if (server.running()) return ConflictError("stop the server before restoring");
  TRY(CheckPlace(place));
  ASSIGN_OR_RETURN(const std::string archive, WithCode(ListedArchivePath(place.backup_dir, name), Code::kInvalid));
  // Comes before the safety archive, so a damaged choice is refused with the server folder
  // untouched and no safety archive made.
  TRY(VerifyBackup(archive, progress).WithCode(Code::kInvalid));
  ArchiveWriteOptions safety_options;
  safety_options.progress = progress;
  Result<BackupInfo> safety = CreateBackup(place.server_dir, place.safety_dir, kSafetyLabel, safety_options);
  if (!safety.ok()) return safety.status().WithCode(Code::kInternal);

  Status restored = restore(place.server_dir, archive);
  if (!restored.ok()) {
    std::string recovery = "not needed, the server folder was left as it was";
    // The need for recovery is judged by the folder itself: a failed stat, a missing path or
    // something other than a folder calls for the safety archive, put back by the same restore
    // function. The text "<nil>" means that this worked.
    Result<FileInfo> now = StatPath(place.server_dir);
    if (!now.ok() || !now->exists || !now->is_dir) {
      Status back = restore(place.server_dir, JoinPath(place.safety_dir, safety->name));
      recovery = back.ok() ? "<nil>" : back.message();
    }
    return Status::Error(Code::kInternal,
                         "restore failed: " + restored.message() + "; safety recovery: " + recovery,
                         "The safety backup " + safety->name +
                             " is kept in the restore-safety folder of the panel's data folder.");
  }
  note("Server restored from " + name);
  return safety->name;
}

}  // namespace cobbleden
