/*
 * Turns the panel's plugin requests into operations on the plugin directory and the Modrinth
 * catalog, and their results into JSON. A handler stops at the first failed step, and by then that
 * step has already written the error answer, so nothing more may be sent after it. The changing
 * handlers take restart_mu() before they look at Running(), which keeps the check and the file
 * change inside one critical section and makes such requests run one after another. The two GET
 * handlers take no lock, so the "locked" value they report is only a snapshot for the page to
 * display.
 */
#include "plugins/plugin_routes.h"

#include "base/strings.h"
#include "http/api.h"
#include "panel/app.h"
#include "plugins/catalog.h"
#include "plugins/identity.h"
#include "plugins/installed.h"

namespace cobbleden {

namespace {

// Sent with every failed catalog search, next to the error's own message.
constexpr std::string_view kCatalogHint =
    "The plugin catalog uses Modrinth. Check the server computer's internet connection and try again.";

// The identity as the catalog sees it: a server the panel created counts
// as Paper when nothing else tells.
ServerIdentity CatalogIdentity(const Config& cfg) {
  // Only the software is filled in by the fallback. A panel-created server about which nothing was
  // detected comes out as "paper" with an empty version, so callers have to test the version
  // separately.
  ServerIdentity id = DetectServerIdentity(cfg);
  if (id.software.empty() && cfg.server_created_by_panel) id.software = "paper";
  return id;
}

// Reads a JSON body into fields; false after answering 400.
template <typename Fill>
bool ReadBody(http::Request& req, http::Response& res, std::string_view type, Fill fill) {
  // Two stages can fail here: decoding the body as JSON, and reading the single fields. The reader
  // collects field errors in its status, which is why that is checked once after `fill` instead of
  // after each Read. `fill` may already have set some of the caller's variables when this returns
  // false, so callers must return without using them.
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) {
    http::Bad(res, 400, body.status().message());
    return false;
  }
  JsonFieldReader r(*body, type);
  fill(r);
  if (!r.status().ok()) {
    http::Bad(res, 400, r.status().message());
    return false;
  }
  return true;
}

}  // namespace

