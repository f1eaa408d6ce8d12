#include "api/handlers.h"

#include "backup/plain_backups.h"

namespace cobbleden::api {

void HandleBackups(App& app, http::Request& req, http::Response& res) {
  Result<std::vector<BackupInfo>> list = ListPlainBackups(app.data_dir());
  if (!list.ok()) return http::Bad(res, list.status());
  JsonWriter w;
  w.BeginObject();
  w.Key("backups");
  WriteJson(w, *list);
  w.Field("locked", app.process().Running());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleBackupsCreate(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "this beginner-safe build creates full backups only while Minecraft is stopped",
                      "Stop the server first so world files cannot change halfway through the backup.")) {
    return;
  }
  // The body is optional: without a readable label the backup is "manual".
  std::string label;
  http::DecodeJsonFields(req, "backupRequest", [&](JsonFieldReader& r) { r.Read("label", label); }).IgnoreError();
  ProgressHandle progress = app.progress().Begin("backup", "Creating a backup");
  Result<BackupInfo> made = CreatePlainBackup(app.data_dir(), app.config().Get().server_dir, label, progress.get());
  progress->Finish(made.ok(), made.ok() ? "Backup created." : made.status().message());
  if (!made.ok()) return http::Bad(res, made.status());
  http::JsonOut(res, 200, *made);
}

void HandleBackupsRestore(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before restoring a backup")) return;
  std::string name;
  Status read = http::DecodeJsonFields(req, "restoreRequest", [&](JsonFieldReader& r) { r.Read("name", name); });
  if (!read.ok()) return http::Bad(res, read);
  ProgressHandle progress = app.progress().Begin("restore", "Restoring a backup");
  Status restored = RestorePlainBackup(app.data_dir(), app.config().Get().server_dir, name, progress.get());
  progress->Finish(restored.ok(), restored.ok() ? "Backup restored." : restored.message());
  if (!restored.ok()) return http::Bad(res, restored);
  http::OkMessage(res, "Backup restored. A pre-restore safety backup was created first.");
}

}  // namespace cobbleden::api
