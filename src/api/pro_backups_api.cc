/*
 * Lists, creates, verifies and restores verified backups. Place works out the backup location from
 * the current folder and its policy on each call, so verify and restore call it only once they
 * hold the operation lock. The three longer operations open a progress task after their request
 * checks and finish it before looking at the error, so a failure closes the task too. Note passes
 * the domain code's task lines on to the automation history.
 */
#include <mutex>
#include <string>

#include "api/handlers.h"
#include "ops/verified_backup.h"

namespace cobbleden::api {

namespace {

// The current server's verified backups, under its current policy.
VerifiedBackupPlace Place(App& app) {
  // The same folder selects the policy and the place, so the two can't disagree if the
  // configuration changes in between.
  const std::string server_dir = app.config().Get().server_dir;
  return PlaceVerifiedBackups(app.pro().Policy(server_dir), server_dir, app.data_dir());
}

NoteTaskFn Note(App& app) {
  // Holds the application by reference, so the callback must not outlive it.
  return [&app](std::string_view line) { app.automation().NoteTask(line); };
}

}  // namespace

void HandleProBackups(App& app, http::Request&, http::Response& res) {
  const VerifiedBackupPlace place = Place(app);
  Result<std::vector<BackupInfo>> list = ListBackups(place.backup_dir);
  // A listing failure is answered as an internal error whatever code it came with; its message is
  // kept.
  if (!list.ok()) return http::Bad(res, list.status().WithCode(Code::kInternal));
  JsonWriter w;
  w.BeginObject();
  w.Key("backups");
  WriteJson(w, *list);
  w.Field("serverDir", place.server_dir);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleProBackupsCreate(App& app, http::Request&, http::Response& res) {
  const std::string server_dir = app.config().Get().server_dir;
  // Read once and used both to place the archive and to create it, so both steps follow the same
  // policy.
  const ProPolicy policy = app.pro().Policy(server_dir);
  ProgressHandle progress = app.progress().Begin("backup", "Creating a verified backup");
  Result<BackupInfo> made = CreateVerifiedBackup(PlaceVerifiedBackups(policy, server_dir, app.data_dir()),
                                                 policy, app.GameServer(), Note(app), progress.get());
  progress->Finish(made.ok(), made.ok() ? "Verified backup created." : made.status().message());
  if (!made.ok()) return http::Bad(res, made.status());
  http::JsonOut(res, 200, *made);
}

void HandleProBackupsVerify(App& app, http::Request& req, http::Response& res) {
  std::string name;
  Status read = http::DecodeJsonFields(req, "verifyRequest", [&](JsonFieldReader& r) { r.Read("name", name); });
  // The name is checked only if the body could be read; either failure ends in the same "invalid
  // backup name" answer.
  if (read.ok()) read = CheckBackupName(name);
  if (!read.ok()) return http::Bad(res, InvalidError("invalid backup name"));
  // Verifying reads an archive and leaves the server as it is.
  std::unique_lock lock = app.restart_mu().HoldQuietly();
  ProgressHandle progress = app.progress().Begin("verify", "Verifying a backup");
  Status verified = VerifyNamedBackup(Place(app), name, Note(app), progress.get());
  progress->Finish(verified.ok(), verified.ok() ? "Backup verified." : verified.message());
  if (!verified.ok()) return http::Bad(res, verified);
  http::OkOut(res);
}

void HandleProBackupsRestore(App& app, http::Request& req, http::Response& res) {
  std::string name, confirm;
  Status read = http::DecodeJsonFields(req, "restoreRequest", [&](JsonFieldReader& r) {
    r.Read("name", name);
    r.Read("confirm", confirm);
  });
  if (!read.ok()) return http::Bad(res, read);
  // The name and the confirmation are settled before the lock is taken and before a task appears.
  if (Status s = CheckRestoreRequest(name, confirm); !s.ok()) return http::Bad(res, s);
  std::lock_guard lock(app.restart_mu());
  ProgressHandle progress = app.progress().Begin("restore", "Restoring a verified backup");
  // Fits RestoreBackup to the two-argument callback that RestoreVerifiedBackup takes, and lets the
  // unpacking report to the same progress task.
  auto restore = [&progress](const std::string& target, const std::string& archive) {
    return RestoreBackup(target, archive, progress.get());
  };
  Result<std::string> safety = RestoreVerifiedBackup(Place(app), name, app.GameServer(), Note(app), restore,
                                                     progress.get());
  progress->Finish(safety.ok(), safety.ok() ? "Backup restored." : safety.status().message());
  if (!safety.ok()) return http::Bad(res, safety.status());
  JsonWriter w;
  w.BeginObject();
  w.Field("ok", true);
  // On success the result is the string for the safety backup, passed on so that the owner can
  // find it.
  w.Field("safetyBackup", *safety);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
