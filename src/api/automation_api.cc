// The automation routes: the automation settings, player actions, and the
// broadcast buttons with their preview and send.
#include <mutex>
#include <string>

#include "api/handlers.h"
#include "automation/player_actions.h"

namespace cobbleden::api {

namespace {

// Answers a conflict for both the save and the send when the serverDir the client names is not the
// configured folder, so a page opened for one server cannot act on another.
constexpr const char* kServerChanged = "active server changed; reopen broadcast buttons";

}  // namespace

void HandleAutomation(App& app, http::Request& req, http::Response& res) {
  if (req.method() == "PUT") {
    Result<Json> body = http::DecodeJson(req);
    if (!body.ok()) return http::Bad(res, body.status());
    Result<AutomationSettings> settings = DecodeAutomationSettings(*body);
    if (!settings.ok()) return http::Bad(res, settings.status());
    if (Status s = app.automation().PutSettings(*settings); !s.ok()) return http::Bad(res, s);
  } else if (req.method() != "GET") {
    return http::Bad(res, MethodNotAllowedError("use GET or PUT"));
  }
  // An update list made for another server folder is never shown here.
  (void)app.automation().UpdatesFor(app.config().Get().server_dir);
  // A PUT arrives here too, so both methods answer with a snapshot taken after the settings are
  // stored and after the folder call above.
  http::JsonOut(res, 200, app.automation().Snapshot());
}

void HandlePlayersAction(App& app, http::Request& req, http::Response& res) {
  std::string action, name;
  Status decoded = http::DecodeJsonFields(req, "playerAction", [&](JsonFieldReader& r) {
    r.Read("action", action);
    r.Read("name", name);
  });
  if (!decoded.ok()) return http::Bad(res, decoded);
  // The console command is built from both fields before anything is sent; an action or name that
  // is refused here ends the request.
  Result<std::string> command = PlayerActionCommand(action, name);
  if (!command.ok()) return http::Bad(res, command.status());
  // A failure to send is answered as kInvalid whatever code it carried, and the task below is
  // noted only once the command went through.
  if (Status sent = app.process().Command(*command); !sent.ok()) {
    return http::Bad(res, sent.WithCode(Code::kInvalid));
  }
  app.automation().NoteTask("Player action: " + action + " " + name);
  http::OkOut(res);
}

void HandleProBroadcasts(App& app, http::Request& req, http::Response& res) {
  // One copy serves the listing, the comparison and the save, so a configuration change during the
  // request cannot split them across two folders.
  const std::string server_dir = app.config().Get().server_dir;
  if (req.method() == "GET") {
    JsonWriter w;
    w.BeginObject().Field("serverDir", server_dir).Key("templates");
    WriteJson(w, app.broadcasts().List(server_dir));
    w.EndObject();
    return http::JsonOutRaw(res, 200, std::move(w).str());
  }
  if (req.method() != "PUT") return http::Bad(res, MethodNotAllowedError("use GET or PUT"));
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, body.status());
  std::string dir;
  JsonFieldReader r(*body, "broadcastList");
  r.Read("serverDir", dir);
  if (!r.status().ok()) return http::Bad(res, r.status());
  std::vector<BroadcastTemplate> list;
  if (Status s = ReadBroadcastListJson(r.Find("templates"), &list); !s.ok()) {
    return http::Bad(res, s);
  }
  // Compared after the list has decoded and before Save: a page opened for /srv/a while /srv/b is
  // configured gets the conflict and stores nothing.
  if (dir != server_dir) return http::Bad(res, ConflictError(kServerChanged));
  if (Status s = app.broadcasts().Save(server_dir, list); !s.ok()) return http::Bad(res, s);
  JsonWriter w;
  w.BeginObject().Key("templates");
  WriteJson(w, list);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleProBroadcastsSend(App& app, http::Request& req, http::Response& res) {
  std::string id, dir;
  bool preview = false;
  Status decoded = http::DecodeJsonFields(req, "broadcastSend", [&](JsonFieldReader& r) {
    r.Read("id", id);
    r.Read("preview", preview);
    r.Read("serverDir", dir);
  });
  if (!decoded.ok()) return http::Bad(res, decoded);
  // Chat changes nothing on the server, so the send holds the operation
  // lock without counting as an operation; the body is read before it.
  std::unique_lock op = app.restart_mu().HoldQuietly();
  // Read after the lock is held, since waiting for another operation could leave an earlier copy
  // stale; this one copy supplies both the folder that is checked and the folder and name that are
  // used.
  const Config cfg = app.config().Get();
  if (dir != cfg.server_dir) return http::Bad(res, ConflictError(kServerChanged));
  // A preview passes the same lock and folder check, but answers with the prepared command and
  // label and returns before Send.
  if (preview) {
    Result<BroadcastState::Preview> p = app.broadcasts().Prepare(cfg.server_dir, cfg.server_name, id);
    if (!p.ok()) return http::Bad(res, p.status());
    JsonWriter w;
    w.BeginObject().Field("command", p->command).Field("label", p->label).EndObject();
    return http::JsonOutRaw(res, 200, std::move(w).str());
  }
  Status sent = app.broadcasts().Send(cfg.server_dir, cfg.server_name, id, app.ConsoleSink());
  if (!sent.ok()) return http::Bad(res, sent);
  http::OkOut(res);
}

}  // namespace cobbleden::api
