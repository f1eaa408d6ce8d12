/*
 * Carries the panel from having no server to a configured one and back, and serves
 * server.properties and the icon in between. Setup, deletion and reset need a stopped server; the
 * route table runs them under the operation lock, so another locked start cannot slip in after the
 * check. The property and icon handlers take no lock and do not ask for a stopped game. A change
 * is applied first, then announced as an event where there is one, then answered; a failure
 * returns early, so no event announces a change that failed.
 */
#include "api/handlers.h"

#include "platform/paths.h"
#include "setup/first_run.h"
#include "setup/properties.h"
#include "setup/property_ranges.h"
#include "setup/removal.h"
#include "setup/server_icon.h"

namespace cobbleden::api {

void HandleSetup(App& app, http::Request& req, http::Response& res) {
  // RequireStopped gets the response and the refusal text, so a false result needs no further
  // answer here.
  if (!RequireStopped(app, res, "stop Minecraft before running setup")) return;
  SetupRequest setup;
  Status read = http::DecodeJsonFields(req, "setupRequest", [&](JsonFieldReader& r) { ReadSetupRequest(r, &setup); });
  if (!read.ok()) return http::Bad(res, read);
  // Begun after the body has been read, so a malformed request leaves no task behind.
  ProgressHandle progress = app.progress().Begin("setup", "Setting up the server");
  Result<SetupOutcome> done = RunFirstRunSetup(std::move(setup), app.config(), app.settings(), progress.get());
  // Called for both outcomes and before the failure return, so the task closes with either the
  // success text or the error message.
  progress->Finish(done.ok(), done.ok() ? "Server set up." : done.status().message());
  if (!done.ok()) return http::Bad(res, done.status());
  JsonWriter w;
  w.BeginObject()
      .Field("ok", true)
      .Field("jarFile", done->jar_file)
      .Field("paperVersion", done->paper_version)
      .Field("paperBuild", static_cast<long long>(done->paper_build))
      .Field("requiredJava", RequiredJava(done->paper_version))
      .Key("config");
  // Key("config") left the writer waiting for a value, so this has to come before EndObject.
  WriteJson(w, done->config);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePaperVersions(App& app, http::Request& req, http::Response& res) {
  Result<std::vector<std::string>> versions = OfferedPaperVersions(app.settings());
  if (!versions.ok()) return http::Bad(res, versions.status());
  JsonWriter w;
  w.BeginObject().Field("versions", *versions).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePropertiesGet(App& app, http::Request& req, http::Response& res) {
  Result<Properties> props = ReadServerProperties(app.config().Get().server_dir);
  if (!props.ok()) return http::Bad(res, props.status());
  JsonWriter w;
  w.BeginObject();
  // One flat object with a field per property, without a wrapper or an "ok" flag.
  for (const auto& [k, v] : *props) w.Field(k, v);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

// Decoding, conversion and the range check all have to pass before ApplyServerProperties is
// reached.
void HandlePropertiesPost(App& app, http::Request& req, http::Response& res) {
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, body.status());
  Result<Properties> updates = PropertyUpdatesFromJson(*body);
  if (!updates.ok()) return http::Bad(res, updates.status());
  // Nothing is written when one value is outside what the game accepts.
  Status in_range = CheckPropertyRanges(*updates);
  if (!in_range.ok()) return http::Bad(res, in_range);
  Status written = ApplyServerProperties(app.config(), *updates);
  if (!written.ok()) return http::Bad(res, written);
  http::OkOut(res);
}

namespace {

// {"ok": true, "restartRecommended": ...} after the icon changed.
void IconChanged(App& app, http::Response& res) {
  // Running is asked at answer time. Minecraft loads its icon at startup, so a running game needs
  // a restart to show the change and a stopped one does not.
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("restartRecommended", app.process().Running()).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace

void HandleServerIconGet(App& app, http::Request& req, http::Response& res) {
  Result<std::string> dir = ServerIconFolder(app.config().Get());
  if (!dir.ok()) return http::Bad(res, dir.status());
  Result<ServerIcon> icon = ReadServerIconDataURL(*dir);
  if (!icon.ok()) return http::Bad(res, icon.status());
  JsonWriter w;
  // A folder without an icon is a normal answer with "exists" false, not an error.
  w.BeginObject().Field("exists", icon->present).Field("dataUrl", icon->data_url).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleServerIconPost(App& app, http::Request& req, http::Response& res) {
  // The folder is resolved before the body is read, so without a usable one nothing is decoded or
  // saved.
  Result<std::string> dir = ServerIconFolder(app.config().Get());
  if (!dir.ok()) return http::Bad(res, dir.status());
  std::string data_url;
  Status read = http::DecodeJsonFields(req, "iconRequest", [&](JsonFieldReader& r) { r.Read("dataUrl", data_url); });
  if (!read.ok()) return http::Bad(res, read);
  Status saved = SaveServerIconDataURL(*dir, data_url);
  if (!saved.ok()) return http::Bad(res, saved);
  app.events().Publish("Minecraft server icon updated. Restart Minecraft if the new icon does not appear immediately.",
                       "panel");
  IconChanged(app, res);
}

void HandleServerIconDelete(App& app, http::Request& req, http::Response& res) {
  Result<std::string> dir = ServerIconFolder(app.config().Get());
  if (!dir.ok()) return http::Bad(res, dir.status());
  Status removed = RemoveServerIcon(*dir);
  if (!removed.ok()) return http::Bad(res, removed);
  app.events().Publish("Minecraft server icon removed.", "panel");
  IconChanged(app, res);
}

void HandleServerDeleteCreated(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before permanently deleting the server")) return;
  std::string confirm;
  Status read = http::DecodeJsonFields(req, "deleteRequest", [&](JsonFieldReader& r) { r.Read("confirm", confirm); });
  if (!read.ok()) return http::Bad(res, read);
  // The handler does not judge the confirmation text; it passes it on with the data and home
  // folders, and an error from DeleteCreatedServer becomes the answer.
  Result<BackupRemoval> deleted = DeleteCreatedServer(app.config(), confirm, app.data_dir(), platform::HomeDir());
  if (!deleted.ok()) return http::Bad(res, deleted.status());
  app.events().Publish(
      "Panel-created Minecraft server files and this server's backups were permanently deleted. The first-run "
      "wizard is ready.",
      "panel");
  JsonWriter w;
  w.BeginObject();
  w.Field("ok", true);
  w.Field("message", DeletedServerMessage(*deleted));
  // Both lists are written even when empty: with three backups of which one was kept,
  // "deletedBackups" has two names and "keptBackups" one.
  w.Key("deletedBackups").BeginArray();
  for (const std::string& name : deleted->deleted) w.String(name);
  w.EndArray();
  w.Key("keptBackups").BeginArray();
  for (const std::string& name : deleted->kept) w.String(name);
  w.EndArray();
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePanelReset(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before forgetting the current server")) return;
  // An unreadable body only means keepAppearance was not asked for.
  bool keep = false;
  http::DecodeJsonFields(req, "resetRequest", [&](JsonFieldReader& r) { r.Read("keepAppearance", keep); })
      .IgnoreError();
  Status forgotten = ForgetServer(app.config(), keep);
  if (!forgotten.ok()) return http::Bad(res, forgotten);
  app.events().Publish(
      "The panel forgot the previous server configuration. Minecraft files and backups were not deleted.", "panel");
  JsonWriter w;
  w.BeginObject().Field("ok", true).Key("config");
  // Read again after ForgetServer, so the page gets the configuration as it is now, not the one
  // from before the reset.
  WriteJson(w, app.config().Get());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
