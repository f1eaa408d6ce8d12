/*
 * Answers the panel's requests to list, create and restore backups, and tidies up half-done work
 * at start-up. The handlers check the method and the server's state, then leave the file work to
 * the functions in backups.h and turn a failed Status into an HTTP error. Creating and restoring
 * are refused with 409 while the server process runs. A restore first archives the current server
 * folder into the same backups folder.
 */
#include "backup/backup_routes.h"

#include "backup/backups.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "http/api.h"
#include "panel/app.h"

namespace cobbleden {

std::string BackupsDir(const App& app) { return JoinPath(app.data_dir(), "backups"); }

void Backups(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  // A missing folder gives an empty list, so a 500 here means the folder could not be read.
  Result<std::vector<BackupInfo>> list = ListBackups(BackupsDir(app));
  if (!list.ok()) return http::Bad(res, 500, list.status().message());
  JsonWriter w;
  w.BeginObject();
  w.Key("backups");
  WriteJson(w, *list);
  // While this is true, create and restore answer 409.
  w.Field("locked", app.process().Running());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void BackupCreate(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) {
    return http::Bad(res, 409, "this beginner-safe build creates full backups only while Minecraft is stopped",
                     "Stop the server first so world files cannot change halfway through the backup.");
  }
  std::string label;
  // The body is optional: if it does not decode, the label stays empty and becomes "manual".
  if (Result<Json> body = http::DecodeJson(req); body.ok()) {
    JsonFieldReader r(*body, "backupRequest");
    r.Read("label", label);
  }
  label = Nonempty(label, "manual");
  Result<BackupInfo> made = CreateBackup(app.config().Get().server_dir, BackupsDir(app), label);
  if (!made.ok()) return http::Bad(res, 500, made.status().message());
  http::JsonOut(res, 200, *made);
}

void BackupRestore(App& app, http::Request& req, http::Response& res) {
  // Held until the handler returns, so two restores cannot overlap.
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before restoring a backup");
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, 400, body.status().message());
  std::string name;
  JsonFieldReader r(*body, "restoreRequest");
  r.Read("name", name);
  if (!r.status().ok()) return http::Bad(res, 400, r.status().message());

  // Only the last path element counts: archives are looked for directly in
  // the backups folder, whatever folder parts the name carries.
  const std::string file = LastElementAnySeparator(name);
  const std::string path = JoinPath(BackupsDir(app), file);
  Result<FileInfo> info = StatPath(path);
  if (file.empty() || file == "." || file == ".." || !info.ok() || !info->exists || info->is_dir) {
    return http::Bad(res, 404, info.ok() ? SysError("stat", path, ENOENT).message() : info.status().message());
  }

  const std::string server_dir = app.config().Get().server_dir;
  // This must succeed before anything is replaced. It also stops a blank server folder, which
  // CreateBackup rejects, from reaching RestoreBackup.
  Result<BackupInfo> safety = CreateBackup(server_dir, BackupsDir(app), "pre-restore");
  if (!safety.ok()) {
    return http::Bad(res, 500, "could not create the required pre-restore safety backup: " + safety.status().message());
  }
  Status restored = RestoreBackup(server_dir, path);
  if (!restored.ok()) return http::Bad(res, 500, restored.message());
  JsonWriter w;
  w.BeginObject();
  w.Field("ok", true);
  w.Field("message", "Backup restored. A pre-restore safety backup was created first.");
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void CleanUpInterruptedBackups(const std::string& data_dir, const std::string& server_dir) {
  for (const char* folder : {"backups", "restore-safety", "pro-recovery"}) {
    RemoveLeftoverArchives(JoinPath(data_dir, folder));
  }
  // Verified backups live one level down, one folder per server.
  RemoveLeftoverArchives(JoinPath(data_dir, "pro-backups"), /*subfolders=*/true);
  // Checked here because "plugins" joined to a blank path would no longer be blank.
  if (!IsBlank(server_dir)) {
    // The server folder goes first: after a swap cut off midway it may be missing, and its plugins
    // folder returns only with it.
    RecoverInterruptedRestore(server_dir);
    RecoverInterruptedRestore(JoinPath(server_dir, "plugins"));
  }
}

}  // namespace cobbleden
