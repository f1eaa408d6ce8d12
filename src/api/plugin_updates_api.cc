#include "api/handlers.h"
#include "base/strings.h"
#include "panel/plugin_update_host.h"

namespace cobbleden::api {

void HandlePluginUpdatesCheck(App& app, http::Request&, http::Response& res) {
  // The check takes the operation lock itself, only to merge and store.
  Result<std::vector<UpdateNotice>> notices = CheckPluginUpdates(PluginUpdateHostOf(app), app.restart_mu());
  if (!notices.ok()) return http::Bad(res, notices.status());
  JsonWriter w;
  w.BeginObject().Key("updates");
  WriteJson(w, *notices);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandlePluginUpdatesApply(App& app, http::Request&, http::Response& res) {
  const AutomationSettings settings = app.automation().settings();
  if (!PassProGate(app, res)) return;
  Result<PluginApplyReport> applied = ApplyPluginUpdates(PluginUpdateHostOf(app), settings);
  if (!applied.ok()) return http::Bad(res, applied.status());
  if (applied->skipped_stale > 0) {
    app.events().Publish(StrFormat("Left out %d plugin updates: those plugins changed since the last check. "
                                   "Check again to update them.",
                                   applied->skipped_stale),
                         "warn");
  }
  app.automation().NoteTask(kUpdatesAppliedTask);
  http::OkOut(res);
}

void HandlePluginUpdatesRollback(App& app, http::Request& req, http::Response& res) {
  if (app.process().Running()) return http::Bad(res, ConflictError("stop server before rollback"));
  // The body is optional: plugin data folders stay as they are unless the
  // owner asks, with {"restoreData": true}, for them to go back too. A body
  // that cannot be read asks for nothing.
  bool restore_data = false;
  if (!http::DecodeJsonFields(req, "rollbackRequest", [&](JsonFieldReader& r) {
         r.Read("restoreData", restore_data);
       }).ok()) {
    restore_data = false;
  }
  Result<PluginRollback> recovered = RecoverPlugins(PluginUpdateHostOf(app), restore_data);
  if (!recovered.ok()) return http::Bad(res, recovered.status());
  app.automation().NoteTask(RollbackTaskLine(*recovered));
  JsonWriter w;
  w.BeginObject();
  w.Field("ok", true);
  w.Field("dataRolledBack", recovered->data_rolled_back);
  w.Key("keptDataFolders").BeginArray();
  for (const std::string& name : recovered->kept_data_folders) w.String(name);
  w.EndArray();
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