void Plugins(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  // A failure is answered with 500 rather than 400, because a listing takes no input from the
  // client that could be at fault.
  Result<std::vector<PluginInfo>> list = ListPlugins(app.config().Get().server_dir);
  if (!list.ok()) return http::Bad(res, 500, list.status().message());
  JsonWriter w;
  w.BeginObject().Key("plugins");
  WriteJson(w, *list);
  // The server may start or stop right after this is read, so the changing handlers test Running()
  // again themselves.
  w.Field("locked", app.process().Running()).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void PluginUpload(App& app, http::Request& req, http::Response& res) {
  // Held until the handler returns, so the lock also covers receiving the whole upload, and other
  // operations that need it wait that long.
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before adding or replacing plugins");

  // Compared as a lower-case prefix because the header also carries the boundary:
  // "Multipart/Form-Data; boundary=x" is accepted.
  if (!StartsWith(ToLower(TrimView(req.Header("Content-Type"))), "multipart/form-data")) {
    return http::Bad(res, 400, "request Content-Type isn't multipart/form-data");
  }
  // Bound to the server directory configured at this moment. It is declared before the callbacks
  // that capture it by reference and lives until the answer has been written.
  UploadedPlugin upload(app.config().Get().server_dir);
  Status failure;
  bool in_file = false;
  Status form = req.StreamMultipart(
      [&](const http::MultipartPart& part) {
        // Cleared for each new part, so the chunks of a skipped part are never written to the
        // upload. With the parts "note", "plugin" (a.jar) and "plugin" (b.jar), only the bytes of
        // a.jar reach Write().
        in_file = false;
        // The first file of the field "plugin" is the upload.
        if (part.name != "plugin" || part.filename.empty() || upload.begun()) return true;
        // Returning false on failure tells the form reader to stop, and `failure` keeps the reason
        // for the answer below.
        failure = upload.Begin(part.filename);
        in_file = failure.ok();
        return in_file;
      },
      [&](std::string_view chunk) {
        // Returning true here drops the chunk but goes on reading, since a later part may still
        // hold the file.
        if (!in_file) return true;
        failure = upload.Write(chunk);
        return failure.ok();
      });
  // Checked before `form`, so that the client gets the upload's own error and not whatever the
  // interrupted form reading reports.
  if (!failure.ok()) return http::Bad(res, 400, failure.message());
  if (!form.ok()) return http::Bad(res, 400, form.message());
  if (!upload.begun()) return http::Bad(res, 400, "http: no such file");
  // Reached only when the form was read to its end without an error and a file was begun; every
  // earlier return leaves the upload uncommitted.
  Status stored = upload.Commit();
  if (!stored.ok()) return http::Bad(res, 400, stored.message());
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("name", upload.name()).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void PluginToggle(App& app, http::Request& req, http::Response& res) {
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before enabling or disabling plugins");
  std::string name;
  bool disable = false;
  // `disable` starts as false, so a request that does not set it asks for the plugin to be
  // enabled.
  if (!ReadBody(req, res, "toggleRequest", [&](JsonFieldReader& r) {
        r.Read("name", name);
        r.Read("disable", disable);
      })) {
    return;
  }
  Status s = TogglePlugin(app.config().Get().server_dir, name, disable);
  if (!s.ok()) return http::Bad(res, 400, s.message());
  http::OkOut(res);
}

void PluginDelete(App& app, http::Request& req, http::Response& res) {
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) return http::Bad(res, 409, "stop Minecraft before deleting plugins");
  std::string name;
  if (!ReadBody(req, res, "deleteRequest", [&](JsonFieldReader& r) { r.Read("name", name); })) return;
  Status s = DeletePlugin(app.config().Get().server_dir, name);
  if (!s.ok()) return http::Bad(res, 400, s.message());
  http::OkOut(res);
}

void PluginCatalog(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  // A copy, so the comparison further down still sees the old values and one request works with a
  // single state of the configuration.
  const Config cfg = app.config().Get();
  const ServerIdentity id = CatalogIdentity(cfg);
  if (!EqualsIgnoreCase(id.software, "paper")) {
    return http::Bad(res, 409, "the built-in plugin browser is for Paper servers",
                     "If this is an imported Paper server, start it once so the panel can detect it, then come "
                     "back to Plugins.");
  }
  if (id.version.empty()) {
    return http::Bad(res, 409, "the panel does not know this server's exact Minecraft version yet",
                     "Start this server once so the panel can detect its version. The catalog will then filter "
                     "plugins to Paper + that exact Minecraft version.");
  }
  // The test avoids a configuration write on each page of browsing. With "paper" and "1.20.4"
  // stored and "1.21" detected, both fields are written once, and the next request finds them
  // equal. A failed write is ignored because the search below uses `id`, not the stored values.
  if (cfg.server_software != id.software || cfg.minecraft_version != id.version) {
    app.config()
        .Update([&](Config& c) {
          c.server_software = id.software;
          c.minecraft_version = id.version;
        })
        .IgnoreError();
  }
  // A missing or unreadable number becomes 0 instead of an error.
  const int64_t offset = ParseInt(req.Query("offset")).value_or(0);
  const int64_t limit = ParseInt(req.Query("limit")).value_or(0);
  Result<CatalogPage> page = ModrinthClient(app.settings()).SearchPaperPlugins(req.Query("q"), id.version, offset, limit);
  if (!page.ok()) return http::Bad(res, 502, page.status().message(), kCatalogHint);

  JsonWriter w;
  w.BeginObject();
  w.Field("provider", "Modrinth").Field("software", "Paper").Field("minecraftVersion", id.version);
  w.Field("locked", app.process().Running());
  w.Key("plugins").BeginArray();
  for (const auto& item : page->items) WriteJson(w, item);
  w.EndArray();
  // These come from the returned page, not from the query, so the client must take its position
  // from them when it asks for more.
  w.Field("offset", static_cast<long long>(page->offset));
  w.Field("limit", static_cast<long long>(page->limit));
  w.Field("totalHits", static_cast<long long>(page->total_hits));
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void PluginCatalogInstall(App& app, http::Request& req, http::Response& res) {
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  if (app.process().Running()) {
    return http::Bad(res, 409, "stop Minecraft before installing a plugin",
                     "The catalog can be browsed while the server is online, but installation is locked until "
                     "Minecraft is stopped.");
  }
  std::string project_id, title;
  if (!ReadBody(req, res, "catalogInstallRequest", [&](JsonFieldReader& r) {
        r.Read("projectId", project_id);
        r.Read("title", title);
      })) {
    return;
  }
  // The version is detected here again and not accepted from the request, so the client cannot
  // choose which Minecraft version the plugin is picked for. The directory and the identity come
  // from the same copy of the configuration.
  const Config cfg = app.config().Get();
  const ServerIdentity id = CatalogIdentity(cfg);
  if (!EqualsIgnoreCase(id.software, "paper") || id.version.empty()) {
    return http::Bad(res, 409, "Paper server version could not be confirmed",
                     "Start the server once so the panel can detect the exact Minecraft version, then try the "
                     "catalog again.");
  }
  Result<CatalogInstall> installed =
      ModrinthClient(app.settings()).InstallCatalogPlugin(cfg.server_dir, Trim(project_id), Trim(title), id.version);
  if (!installed.ok()) return http::Bad(res, 502, installed.status().message());

  // A reference into `installed`, which must stay alive until the JSON below is written.
  const ManagedPluginRecord& r = installed->record;
  const std::string shown = Nonempty(r.project_title, r.filename);
  // Published only after the installation succeeded, so the event never announces a plugin that
  // failed to install.
  app.events().Publish(StrFormat("Installed plugin %s %s from Modrinth for Paper %s", shown.c_str(),
                                 r.version_number.c_str(), id.version.c_str()),
                       "panel");
  JsonWriter w;
  w.BeginObject().Field("ok", true).Key("plugin");
  WriteJson(w, r);
  w.Field("minecraftVersion", id.version);
  w.Field("requiredDependencies", installed->required_dependencies);
  w.Field("message", StrFormat("Installed %s %s for Paper %s", shown.c_str(), r.version_number.c_str(),
                               id.version.c_str()));
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden
