// Every API handler, by subsystem (one api/x_api.cc per subsystem defines
// its handlers; api/routes.cc maps methods and paths to them), and what the
// handlers share.
//
// A handler is an operation on the application object: it reads the
// request, calls domain functions, and answers through the HTTP layer's
// helpers, failures always with http::Bad(res, status), whose kind decides
// the HTTP status. The route table checks the method and takes the
// operation lock before a handler runs, once the request body is all in; a
// handler that takes the lock itself reads and checks its body first.
#ifndef COBBLEDEN_API_HANDLERS_H_
#define COBBLEDEN_API_HANDLERS_H_

#include <string_view>

#include "http/api.h"
#include "http/request.h"
#include "http/response.h"
#include "panel/app.h"

namespace cobbleden::api {

using Handler = void (*)(App&, http::Request&, http::Response&);

// True while the game server is stopped; otherwise answers 409 with the
// message (and hint) and gives false.
bool RequireStopped(App& app, http::Response& res, std::string_view message, std::string_view hint = {});

// GET /api/status: the one answer the dashboard is drawn from — the
// configuration, whether the game server runs and how well, the host
// figures, the server's own list-ping answer, plain-language health notes
// and a few facts about the installation.
void HandleStatus(App& app, http::Request& req, http::Response& res);
// GET /api/status/history: the game server's figures of the current
// session (the last hour at most) for the dashboard's sparklines; with
// "since" (seconds since the epoch) only the samples taken after it.
void HandleStatusHistory(App& app, http::Request& req, http::Response& res);

// GET and POST /api/config: the whole configuration record. Both run under
// the operation lock.
void HandleConfigGet(App& app, http::Request& req, http::Response& res);
void HandleConfigPost(App& app, http::Request& req, http::Response& res);

// The setup endpoints: the first-run wizard (POST /api/setup, GET
// /api/paper/versions), server.properties (GET/POST /api/properties), the
// server icon (GET/POST/DELETE /api/server/icon), and the two ways back to
// the wizard (POST /api/server/delete-created, POST /api/panel/reset).
void HandleSetup(App& app, http::Request& req, http::Response& res);
void HandlePaperVersions(App& app, http::Request& req, http::Response& res);
void HandlePropertiesGet(App& app, http::Request& req, http::Response& res);
void HandlePropertiesPost(App& app, http::Request& req, http::Response& res);
void HandleServerIconGet(App& app, http::Request& req, http::Response& res);
void HandleServerIconPost(App& app, http::Request& req, http::Response& res);
void HandleServerIconDelete(App& app, http::Request& req, http::Response& res);
void HandleServerDeleteCreated(App& app, http::Request& req, http::Response& res);
void HandlePanelReset(App& app, http::Request& req, http::Response& res);

// The server control endpoints: start, stop, restart, kill, console
// commands, opening the server folder, and Java installation. Start and
// restart run under the operation lock (see api/routes.cc).
void HandleServerStart(App& app, http::Request& req, http::Response& res);
void HandleServerStop(App& app, http::Request& req, http::Response& res);
void HandleServerRestart(App& app, http::Request& req, http::Response& res);
void HandleServerKill(App& app, http::Request& req, http::Response& res);
void HandleServerCommand(App& app, http::Request& req, http::Response& res);
void HandleServerOpenFolder(App& app, http::Request& req, http::Response& res);
void HandleJavaInstall(App& app, http::Request& req, http::Response& res);

// GET /api/console/history and the console event stream
// GET /api/console/events (server-sent events, one JSON line per event).
void HandleConsoleHistory(App& app, http::Request& req, http::Response& res);
void HandleConsoleEvents(App& app, http::Request& req, http::Response& res);

// The file manager: GET /api/files/list, GET /api/files/read and
// POST /api/files/write, always relative to the configured server folder.
void HandleFilesList(App& app, http::Request& req, http::Response& res);
void HandleFilesRead(App& app, http::Request& req, http::Response& res);
void HandleFilesWrite(App& app, http::Request& req, http::Response& res);

// Installed plugins: GET /api/plugins, POST /api/plugins/upload (multipart,
// streamed to disk), /api/plugins/toggle and /api/plugins/delete; and the
// catalog: GET /api/plugins/catalog and POST /api/plugins/catalog/install.
// Every changing route runs under the operation lock and is refused while
// the game server runs; an upload takes the lock once it is on disk.
void HandlePlugins(App& app, http::Request& req, http::Response& res);
void HandlePluginsUpload(App& app, http::Request& req, http::Response& res);
void HandlePluginsToggle(App& app, http::Request& req, http::Response& res);
void HandlePluginsDelete(App& app, http::Request& req, http::Response& res);
void HandlePluginsCatalog(App& app, http::Request& req, http::Response& res);
void HandlePluginsCatalogInstall(App& app, http::Request& req, http::Response& res);

// Plugin updates, all needing the companion. POST
// /api/plugins/updates/check asks Modrinth without the operation lock and
// takes it only to merge and store; /apply (method, operation lock, then
// the companion) installs the stored list's updates as one batch behind a
// snapshot; /rollback (companion, method, operation lock) puts the last
// snapshot back, refused while the game server runs.
void HandlePluginUpdatesCheck(App& app, http::Request& req, http::Response& res);
void HandlePluginUpdatesApply(App& app, http::Request& req, http::Response& res);
void HandlePluginUpdatesRollback(App& app, http::Request& req, http::Response& res);

// The plain backup view: GET /api/backups, POST /api/backups/create and
// POST /api/backups/restore (under the operation lock), and
// GET /api/backups/download?name= (the archive itself). Creating and
// restoring are refused while the game server runs. This view never deletes
// an archive.
void HandleBackups(App& app, http::Request& req, http::Response& res);
void HandleBackupsCreate(App& app, http::Request& req, http::Response& res);
void HandleBackupsRestore(App& app, http::Request& req, http::Response& res);
void HandleBackupsDownload(App& app, http::Request& req, http::Response& res);

// GET /api/progress: the long work running now and what finished within
// the last few seconds, oldest first ({"tasks": [...]}).
void HandleProgress(App& app, http::Request& req, http::Response& res);

// GET /api/network: the network page's facts (network/network_info.h),
// with the public lookup only when asked for with external=1.
void HandleNetwork(App& app, http::Request& req, http::Response& res);

// The companion bridge and the operations workspace. The gate of every
// operations route: true while the companion is installed in the current
// server folder; otherwise answers 403 and gives false.
bool PassProGate(App& app, http::Response& res);
// GET /api/pro/bridge, under the operation lock: the companion's status.
void HandleProBridge(App& app, http::Request& req, http::Response& res);
// POST /api/pro/bridge/install: installs or repairs the companion; takes
// the operation lock once the body is checked.
void HandleProBridgeInstall(App& app, http::Request& req, http::Response& res);
// POST /api/pro/bridge/action, behind the gate: a player or world action
// run by the companion; takes the operation lock once the body is checked.
void HandleProBridgeAction(App& app, http::Request& req, http::Response& res);
// GET and PUT /api/pro/workspace, behind the gate, under the operation
// lock: the operations policy and everything the operations views show.
void HandleProWorkspace(App& app, http::Request& req, http::Response& res);

// Verified backups. Creating one is behind the gate and under the
// operation lock. Listing (GET /api/pro/backups), verifying and restoring
// stay open without the companion, so that a server whose companion went
// missing or out of date can still be recovered from its archives; verify
// and restore take the operation lock once the body is checked.
void HandleProBackups(App& app, http::Request& req, http::Response& res);
void HandleProBackupsCreate(App& app, http::Request& req, http::Response& res);
void HandleProBackupsVerify(App& app, http::Request& req, http::Response& res);
void HandleProBackupsRestore(App& app, http::Request& req, http::Response& res);

// The workspace tools. GET and POST /api/pro/profiles: the saved server
// profiles, listed, saved, deleted and switched to (its own gate: see
// api/pro_tools_api.cc). GET and POST /api/pro/studio: a configuration file
// with its versions, saved or put back. GET /api/pro/world: one world's
// figures. POST /api/pro/world/import: a world from a ZIP body, streamed to
// disk before the operation lock is taken. All but the profile routes sit
// behind the gate; all run their work under the operation lock.
void HandleProProfiles(App& app, http::Request& req, http::Response& res);
void HandleProStudio(App& app, http::Request& req, http::Response& res);
void HandleProStudioCreate(App& app, http::Request& req, http::Response& res);
void HandleProWorld(App& app, http::Request& req, http::Response& res);
void HandleProWorldImport(App& app, http::Request& req, http::Response& res);

// Automation. GET and PUT /api/automation: the automation settings with
// the restart schedule, the update list and the task history. POST
// /api/players/action: a whitelist, operator, ban or kick command for one
// player. Broadcast buttons, behind the gate: GET and PUT
// /api/pro/broadcasts (under the operation lock) and POST
// /api/pro/broadcasts/send (a preview, or a send under the operation lock).
void HandleAutomation(App& app, http::Request& req, http::Response& res);
void HandlePlayersAction(App& app, http::Request& req, http::Response& res);
void HandleProBroadcasts(App& app, http::Request& req, http::Response& res);
void HandleProBroadcastsSend(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_HANDLERS_H_
