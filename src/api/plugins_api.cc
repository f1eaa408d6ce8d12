/*
 * Lists, uploads, toggles, deletes and installs plugins in the configured server folder. The
 * handlers that change the folder first ask RequireStopped, then check the request, then pass the
 * work to a domain function and turn its status into the answer. The upload is the one handler
 * here that takes the operation lock itself: it streams the body to disk without the lock, then
 * takes it and checks the server and the folder a second time. The two listing handlers work while
 * the game runs and report that state as "locked".
 */
#include "api/handlers.h"

#include "base/strings.h"
#include "plugins/server_plugins.h"

namespace cobbleden::api {

void HandlePlugins(App& app, http::Request& req, http::Response& res) {
  Result<std::vector<PluginInfo>> list = ListServerPlugins(app.config().Get().server_dir);
  if (!list.ok()) return http::Bad(res, list.status());
  JsonWriter w;
  w.BeginObject().Key("plugins");
  WriteJson(w, *list);
  // The list is given even while the game runs; "locked" tells the page that the changing handlers
  // would refuse at this moment.
  w.Field("locked", app.process().Running()).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePluginsUpload(App& app, http::Request& req, http::Response& res) {
  // An early refusal made without the lock, so that a large body isn't received for nothing. It
  // doesn't settle the matter: the server may start during the upload.
  if (!RequireStopped(app, res, "stop Minecraft before adding or replacing plugins")) return;
  // Only the start is compared, because a boundary parameter follows the type:
  // "Multipart/Form-Data; boundary=x" is lowercased and passes.
  if (!StartsWith(ToLower(TrimView(req.Header("Content-Type"))), "multipart/form-data")) {
    return http::Bad(res, InvalidError("request Content-Type isn't multipart/form-data"));
  }
  // Kept for the whole request: the upload is written for this folder, and the commit goes ahead
  // only if the configuration still names it.
  const std::string server_dir = app.config().Get().server_dir;
  UploadedPlugin upload(server_dir);
  Status failure;
  bool in_file = false;
  Status form = req.StreamMultipart(
      [&](const http::MultipartPart& part) {
        // Cleared for each part, so that the chunks of a later part are not added to the plugin.
        // With a file part "plugin" followed by a part "note", the note's chunks find this false
        // and are skipped.
        in_file = false;
        // The first file of the field "plugin" is the upload.
        if (part.name != "plugin" || part.filename.empty() || upload.begun()) return true;
        failure = upload.Begin(part.filename);
        in_file = failure.ok();
        return in_file;
      },
      [&](std::string_view chunk) {
        // Chunks of other parts are dropped, but true is returned so that reading goes on to a
        // plugin part that may come later.
        if (!in_file) return true;
        failure = upload.Write(chunk);
        return failure.ok();
      });
  // Looked at before the form's own status: when a callback stopped the stream, this holds the
  // actual cause, such as a failed write.
  if (!failure.ok()) return http::Bad(res, failure);
  if (!form.ok()) return http::Bad(res, form);
  // The form was read to its end without a part named "plugin" that carries a filename.
  if (!upload.begun()) return http::Bad(res, InvalidError("http: no such file"));
  // The upload is on disk beside its target; only putting it in place
  // changes the server, under the operation lock, with the server and its
  // folder looked at again.
  std::lock_guard lock(app.restart_mu());
  if (!RequireStopped(app, res, "stop Minecraft before adding or replacing plugins")) return;
  if (app.config().Get().server_dir != server_dir) {
    return http::Bad(res, ConflictError("the server folder changed while the plugin was uploading"));
  }
  Status stored = upload.Commit();
  if (!stored.ok()) return http::Bad(res, stored);
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("name", upload.name()).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePluginsToggle(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before enabling or disabling plugins")) return;
  std::string name;
  bool disable = false;
  Status read = http::DecodeJsonFields(req, "toggleRequest", [&](JsonFieldReader& r) {
    r.Read("name", name);
    r.Read("disable", disable);
  });
  if (!read.ok()) return http::Bad(res, read);
  // The request names the wanted state instead of asking for a flip, so sending it twice asks for
  // the same result.
  Status toggled = ToggleServerPlugin(app.config().Get().server_dir, name, disable);
  if (!toggled.ok()) return http::Bad(res, toggled);
  http::OkOut(res);
}

void HandlePluginsDelete(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before deleting plugins")) return;
  std::string name;
  Status read = http::DecodeJsonFields(req, "deleteRequest", [&](JsonFieldReader& r) { r.Read("name", name); });
  if (!read.ok()) return http::Bad(res, read);
  Status deleted = DeleteServerPlugin(app.config().Get().server_dir, name);
  if (!deleted.ok()) return http::Bad(res, deleted);
  http::OkOut(res);
}

void HandlePluginsCatalog(App& app, http::Request& req, http::Response& res) {
  Result<ServerIdentity> id = BrowsablePaperServer(app.config());
  if (!id.ok()) return http::Bad(res, id.status());
  // A missing or non-numeric value becomes 0, so "limit=abc" searches just as a request without a
  // limit does.
  const int64_t offset = ParseInt(req.Query("offset")).value_or(0);
  const int64_t limit = ParseInt(req.Query("limit")).value_or(0);
  Result<CatalogPage> page = SearchPluginCatalog(app.settings(), req.Query("q"), id->version, offset, limit);
  if (!page.ok()) return http::Bad(res, page.status());

  JsonWriter w;
  w.BeginObject();
  w.Field("provider", "Modrinth").Field("software", "Paper").Field("minecraftVersion", id->version);
  w.Field("locked", app.process().Running());
  w.Key("plugins").BeginArray();
  for (const auto& item : page->items) WriteJson(w, item);
  w.EndArray();
  // Offset and limit are taken from the page that came back, not from the request, so the client
  // pages on from what the search reports.
  w.Field("offset", static_cast<long long>(page->offset));
  w.Field("limit", static_cast<long long>(page->limit));
  w.Field("totalHits", static_cast<long long>(page->total_hits));
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePluginsCatalogInstall(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before installing a plugin",
                      "The catalog can be browsed while the server is online, but installation is locked until "
                      "Minecraft is stopped.")) {
    return;
  }
  std::string project_id, title;
  Status read = http::DecodeJsonFields(req, "catalogInstallRequest", [&](JsonFieldReader& r) {
    r.Read("projectId", project_id);
    r.Read("title", title);
  });
  if (!read.ok()) return http::Bad(res, read);
  // One copy serves both the identity check and the install, so the Paper version and the target
  // folder belong to the same configuration.
  const Config cfg = app.config().Get();
  Result<ServerIdentity> id = InstallablePaperServer(cfg);
  if (!id.ok()) return http::Bad(res, id.status());
  // Begun only after the checks have passed, so a refused request never shows up as a task.
  ProgressHandle progress = app.progress().Begin("install", "Installing a plugin");
  Result<CatalogInstall> installed =
      InstallFromCatalog(app.settings(), cfg.server_dir, project_id, title, id->version, progress.get());
  // Finished before the error return below, so that a failed install also closes its task, with
  // the failure as its message.
  progress->Finish(installed.ok(), installed.ok() ? "Plugin installed." : installed.status().message());
  if (!installed.ok()) return http::Bad(res, installed.status());

  const ManagedPluginRecord& r = installed->record;
  // Falls back to the file name when the record has no project title; the event and the answer
  // both use this name.
  const std::string shown = Nonempty(r.project_title, r.filename);
  app.events().Publish(StrFormat("Installed plugin %s %s from Modrinth for Paper %s", shown.c_str(),
                                 r.version_number.c_str(), id->version.c_str()),
                       "panel");
  JsonWriter w;
  w.BeginObject().Field("ok", true).Key("plugin");
  WriteJson(w, r);
  w.Field("minecraftVersion", id->version);
  w.Field("requiredDependencies", installed->required_dependencies);
  w.Field("message", StrFormat("Installed %s %s for Paper %s", shown.c_str(), r.version_number.c_str(),
                               id->version.c_str()));
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
