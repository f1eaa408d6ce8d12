/*
 * Connects the companion bridge and the operations workspace to HTTP. Install and action check
 * their body first and take the operation lock only then, so a bad request never waits for other
 * work. Install gives the bridge code callbacks for running, commanding, stopping and starting the
 * game server, and for probing ports and noting tasks. PassProGate is the shared check that
 * handlers in other files call before companion-only work.
 */
#include "api/handlers.h"

#include <mutex>
#include <string>

#include "bridge/actions.h"
#include "bridge/bridge_status.h"
#include "bridge/companion_jar.h"
#include "bridge/install.h"
#include "bridge/presence.h"
#include "ops/pro_policy.h"
#include "platform/loopback_port.h"
#include "plugins/identity.h"
#include "plugins/installed.h"
#include "server/server_control.h"

namespace cobbleden::api {

namespace {

std::string ServerDir(App& app) { return app.config().Get().server_dir; }

}  // namespace

bool PassProGate(App& app, http::Response& res) {
  Status gate = RequirePro(BridgeInstalled(ServerDir(app), CompanionJar()));
  if (!gate.ok()) http::Bad(res, gate);
  return gate.ok();
}

void HandleProBridge(App& app, http::Request&, http::Response& res) {
  http::JsonOut(res, 200,
                CollectBridgeStatus(ServerDir(app), CompanionJar(), app.process().Running()));
}

void HandleProBridgeInstall(App& app, http::Request& req, http::Response& res) {
  // Takes the decoding result itself, so an unreadable body and a missing confirmation are both
  // turned away here, before the lock.
  if (Status s = CheckBridgeInstallConfirm(http::DecodeJson(req)); !s.ok()) return http::Bad(res, s);
  std::lock_guard lock(app.restart_mu());
  // Copied under the lock, so the folder, identity and ports used below can't come from before
  // another operation's change.
  const Config config = app.config().Get();
  ServerProcess& process = app.process();
  BridgeServerControl server;
  server.running = [&] { return process.Running(); };
  server.command = [&](const std::string& command) { return process.Command(command); };
  server.stop = [&] { return process.Stop(); };
  // Started as the start button does, so a server that dies at once is
  // reported instead of counted as restarted.
  server.start = [&] { return StartServerAndSettle(process); };
  BridgeInstallHost host;
  host.port_free = platform::LoopbackPortFree;
  host.preserve_plugin = PreservePlugin;
  host.note_task = [&](std::string line) { app.automation().NoteTask(line); };
  // The probe alone isn't enough: while the game server is stopped its port looks free, so the
  // configured ports are ruled out by name.
  host.avoid_ports = {config.server_port, config.panel_port};
  Result<BridgeInstallOutcome> outcome =
      InstallBridge(config.server_dir, DetectServerIdentity(config), CompanionJar(), server, host);
  if (!outcome.ok()) return http::Bad(res, outcome.status());
  http::JsonOut(res, 200, *outcome);
}

void HandleProBridgeAction(App& app, http::Request& req, http::Response& res) {
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, body.status());
  Result<BridgeActionRequest> request = ReadBridgeActionRequest(*body);
  if (!request.ok()) return http::Bad(res, request.status());
  if (Status s = CheckBridgeAction(*request); !s.ok()) return http::Bad(res, s);
  // An action acts on players and worlds in the running game, not on the
  // server's files or state.
  std::unique_lock lock = app.restart_mu().HoldQuietly();
  Result<Json> answer = RunBridgeAction(ServerDir(app), *request,
                                        [&](std::string line) { app.automation().NoteTask(line); });
  if (!answer.ok()) return http::Bad(res, answer.status());
  JsonWriter w;
  w.Value(*answer);
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleProWorkspace(App& app, http::Request& req, http::Response& res) {
  // Read once, so a PUT saves the policy for the same folder whose workspace is then loaded.
  const std::string server_dir = ServerDir(app);
  if (req.method() == "PUT") {
    Result<Json> body = http::DecodeJson(req);
    if (!body.ok()) return http::Bad(res, body.status());
    Result<ProPolicy> policy = DecodeProPolicy(*body);
    if (!policy.ok()) return http::Bad(res, policy.status());
    if (Status s = app.pro().SavePolicy(server_dir, *policy); !s.ok()) return http::Bad(res, s);
  } else if (req.method() != "GET") {
    return http::Bad(res, MethodNotAllowedError("use GET or PUT"));
  }
  // A successful PUT also ends here, so the client gets the workspace as it stands after the save.
  http::JsonOut(res, 200, app.pro().LoadWorkspace(server_dir));
}

}  // namespace cobbleden::api
