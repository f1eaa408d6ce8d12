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

void HandlePluginUpdatesRollback(App& app, http::Request&, http::Response& res) {
  if (app.process().Running()) return http::Bad(res, ConflictError("stop server before rollback"));
  Status recovered = RecoverPlugins(PluginUpdateHostOf(app));
  if (!recovered.ok()) return http::Bad(res, recovered);
  app.automation().NoteTask(kUpdatesRolledBackTask);
  http::OkOut(res);
}

}  // namespace cobbleden::api
