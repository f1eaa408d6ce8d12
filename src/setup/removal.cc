#include "setup/removal.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "config/config.h"
#include "http/api.h"
#include "panel/app.h"
#include "platform/paths.h"
#include "setup/ownership.h"

namespace cobbleden {

namespace {

constexpr char kDeleteConfirmation[] = "DELETE MY SERVER";

// The default configuration; with keep_appearance the panel's own name,
// accent and emblem survive.
Config FreshConfig(const Config& old, bool keep_appearance) {
  Config next = DefaultConfig();
  if (keep_appearance) {
    next.panel_name = old.panel_name;
    next.accent = old.accent;
    next.emblem_data_url = old.emblem_data_url;
  }
  return next;
}

}  // namespace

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

void DeleteCreatedServerRoute(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before permanently deleting the server");
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, 400, body.status().message());
  std::string confirm;
  JsonFieldReader fields(*body, "deleteRequest");
  fields.Read("confirm", confirm);
  if (!fields.status().ok()) return http::Bad(res, 400, fields.status().message());
  if (Trim(confirm) != kDeleteConfirmation) {
    return http::Bad(res, 400, "confirmation text did not match DELETE MY SERVER");
  }
  const Config old = app.config().Get();
  if (!old.server_created_by_panel) {
    return http::Bad(res, 403, "this server folder is protected because the panel did not record creating it",
                     "Imported servers and servers created before ownership tracking must be deleted "
                     "manually. Use Forget Current Server if you only want to unlink it from the panel.");
  }
  Status deleted = DeleteOwnedServerAndBackups(old.server_dir, app.data_dir(),
                                               JoinPath(app.data_dir(), "backups"), platform::HomeDir());
  if (!deleted.ok()) return http::Bad(res, 500, deleted.message());
  Status saved = app.config().Update([](Config& c) { c = FreshConfig(c, /*keep_appearance=*/true); });
  if (!saved.ok()) {
    return http::Bad(res, 500, "server files were deleted, but the panel configuration could not be reset: " +
                                   saved.message());
  }
  app.events().Publish(
      "Panel-created Minecraft server files and backups were permanently deleted. The first-run wizard is "
      "ready.",
      "panel");
  JsonWriter w;
  w.BeginObject()
      .Field("ok", true)
      .Field("message",
             "Minecraft server files and panel backups were deleted. You can create a completely fresh server now.")
      .EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void PanelResetRoute(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before forgetting the current server");
  // An unreadable body only means keepAppearance was not asked for.
  bool keep = false;
  Result<Json> body = http::DecodeJson(req);
  if (body.ok()) {
    JsonFieldReader fields(*body, "resetRequest");
    fields.Read("keepAppearance", keep);
  }
  Status saved = app.config().Update([keep](Config& c) { c = FreshConfig(c, keep); });
  if (!saved.ok()) return http::Bad(res, 500, saved.message());
  app.events().Publish(
      "The panel forgot the previous server configuration. Minecraft files and backups were not deleted.",
      "panel");
  JsonWriter w;
  w.BeginObject().Field("ok", true).Key("config");
  WriteJson(w, app.config().Get());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden
